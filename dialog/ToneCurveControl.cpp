/*
 * Builds the tone curve editor and keeps its curve, canvas, sliders, fields and outgoing parameter
 * values in step. An edit on the canvas, a slider or a point picker changes the shared `curve`,
 * which is then flattened to text and sent with ValueChanged under its channel's key. Values from
 * outside take the opposite path: SetValueWithKey parses the text and rebuilds that one channel.
 * The current `channel` decides which entry of the curve's per-channel arrays the sliders show and
 * change. Undo steps are signalled apart from the values, so a change that sends all four curves
 * still counts as one step.
 */
#include "dialog/ToneCurveControl.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cmath>

#include "dialog/ColorControl.h"
#include "dialog/ComboNoWheel.h"
#include "dialog/CurveCanvas.h"
#include "dialog/FileChooser.h"
#include "dialog/SliderControl.h"
#include "dialog/SpinBoxes.h"
#include "dialog/ToneCurveFile.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/Filter.h"
#include "framework/GeneralFilter.h"

namespace {

using CurveChannel = ToneCurve::enChannel;

// The values also index `sliders` and the arrays of amounts in UpdateSlidersFromValues and
// sliderChanged, so those arrays must keep this order.
enum LocalKey { kContrast = 0, kShadow = 1, kMidtone = 2, kHighlight = 3 };

const QString extension = QStringLiteral(".f1c");

}  // namespace

// The base class draws the item first, then the shortcut goes on top of it, flush right with a gap
// of 2 pixels. Row 0 gets the U+2325 sign followed by " 2", row 3 the same sign followed by " 5".
void ChannelItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QItemDelegate::paint(painter, option, index);
    // QT_TR_NOOP only marks the texts for translation; tr() looks them up at each paint.
    static const char* const suffixes[4] = {QT_TR_NOOP(" 2"), QT_TR_NOOP(" 3"), QT_TR_NOOP(" 4"), QT_TR_NOOP(" 5")};
    if (index.row() < 0 || index.row() > 3) return;
    const QString text = QString(QChar(0x2325)) + tr(suffixes[index.row()]);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(option.rect.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    painter->restore();
}

// The position in `keys` is the channel number: SetValueWithKey finds the channel with indexOf,
// and the senders find the key with keys[c]. The parent argument is not used.
ToneCurveControl::ToneCurveControl(QWidget*)
    : ParameterControl(KvKey("CErg")), keys{KvKey("CErg"), KvKey("CEre"), KvKey("CEgr"), KvKey("CEbl")}
{
    setObjectName(QStringLiteral("toneCurveControl"));
    // Filter id 0 selects the single Gray channel; without a filter the control offers the colour
    // channels.
    grayMode = pGenFilter && pGenFilter->filter && pGenFilter->filter->filterId == 0;
    curve.Reset(ToneCurve::CHANNEL_ALL);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // Channel row.
    auto* channelRow = new QHBoxLayout;
    auto* channelLabel = new QLabel(tr("Channel:"), this);
    channelLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    channelBox = new ComboNoWheel(this);
    channelBox->setObjectName(QStringLiteral("curveChannel"));
    channelBox->setMinimumWidth(90);
    const QString channelTip = tr("Channel the tone controls will affect");
    channelLabel->setToolTip(channelTip);
    channelBox->setToolTip(channelTip);
    if (grayMode) {
        channelBox->addItem(tr("Gray"));
    } else {
        channelBox->setItemDelegate(new ChannelItemDelegate(channelBox));
        channelBox->addItems({tr("RGB"), tr("Red"), tr("Green"), tr("Blue")});
    }
    channelRow->addStretch();
    channelRow->addWidget(channelLabel);
    channelRow->addWidget(channelBox);
    channelRow->addStretch();
    layout->addLayout(channelRow);
    // Connected only after the items are in: adding the first item to an empty box changes its
    // current index, and currentChannelChanged would then use the canvas and the sliders before
    // they exist.
    connect(channelBox, &QComboBox::currentIndexChanged, this, &ToneCurveControl::currentChannelChanged);

    // Curve block: the output bar left of the canvas, the input bar below it, the fields below that.
    auto* block = new QGridLayout;
    outputBar = new CanvasBar(this);
    outputBar->setObjectName(QStringLiteral("outputBar"));
    outputBar->setMinimumSize(15, 260);
    outputBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    outputBar->setToolTip(tr("Displays the output brightness range; click to flip the orientation"));
    inputBar = new CanvasBar(this);
    inputBar->setObjectName(QStringLiteral("inputBar"));
    inputBar->setMinimumSize(260, 15);
    inputBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    inputBar->setToolTip(tr("Displays the input brightness range; click to flip the orientation"));
    // The canvas works on the control's own curve, so sendNewCurve can flatten `curve` directly
    // when curveChanged arrives.
    canvas = new CurveCanvas(&curve, this);
    canvas->SetGrayMode(grayMode);
    block->addWidget(outputBar, 0, 0, Qt::AlignRight);
    block->addWidget(canvas, 0, 1);
    block->addWidget(inputBar, 1, 1);
    for (CanvasBar* bar : {outputBar, inputBar}) {
        connect(bar, &CanvasBar::clicked, this, [this] {
            outputBar->update();
            inputBar->update();
            canvas->update();
        });
    }

    auto* fields = new QGridLayout;
    auto* inputLabel = new QLabel(tr("Input:"), this);
    auto* outputLabel = new QLabel(tr("Output:"), this);
    const QString inputTip = tr("The input value for the selected control point on the curve");
    const QString outputTip = tr("The output value for the selected control point on the curve");
    inputLabel->setToolTip(inputTip);
    outputLabel->setToolTip(outputTip);
    inputField = new DoubleSpinBox(this);
    inputField->setObjectName(QStringLiteral("curveInput"));
    outputField = new DoubleSpinBox(this);
    outputField->setObjectName(QStringLiteral("curveOutput"));
    inputField->setToolTip(inputTip);
    outputField->setToolTip(outputTip);
    for (DoubleSpinBox* field : {inputField, outputField}) {
        field->setFocusPolicy(Qt::StrongFocus);
        // Usable values are 0 to 100. The minimum lies below them because Qt shows the special
        // text only at the minimum, so this -1 and the -1 written for "no point" must stay the
        // same.
        field->setRange(-1, 100);
        // Shown at -1: a field that looks empty means no point is selected.
        field->setSpecialValueText(QStringLiteral("   "));
        connect(field, &QAbstractSpinBox::editingFinished, this, &ToneCurveControl::SendUndoStep);
    }
    // valueChanged also fires when code sets a different value, so what OnmouseMoved and
    // UpdateSlidersFromValues write into the fields reaches the canvas too, -1 included.
    connect(inputField, &QDoubleSpinBox::valueChanged, canvas, &CurveCanvas::changeInput);
    connect(outputField, &QDoubleSpinBox::valueChanged, canvas, &CurveCanvas::changeOutput);
    fields->addWidget(inputLabel, 0, 0);
    fields->addWidget(outputLabel, 1, 0);
    fields->addWidget(inputField, 0, 1);
    fields->addWidget(outputField, 1, 1);
    fields->setColumnMinimumWidth(2, 40);
    deleteButton = new QPushButton(tr("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("deletePoint"));
    deleteButton->setToolTip(tr("Deletes the currently selected control point on the curve"));
    deleteButton->setEnabled(false);
    connect(canvas, &CurveCanvas::selectionChanged, deleteButton, &QPushButton::setEnabled);
    connect(deleteButton, &QPushButton::clicked, canvas, &CurveCanvas::deleteSelectedPoint);
    fields->addWidget(deleteButton, 0, 3);
    auto* pickerRow = new QHBoxLayout;
    struct Picker {
        int level;
        const char* icon;
        const char* name;
        QString tip;
    };
    // The levels -1, 0 and 1 come back in setColor, and PointPicker finds a picker at level + 1,
    // so the order black, gray, white must stay.
    const Picker pickerSpecs[3] = {
        {-1, ":/icons/eyedropper_black_16_normal.png", "blackPoint",
         tr("Click to select a point in the preview window that will become pure black")},
        {0, ":/icons/eyedropper_gray_16_normal.png", "grayPoint",
         tr("Click to select a point in the preview window that will become neutral gray")},
        {1, ":/icons/eyedropper_white_16_normal.png", "whitePoint",
         tr("Click to select a point in the preview window that will become pure white")}};
    for (int i = 0; i < 3; ++i) {
        auto* picker = new ColorPickButton(pickerSpecs[i].level, this);
        picker->setObjectName(QString::fromLatin1(pickerSpecs[i].name));
        picker->setIcon(QIcon(QString::fromLatin1(pickerSpecs[i].icon)));
        picker->setToolTip(pickerSpecs[i].tip);
        connect(picker, &ColorPickButton::colorSelected, this, &ToneCurveControl::setColor);
        connect(picker, &ColorPickButton::ChangeShowOriginal, this, &ToneCurveControl::onChangeShowOriginal);
        pickerRow->addWidget(picker);
        pickers[i] = picker;
    }
    // Index 1 is the gray point picker. SetGrayPoint works from the three colour levels and,
    // unlike the black and white points, takes no gray level.
    if (grayMode) pickers[1]->setEnabled(false);
    fields->addLayout(pickerRow, 1, 3);
    block->addLayout(fields, 2, 1);
    layout->addLayout(block);
    // Has an effect only once the block has been added to the layout.
    layout->setAlignment(block, Qt::AlignHCenter);

    // Adjuster sliders; their local keys never reach the dialog.
    struct Adjuster {
        int localKey;
        const char* name;
        QString label;
        QString tip;
    };
    const Adjuster adjusters[4] = {
        {kContrast, "contrast", tr("Contrast"),
         tr("Increases or decreases the contrast of the image at the expense of detail in highlights and shadows")},
        {kShadow, "shadows", tr("Shadows"), tr("Brightens or darkens only the shadows")},
        {kMidtone, "midtones", tr("Midtones (Brightness)"), tr("Brightens or darkens strongest in the midtones")},
        {kHighlight, "highlights", tr("Highlights"), tr("Brightens or darkens only the highlights")}};
    for (const Adjuster& a : adjusters) {
        // Made without a parent; addWidget gives it to this control, on which the layout is
        // installed.
        auto* slider = new IntSliderControl(a.localKey, a.label, a.tip, -100, 100);
        slider->setObjectName(QString::fromLatin1(a.name));
        layout->addWidget(slider);
        connect(slider, &ParameterControl::ValueChanged, this, &ToneCurveControl::sliderChanged);
        connect(slider, &SliderControl::AddUndoStep, this, &ToneCurveControl::SendUndoStep);
        sliders[a.localKey] = slider;
    }

    // Buttons.
    auto* buttons = new QHBoxLayout;
    struct Button {
        const char* name;
        QString text;
        QString tip;
        void (ToneCurveControl::*slot)();
    };
    const Button buttonSpecs[3] = {
        {"loadCurve", tr("Load"), tr("Load previously saved tone settings from a file"), &ToneCurveControl::Load},
        {"saveCurve", tr("Save"), tr("Save the current tone settings to a file"), &ToneCurveControl::Save},
        {"resetCurve", tr("Reset"), tr("Resets all the tone controls to their default position"),
         &ToneCurveControl::Reset}};
    for (const Button& b : buttonSpecs) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setToolTip(b.tip);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, b.slot);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    connect(canvas, &CurveCanvas::curveChanged, this, &ToneCurveControl::sendNewCurve);
    connect(canvas, &CurveCanvas::AddUndoStep, this, &ToneCurveControl::SendUndoStep);
    connect(canvas, &CurveCanvas::mouseMoved, this, &ToneCurveControl::OnmouseMoved);
    // Comes last because it writes to all four sliders and both fields.
    UpdateSlidersFromValues();
}

QVector<int> ToneCurveControl::GetKeys() const { return keys; }

// Sends the current channel only, for edits on the canvas and from sliderChanged. The sliders and
// fields are refreshed afterwards because a canvas edit can also change the selection.
void ToneCurveControl::sendNewCurve()
{
    const FlattenedToneCurve flat = curve.Flatten();
    emit ValueChanged(keys[channel], QVariant(flat.GetCurveDataAsText(channel)));
    UpdateSlidersFromValues();
}

// For changes that can touch several channels at once. It sends no undo step; callers emit one
// after all four values have gone out.
void ToneCurveControl::SendAllCurves()
{
    const FlattenedToneCurve flat = curve.Flatten();
    for (int c = 0; c < ToneCurve::Channels; ++c) emit ValueChanged(keys[c], QVariant(flat.GetCurveDataAsText(c)));
}

// The curve holds the amounts as fractions and the sliders show whole percents, cut towards zero:
// 0.257 shows as 25 and -0.257 as -25.
void ToneCurveControl::UpdateSlidersFromValues()
{
    const float amounts[4] = {curve.contrast[channel], curve.shadow[channel], curve.midtone[channel],
                              curve.highlight[channel]};
    for (int k = 0; k < 4; ++k) sliders[k]->SetValueWithKey(k, static_cast<int>(std::trunc(amounts[k] * 100.0f)));
    // A negative selectedX means that the channel has no selected point, so both fields go blank
    // and take no input. With a point selected they are left alone, as OnmouseMoved fills them.
    if (curve.selectedX[channel] < 0.0f) {
        inputField->setValue(-1);
        outputField->setValue(-1);
        inputField->setEnabled(false);
        outputField->setEnabled(false);
    }
}

// Turns a slider's percent into the curve's fraction, so -35 is stored as -0.35 for the current
// channel. The undo step is not sent here, since the slider's own AddUndoStep is connected to
// SendUndoStep.
void ToneCurveControl::sliderChanged(int localKey, QVariant value)
{
    const float d = static_cast<float>(value.toInt()) / 100.0f;
    float* amounts[4] = {curve.contrast, curve.shadow, curve.midtone, curve.highlight};
    if (localKey < 0 || localKey > 3) return;
    amounts[localKey][channel] = d;
    // Must come before the repaint and sendNewCurve, so that both work from the curve with the new
    // amount applied.
    curve.UpdateBends(static_cast<CurveChannel>(channel));
    canvas->update();
    sendNewCurve();
}

// The index is -1 when the box has no current item. `channel` is set before the sliders are
// refreshed because they read their amounts through it. Switching channels is no edit, so no curve
// is sent.
void ToneCurveControl::currentChannelChanged(int index)
{
    if (index < 0) return;
    channel = index;
    canvas->SetChannel(index);
    canvas->update();
    UpdateSlidersFromValues();
}

// In gray mode the box holds one item, so the red, green and blue slots do nothing. A changed
// index runs currentChannelChanged through the box's signal, which updates the canvas and sliders.
void ToneCurveControl::SelectChannel(int c)
{
    if (c >= channelBox->count()) return;
    channelBox->setCurrentIndex(c);
    channel = c;
}

void ToneCurveControl::setRGBChannel() { SelectChannel(0); }
void ToneCurveControl::setRedChannel() { SelectChannel(1); }
void ToneCurveControl::setGreenChannel() { SelectChannel(2); }
void ToneCurveControl::setBlueChannel() { SelectChannel(3); }

// The canvas reports positions as fractions and the fields show percents: x = 0.25 appears as 25.
// Without a selected point both fields get -1 and look empty.
void ToneCurveControl::OnmouseMoved(float x, float y, bool selected, bool readOnly)
{
    // Not blocked: with a point selected the point takes the values the fields show.
    inputField->setValue(selected ? 100.0 * x : -1.0);
    outputField->setValue(selected ? 100.0 * y : -1.0);
    inputField->setEnabled(!readOnly);
    outputField->setEnabled(!readOnly);
}

// Takes a channel's curve text from outside; keys other than the four are ignored. The text is
// parsed into a temporary first, so the curve is touched only after the parse succeeds. The
// sliders are refreshed only if the channel is the one shown.
void ToneCurveControl::SetValueWithKey(int key_, QVariant value)
{
    const int c = keys.indexOf(key_);
    if (c < 0) return;
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    // A text the curve reader does not take leaves the channel as it is.
    if (!ToneCurveFile::ReadChannel(c, value.toString(), flat)) return;
    curve.Reset(static_cast<CurveChannel>(c));
    curve.Unflatten(flat, static_cast<CurveChannel>(c));
    canvas->update();
    if (c == channel) UpdateSlidersFromValues();
}

void ToneCurveControl::SendUndoStep() { emit AddUndoStep(); }

// Level 0 sets the gray point, 1 the white point and any other value, such as the black picker's
// -1, the black point. All four curves are sent, since a picked colour can affect more than the
// channel shown.
void ToneCurveControl::setColor(int level, QRgb rgb)
{
    const int levels[3] = {qRed(rgb), qGreen(rgb), qBlue(rgb)};
    KvColor color;
    color.SetRGB(static_cast<unsigned char>(levels[0]), static_cast<unsigned char>(levels[1]),
                 static_cast<unsigned char>(levels[2]));
    // Stays 0 outside gray mode; `grayMode` is passed along with it to tell the two cases apart.
    unsigned char gray[4] = {0, 0, 0, 0};
    if (grayMode) color.Convert(COLOR_SPACE_GRAY, gray);
    if (level == 0)
        curve.SetGrayPoint(levels);
    else if (level == 1)
        curve.SetWhitePoint(levels, gray[0], grayMode);
    else
        curve.SetBlackPoint(levels, gray[0], grayMode);
    SendAllCurves();
    canvas->update();
    emit AddUndoStep();
}

void ToneCurveControl::onChangeShowOriginal(bool showOriginal) { emit ChangeShowOriginal(showOriginal); }

void ToneCurveControl::Reset()
{
    curve.Reset(ToneCurve::CHANNEL_ALL);
    SendAllCurves();
    canvas->update();
    UpdateSlidersFromValues();
    emit AddUndoStep();
}

void ToneCurveControl::ShowError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, BaseGraphicsApplication::GetProductName(), text, QMessageBox::Ok, this);
    box.exec();
}

void ToneCurveControl::Save()
{
    const QString document = ToneCurveFile::Write(curve.Flatten());
    QString name = FileChooser::GetSaveFileName(nullptr, tr("Save As"), QStringLiteral("curve.f1c"),
                                                tr("Curve ") + QStringLiteral("(*.f1c)"));
    if (name.isEmpty()) return;
    // The comparison is case-sensitive: "a" becomes "a.f1c", and "a.F1C" becomes "a.F1C.f1c".
    if (!name.endsWith(extension, Qt::CaseSensitive)) name += extension;
    // Written beside the old file and renamed over it: a failed write leaves the old curve file as it was.
    QSaveFile file(name);
    // The steps run in order and stop at the first failure. Only commit() replaces the target;
    // without it QSaveFile discards what was written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(document.toUtf8()) < 0 || !file.commit()) {
        ShowError(tr("The file could not be written"));
    }
}

// The file is parsed completely before `curve` is reset, so cancelling or an unreadable file
// leaves the curve, the sliders and the sent values as they were.
void ToneCurveControl::Load()
{
    const QString name =
        FileChooser::GetOpenFileName(nullptr, tr("Open"), QString(), tr("Curve ") + QStringLiteral("(*.f1c)"));
    if (name.isEmpty()) return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ShowError(tr("The file could not be opened"));
        return;
    }
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    // Also false for well-formed XML that is no complete curve file, for example one with a
    // channel missing, so the message covers that case too.
    if (!ToneCurveFile::Read(file.readAll(), flat)) {
        ShowError(tr("Error while parsing XML"));
        return;
    }
    curve.Reset(ToneCurve::CHANNEL_ALL);
    curve.Unflatten(flat, ToneCurve::CHANNEL_ALL);
    canvas->update();
    UpdateSlidersFromValues();
    SendAllCurves();
    emit AddUndoStep();
}
