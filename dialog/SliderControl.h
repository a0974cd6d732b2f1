#pragma once

#include <QString>

#include "dialog/ParameterControl.h"

class CustomSlider;
class DoubleSpinBox;
class IntSpinBox;
class QAbstractSpinBox;
class QBoxLayout;
class QLabel;

// A label over a slider, with a numeric field beside them. The slider never takes the keyboard focus; the field
// commits typed values on Return, on loss of focus and on a step, while typing only moves the slider.
// Pushed values are shown with the slider's and the field's signals blocked, so nothing is reported back.
class SliderControl : public ParameterControl {
    Q_OBJECT

public:
    QVector<int> GetKeys() const override;

    CustomSlider* Slider() const { return slider; }
    QLabel* Label() const { return label; }

signals:
    void AddUndoStep();

public slots:
    virtual void OnSliderValueChanged(int position);
    virtual void EmitUndoStep();

protected:
    SliderControl(int key, const QString& labelText, const QString& toolTip);
    // Puts the subclass's field beside the slider and wires its end of edit to the undo step.
    void AddSpinBox(QAbstractSpinBox* box);

    CustomSlider* slider;
    QLabel* label;
    QAbstractSpinBox* spinBox = nullptr;
    QBoxLayout* verticalLayout;
    QBoxLayout* horizontalLayout;
};

// One slider position per integer of [minimum, maximum]; reports ints.
class IntSliderControl : public SliderControl {
    Q_OBJECT

public:
    IntSliderControl(int key, const QString& labelText, const QString& toolTip, int minimum, int maximum);

    IntSpinBox* SpinBox() const { return intSpinBox; }

public slots:
    void OnSliderValueChanged(int position) override;
    void onSpinBoxChanged(int value);
    void SetValueWithKey(int key, QVariant value) override;
    void partialChange(const QString& text);

private:
    IntSpinBox* intSpinBox;
    int minimum;
    int maximum;
};

// Slider positions 0..1000 spread linearly over [minimum, maximum]; reports doubles as computed, while the
// field shows two decimals.
class DoubleSliderControl : public SliderControl {
    Q_OBJECT

public:
    static constexpr int kPositions = 1000;

    DoubleSliderControl(int key, const QString& labelText, const QString& toolTip, double minimum, double maximum);

    DoubleSpinBox* SpinBox() const { return doubleSpinBox; }

public slots:
    void OnSliderValueChanged(int position) override;
    void OnSpinBoxValueChanged(double value);
    void SetValueWithKey(int key, QVariant value) override;
    void partialChange(const QString& text);

private:
    // The slider position of a value, cut toward zero (the slider keeps it within its range).
    int TruncatedPosition(double value) const;

    DoubleSpinBox* doubleSpinBox;
    double minimum;
    double maximum;
};
