/*
 * Builds a fixed-size dialog in code, fills it from QSettings and writes it back when OK is
 * pressed. The constructor makes the controls, wires their signals and then calls ReadSettings;
 * later changes of colour or matte style run through UpdateUI, which repaints the style icons and
 * enables the matching group. WriteSettings uses the same keys as ReadSettings. Apart from that,
 * doUpdate converts an older version's setting files into the current user folder and shows what
 * came of it; its results are stored at once, whichever button closes the dialog.
 */
#include "settings/PreferencesDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStackedLayout>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

#include "dialog/ColorControl.h"
#include "dialog/SpinBoxes.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "framework/PreferenceKeys.h"
#include "framework/XMLSettingWriter.h"

namespace {

// Values kept per filter go under this group, the rest under shared ones; with no filter loaded
// the name part is empty.
QString FilterGroup()
{
    const QString name = pGenFilter && pGenFilter->filter ? pGenFilter->filter->GetInternalFilterName() : QString();
    return FILTER_DIALOG_GROUP + "/" + name;
}

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);

    progressiveBox = new QCheckBox(tr("Use progressive preview"));
    progressiveBox->setObjectName(QStringLiteral("progressivePreview"));
    progressiveBox->setToolTip(tr("Uncheck this box if you want to disable the progressive refinement in the preview"));
    newLayerBox = new QCheckBox(tr("Disable Output On New Layer"));
    newLayerBox->setObjectName(QStringLiteral("disableNewLayer"));
    newLayerBox->setToolTip(tr("Disables the feature that allows to render the results of the filter in a new layer"));
    promptBox = new QCheckBox(tr("Ask me before making a network connection"));
    promptBox->setObjectName(QStringLiteral("promptBeforeConnecting"));
    speedSlider = new QSlider(Qt::Horizontal);
    speedSlider->setObjectName(QStringLiteral("speedSlider"));
    speedSlider->setToolTip(tr("Favor Memory or Speed"));
    speedSlider->setRange(0, 100);
    speedSlider->setTickInterval(25);
    speedSlider->setTickPosition(QSlider::TicksBelow);
    gridSizeBox = new IntSpinBox;
    gridSizeBox->setObjectName(QStringLiteral("gridSize"));
    gridSizeBox->setToolTip(tr("Size of squares in checkerboard pattern"));
    gridSizeBox->setRange(2, 30);
    gridSizeBox->setFocusPolicy(Qt::StrongFocus);
    gridSizeBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    checkerColor1 = new ColorControl(1, tr("Color 1"), tr("Color 1"), false);
    checkerColor1->setObjectName(QStringLiteral("checkerColor1"));
    checkerColor2 = new ColorControl(2, tr("Color 2"), tr("Color 2"), false);
    checkerColor2->setObjectName(QStringLiteral("checkerColor2"));
    customMatteColor = new ColorControl(3, tr("Color"), tr("Custom Matte Color"), false);
    customMatteColor->setObjectName(QStringLiteral("customMatteColor"));
    for (ColorControl* c : {checkerColor1, checkerColor2, customMatteColor})
        if (c->layout()) c->layout()->setContentsMargins(3, 1, 3, 1);
    frequencyBox = new QComboBox;
    frequencyBox->setObjectName(QStringLiteral("messageFrequency"));
    // The row index is what gets stored, and NewsbellWidget::GetMessageCheckIntervalSeconds
    // switches on it: 0 is daily, 4 falls to its default and means no checks. Another order would
    // change the meaning of values already stored.
    frequencyBox->addItems({tr("Daily"), tr("Weekly"), tr("Monthly"), tr("Every 6 months"), tr("Never")});
    matteBox = new QComboBox;
    matteBox->setObjectName(QStringLiteral("matteStyle"));
    // The row index is stored and also picks the page of the stack, the icon in
    // FillBackgroundStyleImages and the group enabled in UpdateUI, so the order of the five rows
    // ties all of them together.
    matteBox->addItems({tr("None"), tr("Black Matte"), tr("Gray Matte"), tr("White Matte"), tr("Custom Matte")});
    matteBox->setToolTip(tr("Changes the way the background is drawn on images with transparency"));
    importStatus = new QLabel;
    importStatus->setObjectName(QStringLiteral("importStatus"));

    // The controls made above have no parent yet. They become children of the dialog or of a group
    // box, and are deleted with it, once they are added to these layouts.
    auto* main = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    main->addLayout(left);
    main->addLayout(right);

    auto* performance = new QGroupBox(tr("Performance"));
    auto* performanceLayout = new QVBoxLayout(performance);
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(new QLabel(tr("Memory")));
    speedRow->addWidget(speedSlider);
    speedRow->addWidget(new QLabel(tr("Speed")));
    performanceLayout->addLayout(speedRow);
    performanceLayout->addWidget(progressiveBox);
    left->addWidget(performance);

    auto* transparency = new QGroupBox(tr("Transparency Settings"));
    auto* transparencyLayout = new QVBoxLayout(transparency);
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(new QLabel(tr("Style: ")));
    styleRow->addWidget(matteBox);
    styleRow->addStretch();
    transparencyLayout->addLayout(styleRow);
    auto* stack = new QStackedLayout;
    checkerboardGroup = new QGroupBox(tr("Checkerboard"));
    checkerboardGroup->setObjectName(QStringLiteral("checkerboardGroup"));
    auto* checkerGrid = new QGridLayout(checkerboardGroup);
    checkerGrid->addWidget(checkerColor1, 0, 0);
    checkerGrid->addWidget(checkerColor2, 1, 0);
    checkerGrid->setColumnMinimumWidth(1, 30);
    auto* gridRow = new QHBoxLayout;
    auto* gridLabel = new QLabel(tr("Grid Size (pixels)"));
    gridLabel->setToolTip(tr("Size of squares in checkerboard pattern"));
    gridRow->addWidget(gridLabel);
    gridRow->addWidget(gridSizeBox);
    gridRow->addStretch();
    checkerGrid->addLayout(gridRow, 0, 2);
    auto* reset = new QPushButton(tr("Reset to Default"));
    reset->setObjectName(QStringLiteral("resetCheckerboard"));
    reset->setToolTip(tr("Reset the checkerboard parameters to the factory default"));
    reset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    checkerGrid->addWidget(reset, 1, 2);
    matteGroup = new QGroupBox(tr("Matte Color"));
    matteGroup->setObjectName(QStringLiteral("matteGroup"));
    auto* matteLayout = new QHBoxLayout(matteGroup);
    matteLayout->addWidget(customMatteColor);
    matteLayout->addStretch();
    stack->addWidget(checkerboardGroup);
    // Rows 1 to 3 have nothing to set. Empty pages keep the page numbers level with matteBox, so
    // that row 4 finds matteGroup.
    for (int i = 1; i <= 3; ++i) stack->addWidget(new QWidget);
    stack->addWidget(matteGroup);
    transparencyLayout->addLayout(stack);
    left->addWidget(transparency);

    auto* newsbell = new QGroupBox(tr("Newsbell"));
    newsbell->setToolTip(
        tr("This program can use an internet connection to check\n for product updates and special offers."));
    auto* newsbellLayout = new QVBoxLayout(newsbell);
    auto* frequencyRow = new QHBoxLayout;
    frequencyRow->addWidget(new QLabel(tr("Message checking frequency: ")));
    frequencyRow->addWidget(frequencyBox);
    newsbellLayout->addLayout(frequencyRow);
    newsbellLayout->addWidget(promptBox);
    left->addWidget(newsbell);

    auto* misc = new QGroupBox(tr("Miscellaneous"));
    auto* miscLayout = new QVBoxLayout(misc);
    miscLayout->addWidget(newLayerBox);
    auto* runRow = new QHBoxLayout;
    auto* run = new QPushButton(tr("Run"));
    run->setObjectName(QStringLiteral("runImport"));
    run->setToolTip(tr("The user settings from the old version are imported automatically.\nUse this button if you "
                       "want to force the process to run again."));
    runRow->addWidget(run);
    runRow->addWidget(importStatus);
    miscLayout->addLayout(runRow);
    left->addWidget(misc);

    auto* ok = new QPushButton(tr("OK"));
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    ok->setToolTip(tr("Close the dialog and apply changes"));
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setToolTip(tr("Close the dialog and discard changes"));
    right->addWidget(ok);
    right->addWidget(cancel);
    right->addStretch();

    // The connections precede ReadSettings, so a stored style that differs from row 0 also turns
    // the stack to its page.
    connect(matteBox, &QComboBox::currentIndexChanged, this, &PreferencesDialog::UpdateUI);
    connect(reset, &QPushButton::clicked, this, &PreferencesDialog::ResetCheckerboardToDefaults);
    connect(matteBox, &QComboBox::currentIndexChanged, stack, &QStackedLayout::setCurrentIndex);
    connect(run, &QPushButton::clicked, this, &PreferencesDialog::doUpdate);
    connect(ok, &QPushButton::clicked, this, &PreferencesDialog::OnOk);
    connect(cancel, &QPushButton::clicked, this, &PreferencesDialog::reject);
    // Each emission of setBackgroundColor reaches all three controls; the key it carries is one of
    // the numbers given at their construction.
    for (ColorControl* c : {checkerColor1, checkerColor2, customMatteColor}) {
        connect(this, &PreferencesDialog::setBackgroundColor, c, &ColorControl::SetValueWithKey);
        connect(c, &ParameterControl::ValueChanged, this, &PreferencesDialog::UpdateUI);
    }
    ReadSettings();
    main->setSizeConstraint(QLayout::SetFixedSize);
    setWindowTitle(tr("Preferences"));
}

// The second arguments are what shows when nothing is stored. Those for the checkerboard colours
// and grid size must match ResetCheckerboardToDefaults, which repeats them.
void PreferencesDialog::ReadSettings()
{
    QSettings s;
    speedSlider->setValue(s.value(SPEED_FAVOR_FACTOR_STR, 50).toInt());
    newLayerBox->setChecked(s.value(OUTPUT_ON_NEW_LAYER_STR, false).toBool());
    frequencyBox->setCurrentIndex(s.value(NEWSBELL_GROUP + "/" + MESSAGE_CHECK_FREQ_STR, 1).toInt());
    promptBox->setChecked(s.value(NEWSBELL_GROUP + "/" + PROMPT_BEFORE_CONNECT_STR, false).toBool());
    progressiveBox->setChecked(s.value(FilterGroup() + "/" + USE_PROGRESSIVE_PREVIEW_STR, true).toBool());
    importStatus->setText(s.value(FilterGroup() + "/" + USER_SETTINGS_IMPORTED_STR, false).toBool()
                              ? tr("Silvane 2 user settings have already been imported.\nPress this button if you "
                                   "want to do it again.")
                              : tr("Please press the button to import \nSilvane 2 user settings."));
    const QString group = FILTER_DIALOG_GROUP + "/";
    // Colours are handed over as text, the form in which WriteSettings gets them from
    // GetComponentsAsText.
    emit setBackgroundColor(3, s.value(group + CUSTOM_BACKGROUND_COLOR_STR, "RGB: 0 255 255 "));
    emit setBackgroundColor(1, s.value(group + PREVIEW_CHECKERBOARD_COLOR_1_STR, "RGB: 204 204 204 "));
    emit setBackgroundColor(2, s.value(group + PREVIEW_CHECKERBOARD_COLOR_2_STR, "RGB: 255 255 255 "));
    matteBox->setCurrentIndex(s.value(group + PREVIEW_MATTE_STR, 0).toInt());
    gridSizeBox->setValue(s.value(group + PREVIEW_CHECKBOARD_SIZE_STR, 8).toInt());
    // Row 0 is already current after the constructor filled matteBox, so a stored 0 raises no
    // signal there; this call sets the icons and the enabled groups in that case too.
    UpdateUI();
}

// Mirrors ReadSettings key by key. Progressive preview is the one value stored per filter here;
// the others are shared.
void PreferencesDialog::WriteSettings()
{
    QSettings s;
    s.setValue(SPEED_FAVOR_FACTOR_STR, speedSlider->value());
    s.setValue(OUTPUT_ON_NEW_LAYER_STR, newLayerBox->isChecked());
    s.setValue(NEWSBELL_GROUP + "/" + MESSAGE_CHECK_FREQ_STR, frequencyBox->currentIndex());
    s.setValue(NEWSBELL_GROUP + "/" + PROMPT_BEFORE_CONNECT_STR, promptBox->isChecked());
    s.setValue(FilterGroup() + "/" + USE_PROGRESSIVE_PREVIEW_STR, progressiveBox->isChecked());
    const QString group = FILTER_DIALOG_GROUP + "/";
    s.setValue(group + CUSTOM_BACKGROUND_COLOR_STR, customMatteColor->GetSelectedColor().GetComponentsAsText());
    s.setValue(group + PREVIEW_CHECKERBOARD_COLOR_1_STR, checkerColor1->GetSelectedColor().GetComponentsAsText());
    s.setValue(group + PREVIEW_CHECKERBOARD_COLOR_2_STR, checkerColor2->GetSelectedColor().GetComponentsAsText());
    s.setValue(group + PREVIEW_MATTE_STR, matteBox->currentIndex());
    s.setValue(group + PREVIEW_CHECKBOARD_SIZE_STR, gridSizeBox->value());
}

void PreferencesDialog::OnOk()
{
    // Stored before accept(), so that code waiting in exec() already reads the new values when it
    // goes on.
    WriteSettings();
    accept();
}

// Setting item icons does not change the current index, so a call that came from matteBox's signal
// does not lead back here.
void PreferencesDialog::UpdateUI()
{
    FillBackgroundStyleImages();
    const int index = matteBox->currentIndex();
    checkerboardGroup->setEnabled(index == 0);
    matteGroup->setEnabled(index == 4);
}

// Draws a 16 by 16 swatch for each style: a black and a white one-pixel frame around a 12 by 12
// field in the matte colour. All are rebuilt on each call, as the checkerboard and custom colours
// may have changed.
void PreferencesDialog::FillBackgroundStyleImages()
{
    matteBox->setIconSize(QSize(16, 16));
    QImage base(16, 16, QImage::Format_RGB32);
    {
        QPainter p(&base);
        p.fillRect(0, 0, 16, 16, Qt::black);
        p.fillRect(1, 1, 14, 14, Qt::white);
        p.fillRect(2, 2, 12, 12, Qt::black);
    }
    auto inner = [&base](const QColor& color) {
        QImage image = base.copy();
        QPainter p(&image);
        p.fillRect(2, 2, 12, 12, color);
        return image;
    };
    // The field is filled with colour 1, then two 6 by 6 squares of colour 2 cover its top left,
    // pixels 2 to 7, and its bottom right, pixels 8 to 13, which leaves colour 1 in the other two
    // corners.
    QImage checker = inner(checkerColor1->GetSelectedColor().ToQColor());
    {
        QPainter p(&checker);
        const QColor second = checkerColor2->GetSelectedColor().ToQColor();
        p.fillRect(2, 2, 6, 6, second);
        p.fillRect(8, 8, 6, 6, second);
    }
    // Same order as the rows of matteBox; base, whose field is already black, serves as the black
    // matte.
    const QImage icons[5] = {checker, base, inner(Qt::gray), inner(Qt::white),
                             inner(customMatteColor->GetSelectedColor().ToQColor())};
    for (int i = 0; i < 5 && i < matteBox->count(); ++i) matteBox->setItemIcon(i, QIcon(QPixmap::fromImage(icons[i])));
}

// Changes the controls only; the store follows with OK, and Cancel drops the reset.
void PreferencesDialog::ResetCheckerboardToDefaults()
{
    emit setBackgroundColor(1, QStringLiteral("RGB: 204 204 204 "));
    emit setBackgroundColor(2, QStringLiteral("RGB: 255 255 255 "));
    gridSizeBox->setValue(8);
    UpdateUI();
}

// Builds up to three parts: failures, the note that nothing new was found, and successes. With
// both lists empty a first import gives an empty text, which doUpdate takes as nothing to show,
// while a repeated one gives the note.
QString PreferencesDialog::ImportReport(const QStringList& upgraded, const QStringList& failed, bool alreadyImported)
{
    auto list = [](const QStringList& names) {
        QString out;
        for (const QString& n : names) out += " " + n.toHtmlEscaped() + "<br>";
        return out;
    };
    QString report;
    if (!failed.isEmpty()) {
        report = (alreadyImported
                      ? tr("<p style=\"font-size : large;\">The following settings could not be upgraded:</p><br>")
                      : tr("<p style=\"font-size : large;\">The automated settings upgrader failed on the following "
                           "settings:</p><br>")) +
                 list(failed) + "<br>";
    }
    if (upgraded.isEmpty() && alreadyImported)
        report += tr("<p style=\"font-size : large;\">No new settings were found.</p><br>");
    if (!upgraded.isEmpty()) {
        report += (alreadyImported
                       ? tr("<p style=\"font-size : large;\">The following settings were upgraded successfully:</p><br>")
                       : tr("<p style=\"font-size : large;\">The following settings were automatically "
                            "upgraded:</p><br>")) +
                  list(upgraded) + "<br>";
    }
    return report;
}

// Reads the *.f1s files of the older version's folder, lets the filter turn each text into
// parameters and writes them under the same file name into the folder that the user tree lists. A
// file that cannot be opened, converted or written is listed as failed and the loop goes on.
void PreferencesDialog::doUpdate()
{
    if (!pGenFilter || !pGenFilter->filter) return;
    // Override cursors stack, so this needs its one restoreOverrideCursor; between the two the
    // loop may continue early but does not return.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QSettings s;
    const QString flag = FilterGroup() + "/" + USER_SETTINGS_IMPORTED_STR;
    // Read before the flag is set at the end, so that the report can tell a first run from a
    // repeated one.
    const bool alreadyImported = s.value(flag, false).toBool();
    const QDir input(pGenFilter->filter->GetPreviousUserSettingPath(), QStringLiteral("*.f1s"), QDir::Name,
                     QDir::Files);
    const QString output = pGenFilter->GetUserSettingsFolderPath() + "/" + pGenFilter->filter->GetInternalFilterName();
    QDir().mkpath(output);
    QStringList upgraded, failed;
    // A missing folder counts as an empty one and so produces no failure.
    for (const QString& name : input.exists() ? input.entryList() : QStringList()) {
        const QString target = output + "/" + name;
        // A target that is there is left alone, so a repeated run keeps the user's later edits.
        // Its name goes into neither list: after a run that converted a.f1s, the next one reports
        // only files still without a target.
        if (QFile::exists(target)) continue;
        QFile source(input.absolutePath() + "/" + name);
        if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
            failed << name;
            continue;
        }
        QTextStream stream(&source);
        const QString text = stream.readAll();
        FilterParametersMap map;
        QString messages;
        if (!pGenFilter->filter->UpdateSetting(text, map, messages)) {
            failed << name;
            continue;
        }
        (XMLSettingWriter().WriteSettingsToFile(target, map) ? upgraded : failed) << name;
    }
    const QString report = ImportReport(upgraded, failed, alreadyImported);
    QApplication::restoreOverrideCursor();
    if (!report.isEmpty()) {
        QDialog box(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        box.setObjectName(QStringLiteral("importReport"));
        box.setWindowTitle(BaseGraphicsApplication::GetProductName());
        auto* layout = new QVBoxLayout(&box);
        auto* ok = new QPushButton(tr("OK"), &box);
        connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
        layout->addWidget(ok, 0, Qt::AlignRight);
        auto* view = new QTextEdit(&box);
        view->setObjectName(QStringLiteral("importReportText"));
        view->setReadOnly(true);
        view->setMinimumWidth(450);
        view->setHtml(report);
        layout->addWidget(view);
        box.exec();
    }
    // Emitted only after files were written, since otherwise listeners have nothing new to load.
    if (!upgraded.isEmpty()) emit newUserSettingsAdded();
    // Set even when some files failed or none were found, and written without waiting for OK.
    s.setValue(flag, true);
}
