#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QVariant>

#include "dialog/QuietClock.h"
#include "framework/FilterDialogBase.h"
#include "framework/FilterParameters.h"
#include "preview/RedrawReason.h"

class CheckboxControl;
class ParameterControl;
class Preview;
class PreviewView;
class QFrame;
class QGroupBox;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class ThumbnailWidget;

// The window a filter runs in: the parameter tabs, the preview with its navigator and the OK and Cancel
// buttons. Every control change flows through OnUIParameterChanged into the filter's current parameters and
// restarts the preview through the quiet clock: its first step after 10 ms without a change, its second after
// 500 ms. While it lives the dialog also filters the application's keys for the preview's keyboard tools.
//
// The filters' own dialogs derive from it and add their tabs in InitParameterControls and their enable rules in
// UpdateUIState, with the protected building operations.
class FilterDialog : public FilterDialogBase {
    Q_OBJECT

public:
    explicit FilterDialog(QWidget* parent);
    ~FilterDialog() override;

    // Builds the window, shows the current parameters in the controls and sets the title.
    void Init() override;

    virtual void InitParameterControls() {}
    // Adjusts the controls that depend on `key`; called after every change and for every pushed value.
    virtual void UpdateUIState(int key, QVariant value);
    virtual void UpdateWindowTitle();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Replaces the quiet clock's time source (milliseconds of a monotonic time); for tests.
    void SetQuietClockSource(QuietClock::Source source) { quietClock.SetSource(std::move(source)); }

    void CopyCurrentParametersToControls();

    QTabWidget* TabWidget() const { return tabWidget; }
    Preview* PreviewScene() const { return preview; }
    PreviewView* View() const { return previewView; }
    ThumbnailWidget* Thumbnail() const { return thumbnail; }
    QPushButton* AcceptButton() const { return acceptButton; }
    // The control filed under the key, or null.
    ParameterControl* ControlForKey(int key) const { return controls.value(key, nullptr); }
    int UndoStepCount() const { return undoStack.size(); }
    const FilterParametersMap& UndoStep(int i) const { return undoStack.at(i); }

signals:
    void CurrentParametersChanged(int key, QVariant value);
    void SaveCurrentSettings();
    void FilterStep1();
    void FilterStep2();
    void rerunFilterComingSoon();

public slots:
    void OnOk();
    void OnCancel();
    void OnNewSettingLoaded();
    void onSaveCurrentSettings();
    void TriggerRedraw(RedrawReason reason);
    void OnUIParameterChanged(int key, QVariant value);
    void UpdateView();
    void ForceReloadOfImages();
    void AddStepToUndoStack();
    void reject() override;

private slots:
    void RedrawTimerTimeout();

protected:
    void timerEvent(QTimerEvent* event) override;

    // Building operations for the filters' dialogs.
    QWidget* AddStandardTabPage(const QString& title);
    QGroupBox* AddStandardGroupBoxToStandardTabPage(const QString& title, QWidget* page);
    ParameterControl* AddParameterControlToStandardGroupBox(ParameterControl* control, QGroupBox* box);
    ParameterControl* AddParameterControlToStandardTabPage(ParameterControl* control, QWidget* page);
    void AddDividerToStandardTabPage(QString title, QWidget* page);
    QFrame* CreateDivider();
    // The output intensity slider, when the filter offers one.
    void AddNewLayerControlsToStandardTabPage(QWidget* page);
    void RegisterParameterControl(ParameterControl* control);

    // Controls by parameter key, for the layouts' UpdateUIState.
    QMap<int, ParameterControl*> controls;

    // The settings trees, whose selection a user's change clears; null until the settings tab holds them.
    QTreeWidget* factoryTree = nullptr;
    QTreeWidget* userTree = nullptr;

    // The new-layer check box; null unless the layout added the new-layer controls.
    CheckboxControl* newLayerCheckBox = nullptr;

private:
    void InitControls();
    void InitSettingsTab();
    bool FilterKey(QObject* watched, QEvent* event);
    QTabWidget* CreateTabWidget();
    void CreateButtons();
    // Space held outside text fields shows the unfiltered image.
    void ShowOriginal(bool show);
    void UseHandTool();
    void UseZoomTool();

    QTabWidget* tabWidget = nullptr;
    Preview* preview = nullptr;
    int activeWindowTimerId = 0;
    ThumbnailWidget* thumbnail = nullptr;
    PreviewView* previewView = nullptr;
    QTimer redrawTimer;
    QuietClock quietClock;
    bool step1Sent = true;
    bool step2Sent = true;
    bool copying = false;
    QList<FilterParametersMap> undoStack;
    int undoIndex = -1;
    bool undoInProgress = false;
    QPushButton* acceptButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QWidget* buttonColumn = nullptr;
};
