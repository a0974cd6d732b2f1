#include "dialog/CheckboxControl.h"

#include <QCheckBox>
#include <QVBoxLayout>

CheckboxControl::CheckboxControl(int key, const QString& text, const QString& toolTip) : ParameterControl(key)
{
    setToolTip(toolTip);
    checkBox = new QCheckBox(text, this);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(checkBox);
    connect(checkBox, &QCheckBox::stateChanged, this, &CheckboxControl::OnCheckboxStateChanged);
    connect(checkBox, &QCheckBox::clicked, this, &CheckboxControl::OnClicked);
}

QVector<int> CheckboxControl::GetKeys() const { return {key}; }

void CheckboxControl::SetValueWithKey(int k, QVariant value)
{
    if (k != key) return;
    checkBox->setChecked(value.toBool());
}

void CheckboxControl::OnCheckboxStateChanged(int state) { emit ValueChanged(key, QVariant(state != 0)); }

// Qt reports the state change before the click, so the value is in the map when the step is recorded.
void CheckboxControl::OnClicked(bool) { emit AddUndoStep(); }
