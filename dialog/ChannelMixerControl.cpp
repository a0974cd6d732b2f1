/*
 * Shows three spin box and slider pairs with an equalize box, and turns them into one text value
 * for a single parameter key. A slider move enters ChannelMoved, which stores the share, lets
 * Equalize rebalance the other two if the box is checked, pushes the result back through
 * MoveSliders and reports it with SendNewValues. The updating flag links these steps: while it is
 * set, slider signals only store positions and start no new round. SetValueWithKey uses the same
 * flag to show a pushed value without reporting it back.
 */
#include "dialog/ChannelMixerControl.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "dialog/CustomSlider.h"
#include "dialog/SpinBoxes.h"

namespace {

// Equalize divides by the shares, so values this close to zero take branches of their own.
bool NearZero(double x) { return std::fabs(x) <= 1e-4; }

}  // namespace

ChannelMixerControl::ChannelMixerControl(int key) : ParameterControl(key)
{
    const QString labels[3] = {tr("Red %"), tr("Green %"), tr("Blue %")};
    const QString tips[3] = {tr("Percent of the red channel to mix into the result"),
                             tr("Percent of the green channel to mix into the result"),
                             tr("Percent of the blue channel to mix into the result")};
    const char* names[3] = {"red", "green", "blue"};
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int c = 0; c < 3; ++c) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(labels[c], this);
        label->setToolTip(tips[c]);
        auto* spin = new IntSpinBox(this);
        spin->setObjectName(QString::fromLatin1(names[c]) + QStringLiteral("SpinBox"));
        spin->setFocusPolicy(Qt::StrongFocus);
        spin->setRange(-100, 100);
        spin->setToolTip(tips[c]);
        row->addWidget(label);
        row->addStretch();
        row->addWidget(spin);
        layout->addLayout(row);
        auto* slider = new CustomSlider(Qt::Horizontal, this);
        slider->setObjectName(QString::fromLatin1(names[c]) + QStringLiteral("Slider"));
        slider->setFocusPolicy(Qt::NoFocus);
        slider->setRange(-100, 100);
        slider->setToolTip(tips[c]);
        layout->addWidget(slider);
        sliders[c] = slider;
        // Spin box and slider follow each other; an equal value signals nothing, so there is no loop.
        connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        connect(slider, &CustomSlider::AddUndoStep, this, &ChannelMixerControl::SendUndoStep);
    }
    // These connections come after the one to the spin box, and Qt calls slots in connection
    // order, so the spin box already shows the new number when the value is reported.
    connect(sliders[0], &QSlider::valueChanged, this, &ChannelMixerControl::OnRedValueChanged);
    connect(sliders[1], &QSlider::valueChanged, this, &ChannelMixerControl::OnGreenValueChanged);
    connect(sliders[2], &QSlider::valueChanged, this, &ChannelMixerControl::OnBlueValueChanged);
    equalize = new QCheckBox(tr("Equalize Channels"), this);
    equalize->setObjectName(QStringLiteral("equalizeChannels"));
    equalize->setToolTip(tr("Adjust channel contributions to add up to 100%"));
    layout->addWidget(equalize);
    connect(equalize, &QCheckBox::stateChanged, this, &ChannelMixerControl::OnEqualizeCheckboxChanged);
    // clicked comes only from the user and after stateChanged, so the new value has been reported
    // before the undo step is sent.
    connect(equalize, &QCheckBox::clicked, this, &ChannelMixerControl::SendUndoStep);
}

QVector<int> ChannelMixerControl::GetKeys() const { return {key}; }

void ChannelMixerControl::OnRedValueChanged(int value) { ChannelMoved(0, value); }
void ChannelMixerControl::OnGreenValueChanged(int value) { ChannelMoved(1, value); }
void ChannelMixerControl::OnBlueValueChanged(int value) { ChannelMoved(2, value); }

void ChannelMixerControl::SendUndoStep() { emit AddUndoStep(); }

void ChannelMixerControl::ChannelMoved(int channel, int value)
{
    // Stored before the updating test, because moves made by MoveSliders must still record the
    // position shown.
    percent[channel] = value;
    if (updating) return;
    // The changed channel first, then the two others in the order their shares are given.
    static const int others[3][2] = {{1, 2}, {2, 0}, {1, 0}};
    const int b = others[channel][0];
    const int c = others[channel][1];
    if (equalize->isChecked()) Equalize(percent[channel], percent[b], percent[c]);
    // The changed channel's slider already stands at its value, so -1 leaves it out.
    MoveSliders(b, c, -1);
    SendNewValues();
}

// Moves the named sliders to their shares truncated toward zero; a slider that moves stores its position as its
// share, so fractions of an equalize are replaced by what the sliders show.
void ChannelMixerControl::MoveSliders(int first, int second, int third)
{
    updating = true;
    // A share of 33.33 moves its slider to 33 and becomes 33; if the slider is at 33 already, no
    // signal comes and the fraction stays.
    for (int c : {first, second, third})
        if (c >= 0) sliders[c]->setValue(static_cast<int>(std::trunc(percent[c])));
    updating = false;
}

void ChannelMixerControl::Equalize(double a, double& b, double& c)
{
    if (a + b + c == 100.0) return;
    const double d = 100.0 - a;
    if (NearZero(b) && NearZero(c)) {
        // With no ratio to keep, the rest is halved: a = 40 gives 30 and 30.
        b = d / 2.0;
        c = 100.0 - (b + a);
    } else if (NearZero(b)) {
        b = 0.0;
        // Too small a sum is filled up evenly: a = 30, c = 50 gives b = 10, c = 60. Otherwise b
        // stays 0 and c takes the whole rest: a = 60, c = 70 gives c = 40.
        if (a + c < 100.0) {
            const double h = (100.0 - (a + c)) / 2.0;
            b = h;
            c = c + h;
        } else {
            c = 100.0 - a;
        }
    } else if (NearZero(c)) {
        c = 0.0;
        if (a + b < 100.0) {
            const double h = (100.0 - (a + b)) / 2.0;
            b = b + h;
            c = h;
        } else {
            b = 100.0 - a;
        }
    } else if (NearZero(b + c)) {
        // Opposite shares would make the ratio below divide by nearly zero, so the lower one takes
        // the whole rest: a = 60, b = -30, c = 30 gives b = 10.
        if (c > b)
            b = d + b;
        else
            c = d + c;
    } else {
        // Both old shares are needed after b is overwritten. The rest is split in their ratio: a =
        // 70, b = 40, c = 20 leaves 30, which becomes 20 and 10.
        const double oldB = b;
        const double oldC = c;
        b = d / (oldC / oldB + 1.0);
        c = d / (oldB / oldC + 1.0);
    }
    double f = 0.0;
    // What exceeds 100 moves to the other share: a = -100 with b = 133.3 and c = 66.7 ends at 100
    // and 100.
    if (b > 100.0) f = b - 100.0;
    if (b < -100.0) f = -(b + 100.0);
    if (c > 100.0) f = 100.0 - c;
    if (c < -100.0) f = c + 100.0;
    b = std::clamp(b - f, -100.0, 100.0);
    c = std::clamp(c + f, -100.0, 100.0);
}

void ChannelMixerControl::OnEqualizeCheckboxChanged(int state)
{
    if (state != 0) {
        // Checking the box spreads the missing amount evenly: 20, 30, 20 lacks 30 and becomes 30,
        // 40, 30. Unchecking leaves the shares alone but still reports, as the flag is part of the
        // value.
        const double d = (100.0 - ((percent[0] + percent[2]) + percent[1])) / 3.0;
        for (double& p : percent) p += d;
        if (!updating) Equalize(percent[0], percent[1], percent[2]);
        MoveSliders(0, 1, 2);
    }
    SendNewValues();
}

void ChannelMixerControl::SendNewValues()
{
    const QString text = QStringLiteral("%1 %2 %3 %4")
                             .arg(percent[0], 0, 'g', 6)
                             .arg(percent[1], 0, 'g', 6)
                             .arg(percent[2], 0, 'g', 6)
                             .arg(equalize->isChecked() ? 1 : 0);
    emit ValueChanged(key, QVariant(text));
}

void ChannelMixerControl::SetValueWithKey(int k, QVariant value)
{
    if (k != key) return;
    const QStringList parts = value.toString().split(QLatin1Char(' '), Qt::KeepEmptyParts);
    // Text without exactly four parts is ignored and the shown value stays; a doubled space counts
    // as an extra, empty part.
    if (parts.size() != 4) return;
    // Blocked so that setting the box neither rebalances the incoming shares nor sends a value
    // back.
    equalize->blockSignals(true);
    equalize->setChecked(parts[3] == QLatin1String("1"));
    equalize->blockSignals(false);
    for (int c = 0; c < 3; ++c) percent[c] = parts[c].toDouble();
    MoveSliders(0, 1, 2);
}
