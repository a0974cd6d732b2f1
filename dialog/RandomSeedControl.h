#pragma once

#include "dialog/ParameterControl.h"
#include "foundation/PseudoRandomSequence.h"

class QLineEdit;
class QPushButton;

// The random seed behind the vignette distortion and the dust and scratches: typed (1..9999) or drawn by the
// button (0..9998).
class RandomSeedControl : public ParameterControl {
    Q_OBJECT
public:
    explicit RandomSeedControl(int key);

    QVector<int> GetKeys() const override;
    QLineEdit* SeedField() const { return field; }
    QPushButton* Button() const { return button; }

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    void OnButtonPressed();
    virtual void OnValueChanged();

signals:
    void AddUndoStep();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int minimum = 0;
    int maximum = 9999;
    PseudoRandomSequence random;
    QPushButton* button;
    QLineEdit* field;
};
