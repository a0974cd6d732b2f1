/*
 * Runs the shared frame of a filter's dialog: it builds the widgets, keeps the controls and the
 * filter's parameter map in step, paces the preview renders and takes the window's keys. A
 * control's change is written to the map by OnUIParameterChanged, while a loaded setting travels
 * the other way, from the map to the controls. Both paths end in TriggerRedraw, which marks two
 * render steps as due and lets a timer send them once the changes pause. The constructor creates
 * no widgets, so Init has to follow it, on a dialog whose filter has a host.
 */
#include "dialog/FilterDialog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimerEvent>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "dialog/CheckboxControl.h"
#include "dialog/ComboNoWheel.h"
#include "dialog/ZoomLineEdit.h"
#include "dialog/FilterDialogSupport.h"
#include "settings/AboutBox.h"
#include "settings/NewsbellWidget.h"
#include "settings/PreferencesDialog.h"
#include "settings/SettingsTreeWidget.h"
#include "dialog/ParameterControl.h"
#include "dialog/SliderControl.h"
#include "foundation/KvAssert.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "framework/PreferenceKeys.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "preview/ThumbnailWidget.h"

using namespace FilterDialogSupport;

namespace {

const int kIntensity = KvKey("Intn");

// The quiet times in TriggerRedraw are checked at this tick, so a step can go out up to about one
// interval after its time is reached.
constexpr int kRedrawIntervalMs = 10;
constexpr int kActiveWindowIntervalMs = 1000;

// Fields where typed keys are text: a spin box or an editable combo box counts, since its line edit is the
// field the user types into even when the box itself holds the focus.
bool IsTextField(const QObject* o)
{
    if (!o) return false;
    if (qobject_cast<const QLineEdit*>(o) || qobject_cast<const QTextEdit*>(o) ||
        qobject_cast<const QPlainTextEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o))
        return true;
    // A combo box that is not editable holds no typed text, so Space, H and Z pressed on it still
    // work as dialog keys.
    const QComboBox* combo = qobject_cast<const QComboBox*>(o);
    return combo && combo->isEditable();
}

// Shift is left out: FilterKey passes just Ctrl and Alt on to the preview view.
bool IsModifierKey(int key) { return key == Qt::Key_Control || key == Qt::Key_Alt; }

}  // namespace

// Sets up signals, timers and the key filter. The widgets wait for Init because building them
// calls the virtual InitParameterControls, and a virtual call made from this constructor would not
// reach the derived dialog's override.
FilterDialog::FilterDialog(QWidget* parent)
    : FilterDialogBase(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                                   Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FilterDialog"));
    if (pGenFilter) connect(pGenFilter, &GeneralFilter::newSettingLoaded, this, &FilterDialog::OnNewSettingLoaded);
    connect(&redrawTimer, &QTimer::timeout, this, &FilterDialog::RedrawTimerTimeout);
    // Both steps count as sent, so nothing renders before the first change.
    step1Sent = true;
    step2Sent = true;
    redrawTimer.start(kRedrawIntervalMs);
    activeWindowTimerId = startTimer(kActiveWindowIntervalMs);
    // Installed on the application, the filter sees the events of other windows too, which is why
    // FilterKey checks the window of the watched widget.
    qApp->installEventFilter(this);
}

// Input and ticks are cut off first, so that neither a key nor a redraw can reach the dialog while
// its parts are being taken down.
FilterDialog::~FilterDialog()
{
    qApp->removeEventFilter(this);
    redrawTimer.stop();
    // The scene's renders read the host; they end before the widgets and the scene go.
    if (preview) preview->CancelAllProcessing();
    // The combo boxes outlive the style member: they go with the QDialog's children.
    for (ComboNoWheel* box : {zoomComboBox, splitModeComboBox})
        if (box) box->setStyle(nullptr);
}

// The controls have to exist before settings are restored, and the title comes last because it
// reads the current parameters.
void FilterDialog::Init()
{
    InitControls();
    RestoreSettings();
    UpdateWindowTitle();
}

void FilterDialog::InitControls()
{
    IHostAdapter* host = pGenFilter ? pGenFilter->host : nullptr;
    // Thrown before any widget is made; below this point the host is used without further checks.
    if (!host) throw std::runtime_error("the filter dialog needs a live filter with a host");

    // The connections and layouts below use zoomLineEdit, toolBar and buttonColumn without a null
    // check, so the tools and buttons are created first.
    CreateButtons();
    CreateActions();
    toolBar = CreateToolBar();

    newsbell = new NewsbellWidget;

    thumbnail = new ThumbnailWidget(host);
    thumbnail->setObjectName(QStringLiteral("ThumbnailWidget"));
    thumbnail->setToolTip(tr("Movable red box shows how much of your image is visible in the preview window."));

    preview = new Preview(this, host);
    preview->setObjectName(QStringLiteral("Preview"));
    // These three signals are how TriggerRedraw drives the preview: start step 1, start step 2, or
    // abort what is running.
    connect(this, &FilterDialog::FilterStep1, preview, &Preview::RunFilterStep1);
    connect(this, &FilterDialog::FilterStep2, preview, &Preview::RunFilterStep2);
    connect(this, &FilterDialog::rerunFilterComingSoon, preview, &Preview::abortRendering);
    connect(preview, &Preview::CurrentRectangleChanged, thumbnail, &ThumbnailWidget::setCurrentRectangle);
    connect(preview, &Preview::CurrentZoomChanged, zoomLineEdit, &ZoomLineEdit::newZoomValue);
    connect(preview, &Preview::forcePipelineRerun, this, &FilterDialog::UpdateView);

    previewView = new PreviewView(host, preview);
    previewView->setObjectName(QStringLiteral("PreviewView"));
    connect(thumbnail, &ThumbnailWidget::viewRecentered, previewView, &PreviewView::recenterView);
    // The signal carries the redraw reason itself, so the view decides which branch of
    // TriggerRedraw runs.
    connect(previewView, &PreviewView::geometryChanged, this, &FilterDialog::TriggerRedraw);
    WireViewTools();

    tabWidget = CreateTabWidget();

    // The widgets above were created without a parent. Placing them in layouts that hang under
    // this one makes the dialog their parent, and so their owner.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);

    auto* left = new QVBoxLayout;
    left->addSpacing(6);
    left->addWidget(tabWidget);

    auto* topRow = new QHBoxLayout;
    topRow->addWidget(thumbnail);
    auto* tools = new QVBoxLayout;
    tools->addStretch();
    tools->addWidget(newsbell);
    tools->addWidget(toolBar);
    topRow->addLayout(tools);
    topRow->addStretch();
    topRow->addWidget(buttonColumn);

    auto* right = new QVBoxLayout;
    right->addLayout(topRow);
    // The stretch of 1 gives the preview the spare height of the column; the row above it has
    // none.
    right->addWidget(previewView, 1);

    outer->addLayout(left);
    outer->addLayout(right);

    // The search is recursive and sees just the layouts that exist now, so it has to run after the
    // tabs and their controls are built.
    for (QLayout* l : tabWidget->findChildren<QLayout*>()) l->setSpacing(4);
    newsbell->CheckMessages();
}

QTabWidget* FilterDialog::CreateTabWidget()
{
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("TabWidget"));
    tabs->setUsesScrollButtons(false);
    // Stored before the function returns because InitSettingsTab and AddStandardTabPage reach the
    // tabs through the member. InitControls later assigns the same pointer again.
    tabWidget = tabs;
    // The settings trees fill the first page.
    auto* settingsPage = new QWidget;
    settingsPage->setObjectName(QStringLiteral("SettingsPage"));
    // This page must be added first: InitSettingsTab looks it up as index 0, and the pages of the
    // derived dialogs follow it.
    tabs->addTab(settingsPage, tr("Settings"));
    tabs->setStyleSheet(QStringLiteral("QWidget { font-size:11pt; }"));
    InitSettingsTab();
    InitParameterControls();
    tabs->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return tabs;
}

// Fills page 0 with the factory and user trees, one above the other, and the Save button.
// CreateTabWidget must have set tabWidget and added the page before this.
void FilterDialog::InitSettingsTab()
{
    QWidget* page = tabWidget->widget(0);
    if (!page) return;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* factory = new SettingsTreeWidget(FactorySettings);
    factory->setToolTip(tr("Built-in settings for the current filter."));
    auto* user = new SettingsTreeWidget(UserSettings);
    user->setToolTip(tr("Custom settings you have saved."));
    // The members have the plain tree type, so the connections below use the local pointers, which
    // still know the settings tree's own signals and slots.
    factoryTree = factory;
    userTree = user;
    {
        QSettings settings;
        settings.beginGroup(FILTER_DIALOG_GROUP);
        // The flag is looked up in a group named after the filter, so the import is tracked for
        // each filter separately.
        settings.beginGroup(pGenFilter && pGenFilter->filter ? pGenFilter->filter->GetInternalFilterName() : QString());
        // A flag that was never stored reads as false and schedules the import. It runs from the
        // event loop, after this function has returned, and is dropped if the dialog is destroyed
        // first.
        if (!settings.value(USER_SETTINGS_IMPORTED_STR, false).toBool())
            QTimer::singleShot(200, this, &FilterDialog::runUserSettingsImport);
    }
    // Saving goes to the user tree alone, while both trees report undo steps.
    connect(this, &FilterDialog::SaveCurrentSettings, user, &SettingsTreeWidget::onSaveCurrentSetting);
    connect(user, &SettingsTreeWidget::AddUndoStep, this, &FilterDialog::AddStepToUndoStack);
    connect(factory, &SettingsTreeWidget::AddUndoStep, this, &FilterDialog::AddStepToUndoStack);
    auto* save = new QPushButton(tr("Save"));
    save->setObjectName(QStringLiteral("SaveSettingButton"));
    save->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    save->setToolTip(tr("Save the current filter settings for later use."));
    connect(save, &QPushButton::clicked, this, &FilterDialog::onSaveCurrentSettings);
    auto* splitter = new QSplitter(Qt::Vertical, page);
    splitter->setObjectName(QStringLiteral("SettingsTabSplitter"));
    settingsSplitter = splitter;
    // Full stop and comma step through the factory tree, even when the user tree has the focus. In
    // a text field they remain text: the field claims a printable key during ShortcutOverride, and
    // FilterKey lets that event through.
    auto* next = new QShortcut(QKeySequence(tr(".")), this);
    next->setContext(Qt::WindowShortcut);
    connect(next, &QShortcut::activated, factory, &SettingsTreeWidget::movetoNextSetting);
    auto* previous = new QShortcut(QKeySequence(tr(",")), this);
    previous->setContext(Qt::WindowShortcut);
    connect(previous, &QShortcut::activated, factory, &SettingsTreeWidget::movetoPreviousSetting);
    splitter->addWidget(factory);
    splitter->addWidget(user);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);
    layout->addWidget(save, 0, Qt::AlignHCenter);
}

void FilterDialog::onSaveCurrentSettings()
{
    Guarded("onSaveCurrentSettings", [&] {
        // The user tree's slot runs inside this emit, so the modified mark is cleared, and the
        // title rebuilt, after the save was handled.
        emit SaveCurrentSettings();
        if (FilterParametersMap* p = CurrentParameters()) p->SetParameter(kModified, false);
        UpdateWindowTitle();
    });
}

// Appends a page, so the order of calls is the order of the tabs. The vertical layout is required:
// the other Add methods use page->layout() without a check.
QWidget* FilterDialog::AddStandardTabPage(const QString& title)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->setContentsMargins(5, 5, 5, 5);
    tabWidget->addTab(page, title);
    return page;
}

QGroupBox* FilterDialog::AddStandardGroupBoxToStandardTabPage(const QString& title, QWidget* page)
{
    auto* box = new QGroupBox(title);
    page->layout()->addWidget(box);
    // Gives the box the layout that AddParameterControlToStandardGroupBox expects to find.
    new QVBoxLayout(box);
    return box;
}

// Registers the control before placing it; the layout then makes the box its parent. The same
// pointer is returned so that a caller can keep it.
ParameterControl* FilterDialog::AddParameterControlToStandardGroupBox(ParameterControl* control, QGroupBox* box)
{
    RegisterParameterControl(control);
    box->layout()->addWidget(control);
    return control;
}

ParameterControl* FilterDialog::AddParameterControlToStandardTabPage(ParameterControl* control, QWidget* page)
{
    RegisterParameterControl(control);
    page->layout()->addWidget(control);
    return control;
}

void FilterDialog::AddDividerToStandardTabPage(QString title, QWidget* page)
{
    // Makes a new line at each call, since one widget cannot stand on both sides of the label.
    auto makeLine = [] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setLineWidth(2);
        line->setFixedHeight(10);
        return line;
    };
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 1, 0);
    auto* label = new QLabel(title);
    label->setContentsMargins(5, 0, 0, 5);
    label->setAlignment(Qt::AlignCenter);
    label->setScaledContents(true);
    label->setIndent(8);
    row->addWidget(makeLine());
    row->addWidget(label);
    row->addWidget(makeLine());
    // addLayout belongs to QBoxLayout and not to QLayout, hence the cast. It is unchecked, so the
    // page must have a box layout, as those from AddStandardTabPage do.
    static_cast<QBoxLayout*>(page->layout())->addLayout(row);
}

// The line is returned without a parent; it gets an owner when the caller places it.
QFrame* FilterDialog::CreateDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(12);
    return line;
}

// The check box is always added and merely disabled where the host offers no new layer, whereas
// the intensity slider is left out altogether if the filter does not use it.
void FilterDialog::AddNewLayerControlsToStandardTabPage(QWidget* page)
{
    newLayerCheckBox = new CheckboxControl(
        KvKey("NLnl"), tr("Create Output In New Layer Above Current"),
        tr("Put the output on a new layer above the current one. Turn this off when recording an action! (Photoshop "
           "only)."));
    AddParameterControlToStandardTabPage(newLayerCheckBox, page);
    // A missing filter or host counts as "not available". ShowPreferences asks the host again
    // later, so this state is not final.
    if (!pGenFilter || !pGenFilter->host || !pGenFilter->host->OutputOnNewLayerAvailable())
        newLayerCheckBox->setEnabled(false);
    if (!pGenFilter || !pGenFilter->filter || !pGenFilter->filter->OutputIntensityEnabled()) return;
    auto* intensity = new IntSliderControl(kIntensity, tr("Overall Intensity"),
                                           tr("Amount the filter will affect the image."), 20, 100);
    AddParameterControlToStandardTabPage(intensity, page);
}

// Wires a control both ways. CurrentParametersChanged reaches all registered controls, with the
// key telling them which value is meant. The undo signal is connected by name because the base
// class does not declare it, so a control lacking it shows up as a warning at run time and not as
// a compile error.
void FilterDialog::RegisterParameterControl(ParameterControl* control)
{
    connect(control, &ParameterControl::ValueChanged, this, &FilterDialog::OnUIParameterChanged);
    connect(this, &FilterDialog::CurrentParametersChanged, control, &ParameterControl::SetValueWithKey);
    // Every concrete control declares its own undo signal.
    connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    // A control that handles several keys is entered under each of them.
    for (int k : control->GetKeys()) controls.insert(k, control);
}

// Does nothing by default. Dialogs override it to enable or disable controls, and it is called
// after a value was stored by a control or pushed to the controls.
void FilterDialog::UpdateUIState(int, QVariant) {}

// Empty parts are skipped together with their separator. Category "Portrait" and name "Soft" with
// the modified mark set add " | Portrait | Soft (modified)"; without a category the addition is "
// | Soft (modified)".
void FilterDialog::UpdateWindowTitle()
{
    QString title = QStringLiteral("Kelvora %1 | %2")
                        .arg(BaseGraphicsApplication::GetProductName(),
                             BaseGraphicsApplication::GetLocalizedFilterName(
                                 pGenFilter && pGenFilter->filter ? pGenFilter->filter->filterId : -1));
    if (const FilterParametersMap* p = CurrentParameters()) {
        const QString category = p->GetParameter<QString>(kCategory);
        const QString name = p->GetParameter<QString>(kName);
        if (!category.isEmpty()) title += QStringLiteral(" | ") + category;
        if (!name.isEmpty()) title += QStringLiteral(" | ") + name;
        if (p->GetParameter<bool>(kModified)) title += tr(" (modified)");
    }
    setWindowTitle(title);
}

// Takes a value from a control into the map. Clearing the tree selection and rebuilding the title
// happen just on the step from unmodified to modified, so dragging a slider does not repeat them
// for every value.
void FilterDialog::OnUIParameterChanged(int key, QVariant value)
{
    Guarded("OnUIParameterChanged", [&] {
        FilterParametersMap* p = CurrentParameters();
        if (!p) return;
        if (!p->GetParameter<bool>(kModified)) {
            p->SetParameter(kModified, true);
            // A control echoing a pushed value leaves the chosen setting selected.
            if (!copying) {
                for (QTreeWidget* tree : {factoryTree, userTree}) {
                    if (!tree) continue;
                    tree->clearSelection();
                    // The current item is separate from the selection, so both are cleared.
                    tree->setCurrentItem(nullptr);
                }
            }
            UpdateWindowTitle();
        }
        // The map is updated before the enable rules run and the redraw is requested, so both work
        // with the new value in place.
        p->SetParameter(key, value);
        UpdateUIState(key, value);
        TriggerRedraw(RedrawParametersChanged);
    });
}

// Pushes every map entry to the controls and applies the enable rules. A control may answer with
// ValueChanged, which writes to the map and sets the modified mark; callers that want the mark
// clear must reset it afterwards, as OnNewSettingLoaded does.
void FilterDialog::CopyCurrentParametersToControls()
{
    FilterParametersMap* p = CurrentParameters();
    if (!p) return;
    // While this flag is set, OnUIParameterChanged keeps the tree selection, so the setting just
    // picked does not lose its highlight.
    FlagScope scope(copying);
    // The key list is taken beforehand because answers from controls can change the map during the
    // loop.
    const QList<int> keys = p->keys();
    for (int key : keys) {
        // A control may have changed the map meanwhile; a key gone from it is pushed as an invalid value.
        const QVariant value = p->value(key);
        emit CurrentParametersChanged(key, value);
        UpdateUIState(key, value);
    }
}

void FilterDialog::OnNewSettingLoaded()
{
    Guarded("OnNewSettingLoaded", [&] {
        CopyCurrentParametersToControls();
        TriggerRedraw(RedrawParametersChanged);
        // Cleared after the copy, since controls answering the pushed values may have set it; done
        // earlier, a freshly loaded setting could show as modified.
        if (FilterParametersMap* p = CurrentParameters()) p->SetParameter(kModified, false);
        UpdateWindowTitle();
    });
}

// Changes mark both steps as due and restart the quiet clock; timer ticks send them. For example,
// after a long pause changes come at 0 and 5 ms, with ticks at multiples of 10. The first change
// aborts the running render, the second does not. The tick at 10 finds 5 ms of quiet and sends
// nothing, the one at 20 finds 15 and sends step 1, and the one at 510 finds 505 and sends step 2.
void FilterDialog::TriggerRedraw(RedrawReason reason)
{
    Guarded("TriggerRedraw", [&] {
        switch (reason) {
        case RedrawViewChanged:
            // Changes closer together than this abort the running render only once.
            if (quietClock.elapsed() > 10) emit rerunFilterComingSoon();
            step1Sent = false;
            step2Sent = false;
            // Restarted after elapsed() was read above; the other way round the time would be near
            // zero and no render would be aborted.
            quietClock.restart();
            break;
        case RedrawParametersChanged:
            if (quietClock.elapsed() > 10) emit rerunFilterComingSoon();
            quietClock.restart();
            step1Sent = false;
            step2Sent = false;
            // A running timer is left alone: starting it again would begin its interval anew, and
            // changes arriving faster than the interval would keep postponing the tick.
            if (!redrawTimer.isActive()) redrawTimer.start(kRedrawIntervalMs);
            break;
        case RedrawTimerTick: {
            if (!step1Sent && quietClock.elapsed() > 9) {
                // Set before the emit, so that a change made while the slots run can mark the step
                // as due again without being overwritten here.
                step1Sent = true;
                emit FilterStep1();
            }
            // Each new change restarts the wait, so step 2 holds off during a drag. If the event
            // loop was blocked for half a second, both steps go out in one tick, step 1 first.
            if (!step2Sent && quietClock.elapsed() > 499) {
                step2Sent = true;
                emit FilterStep2();
            }
            break;
        }
        default:
            break;
        }
    });
}

void FilterDialog::RedrawTimerTimeout()
{
    try {
        TriggerRedraw(RedrawTimerTick);
    } catch (...) {
        // The scene reports its own render failures; nothing may leave a timer handler.
    }
}

// Serves the preview's own request for a rerun, which is treated like a changed parameter: both
// steps become due.
void FilterDialog::UpdateView() { TriggerRedraw(RedrawParametersChanged); }

void FilterDialog::ForceReloadOfImages()
{
    Guarded("ForceReloadOfImages", [&] {
        TriggerRedraw(RedrawViewChanged);
        if (thumbnail) thumbnail->NewImage();
    });
}

// Called with true when Space goes down and false when it comes up. The preview and its view are
// both told, and the view's originalHeld is already up to date when its handler runs.
void FilterDialog::ShowOriginal(bool show)
{
    if (preview) preview->setShowOriginal(show);
    if (!previewView) return;
    previewView->originalHeld = show;
    if (show)
        previewView->spacePressed();
    else
        previewView->spaceReleased();
}

// The keys pick a tool as its button does, so that the buttons always show the tool in use.
void FilterDialog::UseHandTool() { setHandDrag(); }

void FilterDialog::UseZoomTool() { setZoomTool(); }

bool FilterDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Stays false unless FilterKey claims the event, so by default it goes on to its receiver.
    bool taken = false;
    Guarded("eventFilter", [&] { taken = FilterKey(watched, event); });
    return taken;
}

// Returns true to stop an event and false to let it travel on. The checks go from general to
// specific: foreign windows, auto-repeat, modifier keys, text fields, then the dialog's own keys.
bool FilterDialog::FilterKey(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
        // Fields take Ctrl+Z and Ctrl+Y for their own undo; in this window they undo the dialog.
        const QWidget* widget = qobject_cast<const QWidget*>(watched);
        // Qt also delivers keys to the window object behind the widgets. That is not a QWidget, so
        // the cast drops it and the key is not handled twice.
        if (!widget || widget->window() != this) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        // The match is exact, so Ctrl+Shift+Z, for one, is left to the field.
        if (pressed != QKeySequence(Qt::CTRL | Qt::Key_Z) && pressed != QKeySequence(Qt::CTRL | Qt::Key_Y))
            return false;
        // Leaving the override ignored tells Qt to try the key as a shortcut, and returning true
        // keeps the field from claiming it first.
        event->ignore();
        return true;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // Only keys meant for this window: the file and colour choosers opened from it type undisturbed.
    const QWidget* widget = qobject_cast<const QWidget*>(watched);
    if (!widget || widget->window() != this) return false;

    auto* key = static_cast<QKeyEvent*>(event);
    const bool textField = IsTextField(watched);
    const int k = key->key();
    // Holding Space must not switch the view over and over, so its repeats are swallowed outside
    // text fields. Other repeats pass through without being acted on here.
    if (key->isAutoRepeat()) return k == Qt::Key_Space && !textField;
    // The copy sent below passes through this same filter with the view as its target; without the
    // last test it would be forwarded again without end.
    if (IsModifierKey(k) && previewView && watched != previewView) {
        // The view shows its zoom cursor for these keys wherever the focus is, fields included; the focused
        // widget still gets the key.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                       key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
        // A copy is sent so that the view accepting or ignoring it leaves the original event
        // untouched. The call returns after delivery, so a local object is enough.
        QApplication::sendEvent(previewView, &copy);
        return false;
    }
    if (textField) return false;

    if (k == Qt::Key_Space) {
        ShowOriginal(type == QEvent::KeyPress);
        // Claimed so that the focused button or check box is not pressed by the same Space.
        // Modifiers are not looked at here, unlike for H and Z.
        return true;
    }
    // Combinations such as Ctrl+H stay free for other uses.
    if (type == QEvent::KeyPress && key->modifiers() == Qt::NoModifier) {
        if (k == Qt::Key_H) {
            UseHandTool();
            return true;
        }
        if (k == Qt::Key_Z) {
            UseZoomTool();
            return true;
        }
    }
    return false;
}

void FilterDialog::timerEvent(QTimerEvent* event)
{
    // A host that leaves no window active would otherwise leave the dialog without keyboard input.
    if (event->timerId() == activeWindowTimerId && !QApplication::activeWindow() && isVisible()) activateWindow();
    FilterDialogBase::timerEvent(event);
}

// The preferences, the import of the previous version's settings, the message widget and the about box.

void FilterDialog::ShowPreferences()
{
    Guarded("ShowPreferences", [&] {
        PreferencesDialog preferences(this);
        // The user tree is refilled while the preferences are still open, as soon as they report
        // new settings.
        if (userTree) connect(&preferences, &PreferencesDialog::newUserSettingsAdded, userTree, [this] {
            if (auto* tree = qobject_cast<SettingsTreeWidget*>(userTree)) tree->PopulateList();
        });
        preferences.exec();
        // From here on the dialog has been closed: the preview gets its image anew, the new layer
        // option is checked with the host again, and a redraw is requested, whichever way the user
        // left it.
        if (preview) preview->NewImage();
        if (newLayerCheckBox && pGenFilter && pGenFilter->host)
            newLayerCheckBox->setEnabled(pGenFilter->host->OutputOnNewLayerAvailable());
        TriggerRedraw(RedrawParametersChanged);
    });
}

void FilterDialog::runUserSettingsImport()
{
    Guarded("runUserSettingsImport", [&] {
        // Built only to run the import, and gone as soon as it ran.
        PreferencesDialog importer(nullptr);
        // Connected before doUpdate runs, so settings reported during the import appear in the
        // user tree at once.
        if (userTree) connect(&importer, &PreferencesDialog::newUserSettingsAdded, userTree, [this] {
            if (auto* tree = qobject_cast<SettingsTreeWidget*>(userTree)) tree->PopulateList();
        });
        importer.doUpdate();
    });
}

void FilterDialog::OnHelpMenuAbout()
{
    Guarded("OnHelpMenuAbout", [&] {
        AboutBox about(this);
        // Blocks until the box is closed, so it can live on the stack.
        about.exec();
    });
}

void FilterDialog::OnHelpMenuOpenNewsbellMessages()
{
    Guarded("OnHelpMenuOpenNewsbellMessages", [&] {
        if (newsbell) newsbell->OpenNewsbellWebPage(QString());
    });
}
