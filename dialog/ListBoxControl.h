#pragma once

#include "dialog/ParameterControl.h"

class ComboNoWheel;

// A parameter taking one of a few integer codes, each item carrying its code as data.
class ListBoxControl : public ParameterControl {
    Q_OBJECT
public:
    ListBoxControl(int key, const QString& label, const QString& toolTip);

    QVector<int> GetKeys() const override;
    // Appends an item; items are added in display order after construction.
    void AddPair(int code, const QString& text);
    ComboNoWheel* ComboBox() const { return combo; }

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    virtual void OnSelectionChanged(int index);
    virtual void OnActivated(int index);

signals:
    void AddUndoStep();

private:
    ComboNoWheel* combo;
};
