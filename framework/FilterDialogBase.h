#pragma once

#include <QDialog>

// What the filter interface needs of a filter dialog; the dialog library derives the real dialogs from it.
class FilterDialogBase : public QDialog {
public:
    using QDialog::QDialog;
    ~FilterDialogBase() override = default;

    // Builds the controls and restores the last geometry, tab, split mode and parameters.
    virtual void Init() = 0;
};
