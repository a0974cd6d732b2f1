#pragma once

#include <QDialog>
#include <QVariant>

class ColorControl;
class IntSpinBox;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;

// "Preferences": what both filters and both deliverables share — memory against speed, progressive preview, the
// background behind transparent areas, the message service, output on a new layer — and the import of the
// previous version's user settings. Values reach the store only through OK.
class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesDialog(QWidget* parent);

    void ReadSettings();
    void WriteSettings();

    // The import's report as HTML: the failed part first, then the upgraded one. File names are escaped.
    static QString ImportReport(const QStringList& upgraded, const QStringList& failed, bool alreadyImported);

    QCheckBox* progressiveBox;
    QCheckBox* newLayerBox;
    QCheckBox* promptBox;
    QSlider* speedSlider;
    IntSpinBox* gridSizeBox;
    ColorControl* checkerColor1;
    ColorControl* checkerColor2;
    ColorControl* customMatteColor;
    QComboBox* frequencyBox;
    QComboBox* matteBox;
    QLabel* importStatus;
    QGroupBox* checkerboardGroup;
    QGroupBox* matteGroup;

signals:
    void newUserSettingsAdded();
    void setBackgroundColor(int key, QVariant value);

public slots:
    void doUpdate();
    void OnOk();
    void FillBackgroundStyleImages();
    void UpdateUI();
    void ResetCheckerboardToDefaults();
};
