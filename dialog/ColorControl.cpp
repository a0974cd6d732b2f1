/*
 * Lets the user choose one colour parameter from the host's picker, a menu of fixed and recent
 * colours, or a pixel on the screen, and also holds a separate eyedropper button that reports a
 * level with its colour. The choices in ColorControl end in ValueChanged followed by AddUndoStep,
 * with the colour passed on as text. Controls share one ColorHistory, loaded by the first and
 * saved when the last is destroyed. Both eyedroppers work through an event filter on the whole
 * application and an override cursor, which must be installed and removed in pairs.
 */
#include "dialog/ColorControl.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QToolButton>

#include "dialog/ControlResources.h"
#include "foundation/KvAssert.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "platform/screen/ScreenColor.h"

namespace {

const QString historyGroup = QStringLiteral("ColorHistory");

// Reads four entries whatever the space, so callers must supply an array of that length.
KvColor ColorOf(ColorSpace space, const short* components)
{
    KvColor color;
    color.SetSpace(space);
    for (int i = 0; i < 4; ++i) color.SetComponent(i, components[i]);
    return color;
}

// The member pointer lets one function serve both the foreground and the background getter.
// Without a filter or host the result is a default colour.
KvColor ColorFromHost(void (IHostAdapter::*read)(ColorSpace&, short*))
{
    if (!pGenFilter || !pGenFilter->host) return KvColor();
    ColorSpace space = COLOR_SPACE_RGB;
    short components[4] = {0, 0, 0, 0};
    (pGenFilter->host->*read)(space, components);
    return ColorOf(space, components);
}

KvColor FromRgb(QRgb rgb)
{
    KvColor color;
    color.SetRGB(static_cast<unsigned char>(qRed(rgb)), static_cast<unsigned char>(qGreen(rgb)),
                 static_cast<unsigned char>(qBlue(rgb)));
    return color;
}

// The hot spot (0, 15) is the bottom left corner of a picture 16 pixels high.
QCursor EyedropperCursor(const QString& picture) { return QCursor(QPixmap(picture), 0, 15); }

}  // namespace

// ---- ColorHistory

ColorHistory::ColorHistory() : colors(Size)
{
    QSettings settings;
    settings.beginGroup(historyGroup);
    for (int i = 0; i < Size; ++i) colors[i].SetComponentsFromText(settings.value(QString::number(i)).toString());
}

// Writes each slot under its index, the same keys the constructor reads, so the order survives
// with the newest at 0.
ColorHistory::~ColorHistory()
{
    QSettings settings;
    settings.beginGroup(historyGroup);
    for (int i = 0; i < Size; ++i) settings.setValue(QString::number(i), colors[i].GetComponentsAsText());
}

void ColorHistory::AddColorToHistory(const KvColor& color)
{
    // Runs from the end down so that each colour is copied before its slot is overwritten; the
    // oldest drops out. Equal colours are not merged, so picking one twice fills two slots.
    for (int i = Size - 1; i > 0; --i) colors[i] = colors[i - 1];
    colors[0] = color;
}

KvColor ColorHistory::GetRecentColor(int n) const { return n >= 0 && n < Size ? colors[n] : KvColor(); }

// ---- ColorControlSwatch

ColorControlSwatch::ColorControlSwatch(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("colorSwatch"));
    setFixedSize(32, 24);
}

// Repaints without a signal; whoever calls this reports the change if it needs reporting.
void ColorControlSwatch::SetColor(const KvColor& c)
{
    color = c;
    update();
}

void ColorControlSwatch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) pressed = true;
    QWidget::mousePressEvent(event);
}

void ColorControlSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = pressed;
    pressed = false;
    // The picking flag keeps a release that arrives while PickColor is still running from opening
    // a second picker.
    if (event->button() == Qt::LeftButton && wasPressed && !picking && pGenFilter && pGenFilter->host) {
        picking = true;
        // The current colour goes in through these locals and the chosen one comes back in them.
        // The swatch takes it over only on result 0, so any other result leaves the colour as it
        // was.
        ColorSpace space = color.Space();
        short components[4];
        for (int i = 0; i < 4; ++i) components[i] = color.Component(i);
        const int result = pGenFilter->host->PickColor(space, components);
        picking = false;
        if (result == 0) {
            color = ColorOf(space, components);
            emit ColorPicked(color);
            update();
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void ColorControlSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(isEnabled() ? Qt::black : Qt::lightGray);
    // A one pixel pen draws the right and bottom edges just outside the rectangle's size, hence
    // the -1: the 32 x 24 widget gets a frame that ends at its last pixel. The fill below starts
    // at 2 and leaves a gap of one pixel.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (isEnabled()) painter.fillRect(rect().adjusted(2, 2, -2, -2), color.ToQColor());
}

// ---- ColorControl

boost::shared_ptr<ColorHistory> ColorControl::history;
// Counts the living controls, so that the last destructor knows when to release the shared
// history.
int ColorControl::RefCounter = 0;

ColorControl::ColorControl(int key, const QString& labelText, const QString& toolTip, bool offerEyedropper)
    : ParameterControl(key), eyedropperOffered(offerEyedropper)
{
    // Comes first because the icons below are loaded from resource paths.
    InitControlResources();
    ++RefCounter;
    if (!history) history.reset(new ColorHistory);
    // Must run before the menu is built, since the menu icons are painted from these colours.
    InitColors();

    setToolTip(toolTip);
    label = new QLabel(labelText, this);
    swatch = new ColorControlSwatch(this);
    connect(swatch, &ColorControlSwatch::ColorPicked, this, &ColorControl::SwatchColorPicked);

    menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("colorMenu"));
    if (eyedropperOffered) {
        QAction* a = menu->addAction(QIcon(QStringLiteral(":/icons/eyedropper_16_normal.png")), tr("Eyedropper"));
        a->setObjectName(QStringLiteral("eyedropper"));
        connect(a, &QAction::triggered, this, &ColorControl::EyedropperSelected);
    }
    menu->addSeparator();
    // Ties each fixed entry to its colour, object name, text and slot. The pointers refer to
    // members of this control, so they stay valid for the loop that reads them.
    struct Fixed {
        const KvColor* color;
        const char* name;
        QString text;
        void (ColorControl::*slot)();
    };
    const Fixed fixed[4] = {{&foreground, "foreground", tr("Foreground Color"), &ColorControl::ForegroundSelected},
                            {&background, "background", tr("Background Color"), &ColorControl::BackgroundSelected},
                            {&black, "black", tr("Black"), &ColorControl::BlackSelected},
                            {&white, "white", tr("White"), &ColorControl::WhiteSelected}};
    for (int i = 0; i < 4; ++i) {
        QAction* a = menu->addAction(QIcon(MenuColorImage(*fixed[i].color)), fixed[i].text);
        a->setObjectName(QString::fromLatin1(fixed[i].name));
        connect(a, &QAction::triggered, this, fixed[i].slot);
        // Puts a separator after entries 1 and 3, that is after each pair.
        if (i % 2 == 1) menu->addSeparator();
    }
    for (int i = 0; i < ColorHistory::Size; ++i) {
        QAction* a = menu->addAction(tr("History %1").arg(i));
        a->setObjectName(QStringLiteral("history%1").arg(i));
        // The index travels with the action; ColorHistorySelected reads it back to find the
        // colour.
        a->setData(i);
        connect(a, &QAction::triggered, this, &ColorControl::ColorHistorySelected);
        historyActions.push_back(a);
    }
    RenewHistoryIcons();

    menuButton = new QToolButton(this);
    menuButton->setObjectName(QStringLiteral("colorControlButton"));
    menuButton->setIcon(QIcon(QStringLiteral(":/icons/color_picker_menu_16_normal.png")));
    menuButton->setMenu(menu);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral(
        "QToolButton#colorControlButton {padding-left:9px;padding-right:11px;padding-top:3px;padding-bottom:3px;}"));

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(swatch);
    layout->addWidget(menuButton);
    layout->setAlignment(Qt::AlignLeft);

    // The control listens to its own signal, so a colour picked from the screen is applied through
    // Choose while the signal is being emitted.
    connect(this, &ColorControl::colorSelected, this, &ColorControl::EyeDropperColorSelected);
}

ColorControl::~ColorControl()
{
    // Qt drops a destroyed object's event filter by itself, but the override cursor would stay on
    // the whole application.
    if (eyedropperActive) EndEyedropper();
    // The last control gives the history back, which saves it.
    if (--RefCounter == 0) history.reset();
}

QVector<int> ColorControl::GetKeys() const { return {key}; }

KvColor ColorControl::GetSelectedColor() const { return swatch->Color(); }

// The host's colours are read when the control is constructed, so its menu keeps offering those
// even if the host's selection changes later.
void ColorControl::InitColors()
{
    white.SetRGB(255, 255, 255);
    black.SetRGB(0, 0, 0);
    foreground = ColorFromHost(&IHostAdapter::GetForegroundColor);
    background = ColorFromHost(&IHostAdapter::GetBackgroundColor);
}

// Paints three nested squares: a black edge, a white ring and a 12 x 12 field of the colour, so
// that even black or white stands out from its border.
QPixmap ColorControl::MenuColorImage(const KvColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    painter.fillRect(1, 1, 14, 14, Qt::white);
    painter.fillRect(2, 2, 12, 12, color.ToQColor());
    return pixmap;
}

void ColorControl::RenewHistoryIcons()
{
    for (int i = 0; i < historyActions.size(); ++i)
        historyActions[i]->setIcon(QIcon(MenuColorImage(history->GetRecentColor(i))));
}

// Only the swatch changes and no signal goes out, so a pushed value does not come back as an edit.
void ColorControl::SetValueWithKey(int k, QVariant value)
{
    if (k != key) return;
    KvColor color;
    color.SetComponentsFromText(value.toString());
    swatch->SetColor(color);
}

// The value is reported before the undo step, so that the step is recorded with the new colour in
// place. The history is left alone here; callers that pick a new colour add it themselves.
void ColorControl::Choose(const KvColor& color)
{
    swatch->SetColor(color);
    emit ValueChanged(key, QVariant(color.GetComponentsAsText()));
    emit AddUndoStep();
}

void ColorControl::ForegroundSelected() { Choose(foreground); }
void ColorControl::BackgroundSelected() { Choose(background); }
void ColorControl::WhiteSelected() { Choose(white); }
void ColorControl::BlackSelected() { Choose(black); }

void ColorControl::ColorHistorySelected()
{
    // sender() is set only while a signal is calling this slot, so a direct call finds no action
    // and returns.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    Choose(history->GetRecentColor(action->data().toInt()));
}

// The swatch has already taken the colour, so it is only reported and remembered here.
void ColorControl::SwatchColorPicked(const KvColor& color)
{
    emit ValueChanged(key, QVariant(color.GetComponentsAsText()));
    emit AddUndoStep();
    history->AddColorToHistory(color);
    RenewHistoryIcons();
}

void ColorControl::EyedropperSelected()
{
    // A second start would push another override cursor, while EndEyedropper restores just one.
    if (eyedropperActive) return;
    eyedropperActive = true;
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(EyedropperCursor(QStringLiteral(":/icons/eyedropper_16_normal.png")));
    // Moves with no button held reach only a widget that tracks the mouse; the grab brings them from anywhere.
    if (swatch->isVisible()) {
        swatch->setMouseTracking(true);
        swatch->grabMouse();
    }
}

void ColorControl::EndEyedropper()
{
    qApp->removeEventFilter(this);
    eyedropperActive = false;
    // A swatch that was hidden at the start never took the grab, so ownership is checked before
    // releasing it.
    if (QWidget::mouseGrabber() == swatch) swatch->releaseMouse();
    swatch->setMouseTracking(false);
    QApplication::restoreOverrideCursor();
}

void ColorControl::EyeDropperColorSelected(QRgb rgb) { Choose(FromRgb(rgb)); }

bool ColorControl::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees events of the whole application, so outside a pick everything passes on
    // unchanged.
    if (!eyedropperActive) return ParameterControl::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Swallowed so that the click used for picking does not also press the widget under the
        // cursor.
        return true;
    case QEvent::MouseMove:
        // Previews the colour under the cursor in the swatch only; the parameter is not reported
        // until the button is released.
        swatch->SetColor(FromRgb(ScreenColor::UnderCursor()));
        return true;
    case QEvent::MouseButtonRelease: {
        // Ends the mode first, so that whatever the signal sets off runs with normal event
        // handling and the normal cursor.
        EndEyedropper();
        const QRgb rgb = ScreenColor::UnderCursor();
        emit colorSelected(rgb);
        // Added here because Choose, reached through the signal, does not touch the history.
        history->AddColorToHistory(FromRgb(rgb));
        RenewHistoryIcons();
        return true;
    }
    default:
        return ParameterControl::eventFilter(watched, event);
    }
}

// ---- ColorPickButton

ColorPickButton::ColorPickButton(int pickLevel, QWidget* parent) : QToolButton(parent), level(pickLevel)
{
    InitControlResources();
    connect(this, &QToolButton::clicked, this, &ColorPickButton::GetColor);
}

ColorPickButton::~ColorPickButton()
{
    // Without this the override cursor would outlive the button.
    if (picking) Stop();
}

void ColorPickButton::GetColor()
{
    if (picking) return;
    // Paired with ChangeShowOriginal(false), which the filter emits on release.
    emit ChangeShowOriginal(true);
    Kv_WriteToConsole(QStringLiteral("GetColor \n"));
    picking = true;
    qApp->installEventFilter(this);
    // The sign of the level chooses the picture: negative black, zero gray, positive white.
    const QString picture = level < 0    ? QStringLiteral(":/icons/eyedropper_black_16_normal.png")
                            : level == 0 ? QStringLiteral(":/icons/eyedropper_gray_16_normal.png")
                                         : QStringLiteral(":/icons/eyedropper_white_16_normal.png");
    QApplication::setOverrideCursor(EyedropperCursor(picture));
}

// Undoes GetColor's filter, flag and cursor, and must run once per started pick, because each call
// restores one cursor.
void ColorPickButton::Stop()
{
    qApp->removeEventFilter(this);
    picking = false;
    QApplication::restoreOverrideCursor();
}

bool ColorPickButton::eventFilter(QObject* watched, QEvent* event)
{
    if (!picking) return QToolButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // Moves are swallowed as well, so the widgets below do not react; unlike ColorControl,
        // nothing is previewed.
        return true;
    case QEvent::MouseButtonRelease: {
        Stop();
        emit ChangeShowOriginal(false);
        // Only a release over the preview's viewport picks a colour.
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        // widgetAt finds the viewport, which is a child of the graphics view, so the parent is
        // what gets tested. A release elsewhere, or over no widget of this application, ends the
        // pick without a colour.
        if (under && qobject_cast<QGraphicsView*>(under->parentWidget()))
            emit colorSelected(level, ScreenColor::UnderCursor());
        return true;
    }
    default:
        return QToolButton::eventFilter(watched, event);
    }
}
