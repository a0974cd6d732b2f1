#pragma once

#include <QVariant>
#include <QVector>
#include <QWidget>

// A widget that edits one or more filter parameters. It reports every user change with ValueChanged, shows
// values the dialog pushes through SetValueWithKey (ignoring other keys), and asks for an undo step with a
// signal AddUndoStep() that every concrete control declares itself (the dialog connects to it by name).
// Its object name is its key's four characters, so that tests and style sheets find it.
class ParameterControl : public QWidget {
    Q_OBJECT

public:
    // Built without a parent: the layout that receives the control takes it.
    explicit ParameterControl(int key);
    ~ParameterControl() override;

    virtual QVector<int> GetKeys() const = 0;
    int Key() const { return key; }

public slots:
    virtual void SetValueWithKey(int key, QVariant value) = 0;

signals:
    void ValueChanged(int key, QVariant value);

protected:
    int key;
};
