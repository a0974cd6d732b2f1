// The dialog's tool bar, actions, shortcuts and menus, the preview tools they drive and the help links.

#include <QAction>
#include <QDesktopServices>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "dialog/ComboNoWheel.h"
#include "dialog/CustomButton.h"
#include "dialog/FilterDialog.h"
#include "dialog/FilterDialogSupport.h"
#include "dialog/ZoomLineEdit.h"
#include "framework/BaseGraphicsApplication.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"

using namespace FilterDialogSupport;

namespace {

// Qt shows the Active picture while the user is interacting with the widget, such as hovering over
// it. The empty QSize lets Qt take the size from the picture file.
QIcon NormalAndActiveIcon(const QString& normal, const QString& active)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal);
    icon.addFile(active, QSize(), QIcon::Active);
    return icon;
}

// The maker's addresses are preferences of the group "Links", so a site that moves needs no new build; the
// defaults are the maker's own sites.
QString MakerAddress(const char* key, const char* fallback)
{
    // Read at every call, so a changed preference counts from the next click. The fallback applies
    // only when the key is absent; a stored empty text is returned as it is.
    QSettings settings;
    settings.beginGroup(QStringLiteral("Links"));
    return settings.value(QLatin1String(key), QLatin1String(fallback)).toString();
}

QString HomePage() { return MakerAddress("Home Page", "https://www.kelvora.com"); }
// The base to which the tutorial and support paths are appended, while the home page is opened as
// it stands. That is why the two have separate keys although their defaults are equal.
QString WebSite() { return MakerAddress("Web Site", "https://www.kelvora.com"); }
QString ForumSite() { return MakerAddress("Forum Site", "https://forum.kelvora.com"); }

// A translation may point an address to a localised page.
QString Translated(const QString& address)
{
    // The address itself is the text looked up, and it comes back unchanged when there is no
    // translation. Callers pass the complete address with its path, so a translation must match
    // all of it; one changed through the preferences no longer matches and opens untranslated.
    return QCoreApplication::translate("FilterDialog", address.toUtf8().constData());
}

}  // namespace

// Must run before CreateToolBar and CreateHelpMenu, which insert these actions. The four zoom
// actions get no connection here, because their receiver is the view; WireViewTools adds it. The
// dialog is the parent of them all and deletes them.
void FilterDialog::CreateActions()
{
    actualPixelsAction = new QAction(tr("1:1"), this);
    actualPixelsAction->setObjectName(QStringLiteral("ActualPixelsAction"));
    // The key text goes through tr(), so a translation can choose other keys.
    actualPixelsAction->setShortcut(QKeySequence(tr("CTRL+ALT+0")));
    actualPixelsAction->setToolTip(tr("Zoom to the actual pixels."));

    fitAction = new QAction(tr("Fit"), this);
    fitAction->setObjectName(QStringLiteral("FitAction"));
    fitAction->setShortcut(QKeySequence(tr("CTRL+0")));
    fitAction->setToolTip(tr("Shrink the image to fit in the preview window."));

    // The two step actions carry no shortcut of their own. WireViewTools makes separate QShortcut
    // objects for those keys, and setting the same keys here as well could make them ambiguous, in
    // which case Qt does not emit activated.
    zoomInAction = new QAction(tr("Zoom In"), this);
    zoomInAction->setObjectName(QStringLiteral("ZoomInAction"));
    zoomInAction->setToolTip(tr("Zoom into the image by one zoom step."));
    zoomInAction->setIcon(NormalAndActiveIcon(QStringLiteral(":/icons/magnifying_glass_zoom_in_24_normal.png"),
                                              QStringLiteral(":/icons/magnifying_glass_zoom_in_24_active.png")));

    zoomOutAction = new QAction(tr("Zoom Out"), this);
    zoomOutAction->setObjectName(QStringLiteral("ZoomOutAction"));
    zoomOutAction->setToolTip(tr("Zoom out by one zoom step."));
    zoomOutAction->setIcon(NormalAndActiveIcon(QStringLiteral(":/icons/magnifying_glass_zoom_out_24_normal.png"),
                                               QStringLiteral(":/icons/magnifying_glass_zoom_out_24_active.png")));

    filterHelpAction = new QAction(tr("Filter Help..."), this);
    filterHelpAction->setObjectName(QStringLiteral("FilterHelpAction"));
    filterHelpAction->setShortcut(QKeySequence::HelpContents);
    connect(filterHelpAction, &QAction::triggered, this, &FilterDialog::Help);

    preferencesAction = new QAction(tr("Preferences..."), this);
    preferencesAction->setObjectName(QStringLiteral("PreferencesAction"));
    preferencesAction->setShortcut(QKeySequence(tr("Ctrl+K")));
    connect(preferencesAction, &QAction::triggered, this, &FilterDialog::ShowPreferences);

    // Shortcuts of actions work only on a visible widget; the menus that show some of them are hidden.
    addActions({actualPixelsAction, fitAction, filterHelpAction, preferencesAction});

    // Qt::WindowShortcut fires while the dialog's window is active; Qt::WidgetWithChildrenShortcut
    // needs the focus on the dialog or one of its children. The dialog owns each shortcut, and the
    // object name allows it to be found as a child.
    auto shortcut = [this](const QKeySequence& keys, Qt::ShortcutContext context, const char* name) {
        auto* s = new QShortcut(keys, this);
        s->setContext(context);
        s->setObjectName(QLatin1String(name));
        return s;
    };
    // A second key for the manual, beside the platform's help key on filterHelpAction.
    connect(shortcut(QKeySequence(QStringLiteral("Ctrl+/")), Qt::WindowShortcut, "HelpShortcut"),
            &QShortcut::activated, this, &FilterDialog::Help);
    // Undo and redo also reach the dialog from its fields (see the key filter).
    undoShortcut = shortcut(QKeySequence(tr("Ctrl+Z", "Undo")), Qt::WidgetWithChildrenShortcut, "UndoShortcut");
    connect(undoShortcut, &QShortcut::activated, this, &FilterDialog::Undo);
    redoShortcut = shortcut(QKeySequence(tr("Ctrl+Y", "Redo")), Qt::WidgetWithChildrenShortcut, "RedoShortcut");
    connect(redoShortcut, &QShortcut::activated, this, &FilterDialog::Redo);
    // The second argument of tr() is never shown. It tells translators which command the key
    // belongs to and keeps equal key texts apart.
    neutralShortcut =
        shortcut(QKeySequence(tr("Ctrl+R", "Load Neutral Settings")), Qt::WindowShortcut, "NeutralShortcut");
    connect(neutralShortcut, &QShortcut::activated, this, &FilterDialog::LoadNeutralSettings);
    lastShortcut = shortcut(QKeySequence(tr("Ctrl+L", "Load Last Settings")), Qt::WindowShortcut, "LastShortcut");
    connect(lastShortcut, &QShortcut::activated, this, &FilterDialog::LoadLastSettings);
    saveShortcut = shortcut(QKeySequence(tr("Ctrl+S", "Save Current Setting")), Qt::WindowShortcut, "SaveShortcut");
    connect(saveShortcut, &QShortcut::activated, this, &FilterDialog::Save);
}

// Needs the actions from CreateActions. The widgets made without a parent pass to the bar when
// they are added, and the bar itself is returned without one, so the caller has to place it.
// Connections to the view are left to WireViewTools.
QToolBar* FilterDialog::CreateToolBar()
{
    auto* bar = new QToolBar(tr("ToolBar"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    handToolButton = new CustomButton;
    handToolButton->setObjectName(QStringLiteral("HandToolButton"));
    handToolButton->setIcon(NormalAndActiveIcon(QStringLiteral(":/icons/hand_24_normal.png"),
                                                QStringLiteral(":/icons/hand_24_active.png")));
    handToolButton->setCheckable(true);
    // Matches the hand mode that WireViewTools sets on the view at its end.
    handToolButton->setChecked(true);
    handToolButton->setToolTip(tr("Switches to the Move tool; moves the image within the preview window."));
    // Without focus of its own, the button leaves the keyboard focus where it was when the user
    // switches tools.
    handToolButton->setFocusPolicy(Qt::NoFocus);
    // A checkable button has already toggled itself when clicked arrives, so a click on the active
    // tool has just unchecked it. The slot sets both buttons explicitly and so restores the check.
    connect(handToolButton, &QToolButton::clicked, this, &FilterDialog::setHandDrag);
    bar->addWidget(handToolButton);

    zoomToolButton = new CustomButton;
    zoomToolButton->setObjectName(QStringLiteral("ZoomToolButton"));
    zoomToolButton->setIcon(NormalAndActiveIcon(QStringLiteral(":/icons/magnifying_glass_24_normal.png"),
                                                QStringLiteral(":/icons/magnifying_glass_24_active.png")));
    zoomToolButton->setCheckable(true);
    zoomToolButton->setChecked(false);
    zoomToolButton->setToolTip(tr("Switches to the Zoom tool; zooms in or out of the preview window."));
    zoomToolButton->setFocusPolicy(Qt::NoFocus);
    connect(zoomToolButton, &QToolButton::clicked, this, &FilterDialog::setZoomTool);
    bar->addWidget(zoomToolButton);

    bar->addSeparator();
    // The same action objects also go into the preview's context menu, so one connection each
    // serves both places.
    bar->addAction(actualPixelsAction);
    bar->addAction(fitAction);

    zoomComboBox = new ComboNoWheel;
    zoomComboBox->setObjectName(QStringLiteral("ZoomComboBox"));
    zoomComboBox->setEditable(true);
    zoomLineEdit = new ZoomLineEdit;
    zoomLineEdit->setObjectName(QStringLiteral("ZoomLineEdit"));
    // Replaces the plain line edit that setEditable created; the combo box takes ownership of the
    // new one.
    zoomComboBox->setLineEdit(zoomLineEdit);
    zoomLineEdit->setAlignment(Qt::AlignRight);
    // QComboBox emits activated only for a user's choice, so changing the index from code does not
    // come back as a zoom request.
    connect(zoomComboBox, &QComboBox::activated, zoomLineEdit, &ZoomLineEdit::textModified);
    zoomComboBox->addItems({QStringLiteral("12.5%"), QStringLiteral("25%"), QStringLiteral("50%"),
                            QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("200%"),
                            QStringLiteral("400%"), QStringLiteral("800%"), QStringLiteral("1600%"),
                            QStringLiteral("3200%")});
    // Sized for the longest text the field shows, "3200.00 %", not for the shorter menu items.
    zoomComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // "3200.00 %" has nine characters: seven for the number, one space and the percent sign.
    zoomComboBox->setMinimumContentsLength(9);
    // A typed zoom level must not become a new entry in the menu.
    zoomComboBox->setInsertPolicy(QComboBox::NoInsert);
    // The limits equal the first and last menu entries, 12.5 and 3200, with at most two decimals.
    // Standard notation refuses exponents such as "1e3".
    auto* validator = new QDoubleValidator(12.5, 3200, 2, zoomComboBox);
    validator->setNotation(QDoubleValidator::StandardNotation);
    // QComboBox hands the validator to its current line edit, so this has to follow setLineEdit.
    zoomComboBox->setValidator(validator);
    zoomComboBox->setToolTip(tr("Type to set a new zoom level or choose one from the menu."));
    zoomComboBox->setStyleSheet(QStringLiteral("QWidget { font-size:11pt; }"));
    bar->addWidget(zoomComboBox);

    bar->addSeparator();

    splitModeComboBox = new ComboNoWheel;
    splitModeComboBox->setObjectName(QStringLiteral("SplitModeComboBox"));
    // The position of an entry is the split mode: 0 none, 1 horizontal, 2 vertical. SaveSettings
    // stores this index, so reordering the entries would change the meaning of settings already
    // saved.
    for (const char* icon : {":/icons/split_none_48_normal.png", ":/icons/split_horizontal_48_normal.png",
                             ":/icons/split_vertical_48_normal.png"})
        splitModeComboBox->addItem(QIcon(QLatin1String(icon)), QString());
    // Connected only after the entries exist. Adding the first one moves the index from -1 to 0,
    // which would otherwise run HandleSplitModeChange and request a redraw while the bar is still
    // being built.
    connect(splitModeComboBox, &QComboBox::currentIndexChanged, this, &FilterDialog::HandleSplitModeChange);
    splitModeComboBox->setIconSize(QSize(24, 24));
    splitModeComboBox->setFocusPolicy(Qt::NoFocus);
    splitModeComboBox->setToolTip(tr("Selects split mode for the preview"));
    bar->addWidget(splitModeComboBox);

    auto* original = new QToolButton(this);
    original->setObjectName(QStringLiteral("OriginalButton"));
    original->setText(tr("Original"));
    original->setToolTip(tr("Press to show original image"));
    // Press and release are used instead of clicked, because the original is shown only for as
    // long as the button is held.
    connect(original, &QToolButton::pressed, this, &FilterDialog::originalPressed);
    connect(original, &QToolButton::released, this, &FilterDialog::originalReleased);
    bar->addWidget(original);

    // setStyle takes no ownership and does not reach child widgets, so the dialog keeps the style
    // as a member and sets it on each combo box in turn.
    zoomComboBox->setStyle(&toolBarStyle);
    splitModeComboBox->setStyle(&toolBarStyle);
    bar->setStyleSheet(QStringLiteral("QToolBar {spacing: 1px;}"));

    bar->addSeparator();

    auto* help = new QToolButton;
    help->setFocusPolicy(Qt::NoFocus);
    help->setObjectName(QStringLiteral("toolbarHelpButton"));
    // A click opens the menu at once; the button has no action of its own.
    help->setPopupMode(QToolButton::InstantPopup);
    help->setIcon(NormalAndActiveIcon(QStringLiteral(":/icons/help_24_normal.png"),
                                      QStringLiteral(":/icons/help_24_active.png")));
    help->setToolTip(tr("Configuration and help options."));
    QMenu* menu = CreateHelpMenu();
    // Makes the button the menu's owner, which setMenu alone does not do. The window flags must be
    // passed along, since setParent without them clears them and the menu would become an embedded
    // child instead of a popup.
    menu->setParent(help, menu->windowFlags());
    help->setMenu(menu);
    // The rule selects by object name, so it has to match the name set above.
    help->setStyleSheet(QStringLiteral("QToolButton#toolbarHelpButton "
                                       "{padding-left:9px;padding-right:9px;padding-top:3px;padding-bottom:3px;}"));
    bar->addWidget(help);

    bar->setIconSize(QSize(24, 24));
    return bar;
}

// Needs filterHelpAction and preferencesAction from CreateActions. These two belong to the dialog,
// which keeps their shortcuts working while the menu is closed; the other entries are created by
// the menu and owned by it. The menu is returned without a parent, and CreateToolBar gives it one.
QMenu* FilterDialog::CreateHelpMenu()
{
    auto* menu = new QMenu(tr("Help"));
    menu->setObjectName(QStringLiteral("HelpMenu"));
    const QString product = BaseGraphicsApplication::GetProductName();
    menu->addAction(filterHelpAction);
    menu->addAction(tr("Video Tutorials..."), this, &FilterDialog::OnHelpMenuVideoTutorials);
    menu->addSeparator();
    menu->addAction(tr("Kelvora Home Page..."), this, &FilterDialog::OnHelpMenuKelvoraHomePage);
    menu->addAction(tr("%1 Home Page...").arg(product), this, &FilterDialog::OnHelpMenuProductHomePage);
    menu->addAction(tr("Kelvora Forums..."), this, &FilterDialog::OnHelpMenuOnlineForum);
    menu->addAction(tr("Support..."), this, &FilterDialog::OnHelpMenuSupportWebPage);
    menu->addAction(tr("Newsbell Messages..."), this, &FilterDialog::OnHelpMenuOpenNewsbellMessages);
    menu->addSeparator();
    menu->addAction(preferencesAction);
    menu->addAction(tr("About %1...").arg(product), this, &FilterDialog::OnHelpMenuAbout);
    return menu;
}

// Needs the actions, the tool bar and the view, and uses them without null checks. It must run
// once: a second call would double the connections, so that one Zoom In would go two steps.
void FilterDialog::WireViewTools()
{
    connect(actualPixelsAction, &QAction::triggered, previewView, &PreviewView::ZoomOneToOne);
    connect(fitAction, &QAction::triggered, previewView, &PreviewView::ZoomFit);
    connect(zoomInAction, &QAction::triggered, previewView, &PreviewView::ZoomIn);
    connect(zoomOutAction, &QAction::triggered, previewView, &PreviewView::ZoomOut);
    // Ctrl+= is added to the platform's zoom-in key so that, on keyboards where plus is Shift and
    // the equals key, zooming in works without Shift.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(QKeySequence::ZoomIn)}) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, previewView, &PreviewView::ZoomIn);
    }
    auto* out = new QShortcut(QKeySequence(QKeySequence::ZoomOut), this);
    out->setContext(Qt::WindowShortcut);
    connect(out, &QShortcut::activated, previewView, &PreviewView::ZoomOut);
    connect(zoomToolButton, &CustomButton::doubleClicked, previewView, &PreviewView::ZoomOneToOne);
    // Carries a zoom level entered in the tool bar's field to the view.
    connect(zoomLineEdit, &ZoomLineEdit::NewZoomLevel, previewView, &PreviewView::setZoomLevel);

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("PreviewContextMenu"));
    contextMenu->addActions({fitAction, actualPixelsAction, zoomInAction, zoomOutAction});
    // The view only gets a pointer; the dialog is the menu's parent and deletes it.
    previewView->contextMenu = contextMenu;

    // Brings the view into line with the hand button, which starts out checked.
    setHandDrag();
}

// The buttons are in no exclusive group, so this slot and setZoomTool keep exactly one of them
// checked. setChecked does not emit clicked, so neither slot sets off the other. The null checks
// let it run before the bar or the view exists.
void FilterDialog::setHandDrag()
{
    if (zoomToolButton) zoomToolButton->setChecked(false);
    if (handToolButton) handToolButton->setChecked(true);
    if (previewView) previewView->useHandDrag();
}

// The counterpart of setHandDrag with the states swapped; a change to one usually needs the same
// change in the other.
void FilterDialog::setZoomTool()
{
    if (zoomToolButton) zoomToolButton->setChecked(true);
    if (handToolButton) handToolButton->setChecked(false);
    if (previewView) previewView->useZoomTool();
}

// Runs on a change of the combo box, and RestoreSettings also calls it directly, because restoring
// an index that is already current emits no signal and the preview would not be told its mode.
void FilterDialog::HandleSplitModeChange()
{
    Guarded("HandleSplitModeChange", [&] {
        // Without a combo box the mode is 0. A stored index outside the list, such as 7 with three
        // entries, leaves the combo box at -1, which the next step also turns into 0.
        const int index = splitModeComboBox ? splitModeComboBox->currentIndex() : 0;
        // 1: the top half shows the unprocessed image, 2: the left half.
        const int mode = index == 1 || index == 2 ? index : 0;
        if (preview) preview->setSplitMode(mode);
        // The split mode is no filter parameter, but the redraw is requested with the same reason
        // as a parameter change.
        TriggerRedraw(RedrawParametersChanged);
    });
}

// Sets the state in the preview and in the view together. Each call has to be followed by
// originalReleased, which clears both; otherwise the unfiltered image stays on show.
void FilterDialog::originalPressed()
{
    if (preview) preview->setShowOriginal(true);
    if (previewView) previewView->originalHeld = true;
}

void FilterDialog::originalReleased()
{
    if (preview) preview->setShowOriginal(false);
    if (previewView) previewView->originalHeld = false;
}

void FilterDialog::Save() { onSaveCurrentSettings(); }

// openUrl reports only whether the desktop accepted the request, not whether the page loaded. On
// refusal the warning shows the address, so that the user can still open it by hand.
void FilterDialog::OpenWebPage(const QString& address)
{
    if (QDesktopServices::openUrl(QUrl(address))) return;
    QMessageBox::warning(this, BaseGraphicsApplication::GetProductName(), tr("Unable to open '%1'.").arg(address),
                         QMessageBox::Ok);
}

void FilterDialog::OnHelpMenuKelvoraHomePage()
{
    Guarded("OnHelpMenuKelvoraHomePage", [&] { OpenWebPage(Translated(HomePage())); });
}

void FilterDialog::OnHelpMenuVideoTutorials()
{
    // The path is appended before the translation, so a translation can replace the tutorial page
    // as a whole.
    Guarded("OnHelpMenuVideoTutorials",
            [&] { OpenWebPage(Translated(WebSite() + QStringLiteral("/silvane/silvane_tutorials.aspx"))); });
}

void FilterDialog::OnHelpMenuOnlineForum()
{
    Guarded("OnHelpMenuOnlineForum", [&] { OpenWebPage(Translated(ForumSite())); });
}

void FilterDialog::OnHelpMenuSupportWebPage()
{
    Guarded("OnHelpMenuSupportWebPage", [&] { OpenWebPage(Translated(WebSite() + QStringLiteral("/support"))); });
}

void FilterDialog::OnHelpMenuProductHomePage()
{
    // Unlike the other four web links, this address does not pass through Translated.
    Guarded("OnHelpMenuProductHomePage", [&] { OpenWebPage(BaseGraphicsApplication::ProductUrl()); });
}

// Tries the manual in the user's language first, then the plain one, and warns only when neither
// could be opened.
void FilterDialog::Help()
{
    Guarded("Help", [&] {
        // The suffix goes in before the last four characters, so the name must end in a dot and
        // three letters. The language is the first two letters of the locale name, "de" from
        // "de_DE". An English locale likewise looks for "_en" first and falls back to the plain
        // name if there is no such file.
        const QString manual = BaseGraphicsApplication::GetPDFManualFileName();
        // "Silvane 3 Manual.pdf" becomes "Silvane 3 Manual_de.pdf" on a German system.
        const QString localised = manual.left(manual.size() - 4) +
                                  QStringLiteral("_%1").arg(QLocale().name().left(2)) + manual.right(4);
        const QString folder = BaseGraphicsApplication::AppDataFolder() + QLatin1Char('/');
        // The existence check comes first so that a missing file is never handed to the desktop.
        // fromLocalFile builds a proper file URL from the path, including the spaces in the
        // manual's name.
        auto open = [](const QString& path) {
            return QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        };
        if (open(folder + localised)) return;
        if (open(folder + manual)) return;
        // Names the plain manual, not the localised one, whose absence is normal.
        QMessageBox::warning(this, BaseGraphicsApplication::GetProductName(),
                             tr("Unable to open '%1'.").arg(folder + manual), QMessageBox::Ok);
    });
}
