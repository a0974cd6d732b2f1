#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QVariant>

#include "dialog/QuietClock.h"
#include "dialog/ToolBarStyle.h"
#include "framework/FilterDialogBase.h"
#include "framework/FilterParameters.h"
#include "preview/RedrawReason.h"

class CheckboxControl;
class NewsbellWidget;
class ComboNoWheel;
class CustomButton;
class ParameterControl;
class Preview;
class PreviewView;
class QFrame;
class QGroupBox;
class QAction;
class QMenu;
class QPushButton;
class QShortcut;
class QSplitter;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class ThumbnailWidget;
class ZoomLineEdit;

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
    int UndoIndex() const { return undoIndex; }
    ZoomLineEdit* ZoomField() const { return zoomLineEdit; }
    ComboNoWheel* ZoomCombo() const { return zoomComboBox; }
    ComboNoWheel* SplitModeCombo() const { return splitModeComboBox; }
    CustomButton* HandToolButton() const { return handToolButton; }
    CustomButton* ZoomToolButton() const { return zoomToolButton; }
    QMenu* PreviewContextMenu() const { return contextMenu; }

    // Stores the window, the splitter, the tab and the split mode, and with `saveLastUsed` the current
    // parameters as the next run's start.
    void SaveSettings(bool saveLastUsed);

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
    void Undo();
    void Redo();
    void originalPressed();
    void originalReleased();
    void reject() override;

private slots:
    void RedrawTimerTimeout();
    void OnHelpMenuAbout();
    void OnHelpMenuKelvoraHomePage();
    void OnHelpMenuVideoTutorials();
    void OnHelpMenuProductHomePage();
    void OnHelpMenuOnlineForum();
    void OnHelpMenuSupportWebPage();
    void OnHelpMenuOpenNewsbellMessages();
    void setHandDrag();
    void setZoomTool();
    void HandleSplitModeChange();
    void ShowPreferences();
    void LoadNeutralSettings();
    void LoadLastSettings();
    void Save();
    void Help();
    void runUserSettingsImport();
    void ApplyAndNext();
    void ApplyToRest();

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
    void CreateActions();
    QToolBar* CreateToolBar();
    QMenu* CreateHelpMenu();
    // Connects the zoom actions, shortcuts, tools and the context menu to the view, once it exists.
    void WireViewTools();
    // Puts back the undo entry at the current index.
    void RestoreUndoEntry();
    void RestoreSettings();
    void loadingGeometry();
    void savingGeometry();
    // Selects the setting the current parameters name, loading it unless it was modified.
    void SelectNamedSetting(bool modified);
    void OpenWebPage(const QString& address);
    // Emits the abort, stores the state with "last used" and accepts.
    void AcceptAndStore();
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
    QSplitter* settingsSplitter = nullptr;
    QMenu* contextMenu = nullptr;
    CustomButton* handToolButton = nullptr;
    CustomButton* zoomToolButton = nullptr;
    QAction* actualPixelsAction = nullptr;
    QAction* fitAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* filterHelpAction = nullptr;
    QAction* preferencesAction = nullptr;
    QShortcut* undoShortcut = nullptr;
    QShortcut* redoShortcut = nullptr;
    QShortcut* neutralShortcut = nullptr;
    QShortcut* lastShortcut = nullptr;
    QShortcut* saveShortcut = nullptr;
    ZoomLineEdit* zoomLineEdit = nullptr;
    ComboNoWheel* splitModeComboBox = nullptr;
    ComboNoWheel* zoomComboBox = nullptr;
    QToolBar* toolBar = nullptr;
    NewsbellWidget* newsbell = nullptr;
    ToolBarStyle toolBarStyle;
};
