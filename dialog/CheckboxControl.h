#pragma once

#include "dialog/ParameterControl.h"

class QCheckBox;

// A boolean parameter. Pushed values are shown without blocking signals: a change of state reports the value
// again, which the dialog tolerates while it copies parameters into its controls.
class CheckboxControl : public ParameterControl {
    Q_OBJECT
public:
    CheckboxControl(int key, const QString& text, const QString& toolTip);

    QVector<int> GetKeys() const override;
    QCheckBox* CheckBox() const { return checkBox; }

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    virtual void OnCheckboxStateChanged(int state);
    virtual void OnClicked(bool checked);

signals:
    void AddUndoStep();

private:
    QCheckBox* checkBox;
};
