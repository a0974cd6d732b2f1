/*
 * Couples a slider and a numeric field so that either one moves the other while a change is
 * reported once. The base class lays out the widgets and turns the end of an edit into
 * AddUndoStep; the subclasses create the field, pass it to AddSpinBox and connect the value
 * signals. Each handler blocks the signals of the widget it updates, since that widget would
 * otherwise call back and report again. Text still being typed goes through partialChange, which
 * moves the slider without a report.
 */
#include "dialog/SliderControl.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

#include "dialog/CustomSlider.h"
#include "dialog/SpinBoxes.h"

SliderControl::SliderControl(int key_, const QString& labelText, const QString& toolTip) : ParameterControl(key_)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    setToolTip(toolTip);

    label = new QLabel(labelText);
    label->setObjectName(QStringLiteral("Label"));
    slider = new CustomSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("Slider"));
    slider->setFocusPolicy(Qt::NoFocus);

    verticalLayout = new QVBoxLayout;
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(1);
    verticalLayout->addWidget(label);
    verticalLayout->addWidget(slider);

    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setContentsMargins(0, 0, 2, 0);
    horizontalLayout->setSpacing(1);
    horizontalLayout->addLayout(verticalLayout);
    horizontalLayout->addSpacing(5);

    connect(slider, &CustomSlider::AddUndoStep, this, &SliderControl::EmitUndoStep);
}

QVector<int> SliderControl::GetKeys() const { return QVector<int>{key}; }

void SliderControl::OnSliderValueChanged(int position) { emit ValueChanged(key, position); }

void SliderControl::EmitUndoStep() { emit AddUndoStep(); }

void SliderControl::AddSpinBox(QAbstractSpinBox* box)
{
    spinBox = box;
    box->setObjectName(QStringLiteral("SpinBox"));
    box->setFocusPolicy(Qt::StrongFocus);
    // Without tracking, valueChanged waits until the number is committed: typing 125 reports 125,
    // without 1 and 12 before it.
    box->setKeyboardTracking(false);
    horizontalLayout->addWidget(box, 0);
    connect(box, &QAbstractSpinBox::editingFinished, this, &SliderControl::EmitUndoStep);
}

IntSliderControl::IntSliderControl(int key_, const QString& labelText, const QString& toolTip, int minimum_,
                                   int maximum_)
    : SliderControl(key_, labelText, toolTip), minimum(minimum_), maximum(maximum_)
{
    // The ranges are set before the connections, because a range that excludes the current value
    // changes it and would be reported as an edit.
    slider->setRange(minimum, maximum);
    intSpinBox = new IntSpinBox;
    intSpinBox->setRange(minimum, maximum);
    AddSpinBox(intSpinBox);
    connect(slider, &QSlider::valueChanged, this, &IntSliderControl::OnSliderValueChanged);
    connect(intSpinBox->Field(), &QLineEdit::textChanged, this, &IntSliderControl::partialChange);
    connect(intSpinBox, &QSpinBox::valueChanged, this, &IntSliderControl::onSpinBoxChanged);
}

void IntSliderControl::OnSliderValueChanged(int position)
{
    // Taking the focus first makes another field with pending text commit it before this value is
    // reported.
    intSpinBox->setFocus();
    emit ValueChanged(key, position);
    {
        const QSignalBlocker block(intSpinBox);
        intSpinBox->setValue(position);
    }
    intSpinBox->Field()->setCursorPosition(0);
    intSpinBox->selectAll();
}

void IntSliderControl::onSpinBoxChanged(int value)
{
    emit ValueChanged(key, value);
    {
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    intSpinBox->selectAll();
}

void IntSliderControl::partialChange(const QString& text)
{
    bool ok = false;
    int typed = text.toInt(&ok, 10);
    // An empty field or a lone minus sign counts as 0, which the slider then limits to its range.
    if (!ok) typed = 0;
    const QSignalBlocker block(slider);
    slider->setValue(typed);
}

void IntSliderControl::SetValueWithKey(int k, QVariant value)
{
    if (k != key) return;
    const int v = value.toInt();
    const QSignalBlocker blockSlider(slider);
    const QSignalBlocker blockBox(intSpinBox);
    slider->setValue(v);
    intSpinBox->setValue(v);
}

DoubleSliderControl::DoubleSliderControl(int key_, const QString& labelText, const QString& toolTip,
                                         double minimum_, double maximum_)
    : SliderControl(key_, labelText, toolTip), minimum(minimum_), maximum(maximum_)
{
    slider->setRange(0, kPositions);
    doubleSpinBox = new DoubleSpinBox;
    doubleSpinBox->setRange(minimum, maximum);
    AddSpinBox(doubleSpinBox);
    connect(slider, &QSlider::valueChanged, this, &DoubleSliderControl::OnSliderValueChanged);
    connect(doubleSpinBox->Field(), &QLineEdit::textChanged, this, &DoubleSliderControl::partialChange);
    connect(doubleSpinBox, &QDoubleSpinBox::valueChanged, this, &DoubleSliderControl::OnSpinBoxValueChanged);
}

// Maps the value range to 0..1000: over 0..3 the value 2 gives 666.67 and so 666.
int DoubleSliderControl::TruncatedPosition(double value) const
{
    const double p = (kPositions / (maximum - minimum)) * (value - minimum);
    // Equal limits make the scale infinite, and neither infinity nor NaN can be cast to int. The
    // clamp below does the same service for huge typed numbers.
    if (!std::isfinite(p)) return 0;
    return static_cast<int>(std::clamp(p, -1e9, 1e9));
}

void DoubleSliderControl::OnSliderValueChanged(int position)
{
    doubleSpinBox->setFocus();
    // Over -1..1, position 250 gives -1 + 2 * 0.25 = -0.5.
    const double value = minimum + (maximum - minimum) * (position / double(kPositions));
    emit ValueChanged(key, value);
    {
        // The field rounds to its decimals; unblocked, it would report 0.33 right after the 0.333
        // of position 333 over 0..1.
        const QSignalBlocker block(doubleSpinBox);
        doubleSpinBox->setValue(value);
    }
    doubleSpinBox->setFocus();
    doubleSpinBox->selectAll();
}

void DoubleSliderControl::OnSpinBoxValueChanged(double value)
{
    // A committed value is rounded to the nearest position, unlike in TruncatedPosition: over 0..3
    // the value 2 gives 667 here.
    const double p = std::floor((value - minimum) / (maximum - minimum) * kPositions + 0.5);
    {
        const QSignalBlocker block(slider);
        slider->setValue(static_cast<int>(std::clamp(p, 0.0, double(kPositions))));
    }
    emit ValueChanged(key, value);
}

void DoubleSliderControl::partialChange(const QString& text)
{
    // The field shows the numbers of its locale; plain C notation is read as well.
    bool ok = false;
    double typed = doubleSpinBox->locale().toDouble(text, &ok);
    if (!ok) typed = text.toDouble(&ok);
    // This 0 is a value, not a position: over -1..1 unreadable text puts the slider at 500.
    if (!ok) typed = 0.0;
    const QSignalBlocker block(slider);
    slider->setValue(TruncatedPosition(typed));
}

void DoubleSliderControl::SetValueWithKey(int k, QVariant value)
{
    if (k != key) return;
    const double v = value.toDouble();
    const QSignalBlocker blockSlider(slider);
    const QSignalBlocker blockBox(doubleSpinBox);
    slider->setValue(TruncatedPosition(v));
    doubleSpinBox->setValue(v);
}
