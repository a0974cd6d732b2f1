/*
 * Lets the user edit a setting's name, category and description. The constructor builds the
 * fields, connects the three category buttons to handlers that enable the matching input, and only
 * then checks the button that fits the given category, so the handlers also set up the initial
 * state. OK goes through accept, which holds the dialog open while the name is empty. A short
 * timer started at the end of construction calls grabFocus to bring the keyboard to the name
 * field.
 */
#include "settings/EditSettingsDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include "framework/BaseGraphicsApplication.h"

// The category decides the starting button: with categories "Classic" and "Toned", "Toned" selects
// Existing at index 1, "Mine" selects New with that text filled in, and an empty one selects None.
EditSettingsDlg::EditSettingsDlg(QWidget* parent, const QString& name, const QString& category,
                                 const QStringList& categories, const QString& description)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("EditSettingsDlg"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Settings Properties"));

    auto* nameLabel = new QLabel(tr("Setting Name:    "), this);
    nameField = new QLineEdit(name, this);
    nameField->setObjectName(QStringLiteral("nameField"));
    auto* group = new QGroupBox(tr("Category"), this);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(ok, &QPushButton::clicked, this, &EditSettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &EditSettingsDlg::reject);
    // The three buttons share the group box as parent, which makes them exclusive: checking one
    // unchecks the others.
    noneButton = new QRadioButton(tr("None"), group);
    noneButton->setObjectName(QStringLiteral("noneButton"));
    existingButton = new QRadioButton(tr("Existing"), group);
    existingButton->setObjectName(QStringLiteral("existingButton"));
    newButton = new QRadioButton(tr("New"), group);
    newButton->setObjectName(QStringLiteral("newButton"));
    categoryBox = new QComboBox(group);
    categoryBox->setObjectName(QStringLiteral("categoryBox"));
    categoryBox->addItems(categories);
    newCategoryField = new QLineEdit(group);
    newCategoryField->setObjectName(QStringLiteral("newCategoryField"));
    auto* descriptionLabel = new QLabel(tr("Description:     "), this);
    descriptionField = new QTextEdit(this);
    descriptionField->setObjectName(QStringLiteral("descriptionField"));
    descriptionField->setPlainText(description);
    descriptionField->setMaximumHeight(70);

    // toggled fires for the button being switched off as well as the one switched on, so each
    // handler ignores the off case. Each sets both inputs, which makes the result independent of
    // the previous choice.
    connect(noneButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        categoryBox->setEnabled(false);
        newCategoryField->setEnabled(false);
    });
    connect(existingButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        categoryBox->setEnabled(true);
        newCategoryField->setEnabled(false);
    });
    connect(newButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        categoryBox->setEnabled(false);
        newCategoryField->setEnabled(true);
    });

    auto* categoryGrid = new QGridLayout(group);
    categoryGrid->addWidget(noneButton, 0, 0);
    categoryGrid->addWidget(existingButton, 1, 0);
    categoryGrid->addWidget(categoryBox, 1, 1, 1, 3);
    categoryGrid->addWidget(newButton, 2, 0);
    categoryGrid->addWidget(newCategoryField, 2, 1, 1, 3);

    auto* grid = new QGridLayout(this);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(nameField, 0, 2, 1, 3);
    grid->addWidget(group, 1, 0, 1, 5);
    grid->addWidget(descriptionLabel, 5, 0);
    grid->addWidget(descriptionField, 5, 2, 1, 3);
    grid->addWidget(ok, 7, 3);
    grid->addWidget(cancel, 7, 4);

    // With nothing to pick from, Existing cannot be chosen. The lookup below then finds no index,
    // so the disabled button is never the one checked.
    if (categories.isEmpty()) {
        categoryBox->setEnabled(false);
        existingButton->setEnabled(false);
    }
    // The comparison is case-sensitive, so "toned" does not match "Toned" and counts as new. The
    // box was filled from the same list in the same order, so the index fits both.
    const int index = category.isEmpty() ? -1 : categories.indexOf(category);
    if (index >= 0) {
        existingButton->setChecked(true);
        categoryBox->setCurrentIndex(index);
    } else if (!category.isEmpty()) {
        newButton->setChecked(true);
        newCategoryField->setText(category);
    } else {
        noneButton->setChecked(true);
        // On an empty box this selects nothing; otherwise the first category is ready should the
        // user switch to Existing.
        categoryBox->setCurrentIndex(0);
    }

    nameField->setFocus();
    // With the whole name selected, typing replaces it at once.
    nameField->selectAll();
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // Fires from the event loop, after the constructor has returned. Passing this as the context
    // drops the call if the dialog is destroyed first.
    QTimer::singleShot(10, this, &EditSettingsDlg::grabFocus);
}

// Returning without calling the base keeps the dialog open with all entries intact, so callers
// that see an accepted result can count on a name that is not empty.
void EditSettingsDlg::accept()
{
    if (nameField->text().isEmpty()) {
        QMessageBox box(QMessageBox::Critical, BaseGraphicsApplication::GetProductName(), tr("The Name cannot be empty"),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    QDialog::accept();
}

void EditSettingsDlg::grabFocus()
{
    // The window is activated first, because a field receives keyboard input only while its window
    // is the active one.
    activateWindow();
    nameField->setFocus();
}
