#pragma once

#include "dialog/ParameterControl.h"

class CustomSlider;
class QCheckBox;

// The Black and White channel mixer: percentages of red, green and blue mixed into the gray, and whether they are
// kept adding up to 100. Its value is the text "red green blue flag".
class ChannelMixerControl : public ParameterControl {
    Q_OBJECT
public:
    explicit ChannelMixerControl(int key);

    QVector<int> GetKeys() const override;

    CustomSlider* Slider(int channel) const { return sliders[channel]; }
    QCheckBox* EqualizeBox() const { return equalize; }

    // The three shares after `a` changed, kept adding up to 100; (a, b, c) are (changed, first other, second
    // other). Does nothing when the sum already is exactly 100.
    static void Equalize(double a, double& b, double& c);

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    virtual void OnRedValueChanged(int value);
    virtual void OnGreenValueChanged(int value);
    virtual void OnBlueValueChanged(int value);
    virtual void SendUndoStep();
    virtual void OnEqualizeCheckboxChanged(int state);

signals:
    void AddUndoStep();

private:
    void ChannelMoved(int channel, int value);
    void MoveSliders(int first, int second, int third);
    void SendNewValues();

    CustomSlider* sliders[3];
    QCheckBox* equalize;
    double percent[3] = {0, 0, 0};
    bool updating = false;
};
