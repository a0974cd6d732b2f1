/*
 * Shows a parameter as a combo box in which each item carries its integer code. A selection
 * change, whether made by the user or pushed through SetValueWithKey, goes out as ValueChanged
 * with the item's code. Only a choice by the user raises activated and so asks for an undo step.
 */
#include "dialog/ListBoxControl.h"

#include <QHBoxLayout>
#include <QLabel>

#include "dialog/ComboNoWheel.h"

ListBoxControl::ListBoxControl(int key, const QString& label, const QString& toolTip) : ParameterControl(key)
{
    auto* text = new QLabel(label, this);
    text->setToolTip(toolTip);
    combo = new ComboNoWheel(this);
    combo->setObjectName(QStringLiteral("comboBox"));
    combo->setToolTip(toolTip);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text, 1);
    layout->addWidget(combo, 3);
    connect(combo, &QComboBox::currentIndexChanged, this, &ListBoxControl::OnSelectionChanged);
    connect(combo, &QComboBox::activated, this, &ListBoxControl::OnActivated);
}

QVector<int> ListBoxControl::GetKeys() const { return {key}; }

// The first item added to the empty combo box becomes the current one, which already reports its
// code.
void ListBoxControl::AddPair(int code, const QString& text) { combo->addItem(text, QVariant(code)); }

// A value that is no item's code is read as a 1-based position; stored files of older versions hold positions.
// Anything else, the item count itself included, selects the first item.
void ListBoxControl::SetValueWithKey(int k, QVariant value)
{
    if (k != key) return;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i) == value) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    bool ok = false;
    // With codes 10, 20 and 30, a stored 2 matches no code and selects the second item.
    const int n = value.toInt(&ok);
    if (ok && n >= 1 && n < combo->count())
        combo->setCurrentIndex(n - 1);
    else
        combo->setCurrentIndex(0);
}

void ListBoxControl::OnSelectionChanged(int index)
{
    // Index -1 means no selection and is reported as code 0.
    const int code = index < 0 ? 0 : combo->itemData(index).toInt();
    emit ValueChanged(key, QVariant(code));
}

void ListBoxControl::OnActivated(int) { emit AddUndoStep(); }
