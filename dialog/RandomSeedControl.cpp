/*
 * Offers a seed as a typed number or as a draw by the button. Both paths emit ValueChanged before
 * AddUndoStep, because the undo history copies the parameter map as it stands when the step is
 * recorded. Values pushed by SetValueWithKey only change the text and report nothing.
 */
#include "dialog/RandomSeedControl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

#include "framework/GeneralFilter.h"

RandomSeedControl::RandomSeedControl(int key) : ParameterControl(key)
{
    random.SeedFromTime();
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    setToolTip(tr("Controls the random aspect of the filter"));
    button = new QPushButton(tr("Random Seed"), this);
    button->setObjectName(QStringLiteral("randomSeedButton"));
    field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("seedField"));
    field->setValidator(new QIntValidator(1, 9999, field));
    field->setMaxLength(4);
    // The filter sees the field lose focus, which is when typed text is checked and committed.
    field->installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addWidget(field);
    layout->addStretch();
    connect(button, &QPushButton::clicked, this, &RandomSeedControl::OnButtonPressed);
}

QVector<int> RandomSeedControl::GetKeys() const { return {key}; }

void RandomSeedControl::SetValueWithKey(int k, QVariant value)
{
    if (k != key) return;
    field->setText(QString::number(value.toInt()));
}

void RandomSeedControl::OnButtonPressed()
{
    const int r = random.Random(minimum, maximum);
    field->setText(QString::number(r));
    emit ValueChanged(key, QVariant(r));
    emit AddUndoStep();
}

bool RandomSeedControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field && event->type() == QEvent::FocusOut) OnValueChanged();
    return ParameterControl::eventFilter(watched, event);
}

// An invalid entry shows the seed in use again: the parameter keeps its value, and so does what the user sees.
void RandomSeedControl::OnValueChanged()
{
    bool ok = false;
    const int n = field->text().toInt(&ok, 10);
    // Without a filter or a stored seed there is nothing to fall back on, so an empty field
    // becomes 1 without a report.
    const bool haveCurrent = pGenFilter && pGenFilter->parameters.contains(key);
    const int current = haveCurrent ? pGenFilter->parameters.GetParameter<int>(key) : 0;
    if (!ok || n < 1 || n > 9999) {
        if (haveCurrent)
            field->setText(QString::number(current));
        else
            field->setText(n > 9999 ? QStringLiteral("9999") : QStringLiteral("1"));
        return;
    }
    // Leaving the field unchanged must not report: with 42 in use, 42 ends here, while 43 is
    // reported and asks for a step.
    if (haveCurrent && current == n) return;
    emit ValueChanged(key, QVariant(n));
    emit AddUndoStep();
}
