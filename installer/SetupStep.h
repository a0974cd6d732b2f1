#pragma once

#include <QString>

class QObject;
class QWidget;
class SetupController;

// What every page's model answers.
class SetupStepModel {
public:
    virtual ~SetupStepModel() = default;
    virtual QString MainLabelText() const = 0;
    virtual QString StepIndicatorLabelText() const = 0;
    virtual QString InformativeText() const = 0;
};

// What every page's controller answers. `direction` is the target step minus the current one.
class SetupStepController {
public:
    virtual ~SetupStepController() = default;
    virtual bool EnableForward() const = 0;
    virtual bool EnableBackward() const = 0;
    virtual bool CanProceed(int direction) = 0;
    virtual void DidEnter(SetupStepModel* model, QWidget* view, SetupController* main, int direction) = 0;
    virtual void DidProceed(int direction) = 0;

    // A page that switches between views of its own.
    virtual QWidget* CurrentView() const { return nullptr; }
    virtual bool WillBranch(int /*direction*/) { return false; }
    virtual void ProceedInBranch(int /*direction*/) {}
    virtual bool AnswersButtonPressed() const { return false; }
    virtual void ButtonPressed(QObject* /*sender*/) {}
};
