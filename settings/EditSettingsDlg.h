#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QTextEdit;

// "Settings Properties": the name, category and comment of a user setting. The caller reads the widgets after
// the dialog closed with OK.
class EditSettingsDlg : public QDialog {
    Q_OBJECT
public:
    EditSettingsDlg(QWidget* parent, const QString& name, const QString& category, const QStringList& categories,
                    const QString& description);

    QRadioButton* noneButton;
    QRadioButton* existingButton;
    QRadioButton* newButton;
    QComboBox* categoryBox;
    QLineEdit* newCategoryField;
    QLineEdit* nameField;
    QTextEdit* descriptionField;

public slots:
    void accept() override;
    void grabFocus();
};
