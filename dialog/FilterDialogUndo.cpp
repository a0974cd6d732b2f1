// The dialog's unlimited undo history of whole parameter maps.

#include <QApplication>

#include "dialog/FilterDialog.h"
#include "dialog/FilterDialogSupport.h"
#include "settings/SettingsTreeWidget.h"

using namespace FilterDialogSupport;

void FilterDialog::AddStepToUndoStack()
{
    Guarded("AddStepToUndoStack", [&] {
        if (undoInProgress || copying) return;
        const FilterParametersMap* p = CurrentParameters();
        if (!p) return;
        const int current = undoStack.size() - 1 - undoIndex;
        // A finished edit that changed nothing, or a reload of the same setting, is no step.
        if (undoIndex >= 0 && current >= 0 && current < undoStack.size() && undoStack.at(current) == *p) return;
        // A new step after undoing drops the steps that were undone.
        for (int i = 0; i < undoIndex && undoStack.size() > 1; ++i) undoStack.removeLast();
        undoIndex = 0;
        undoStack.append(*p);
    });
}

void FilterDialog::Undo()
{
    Guarded("Undo", [&] {
        if (undoIndex + 1 >= undoStack.size()) {
            QApplication::beep();
            return;
        }
        ++undoIndex;
        RestoreUndoEntry();
    });
}

void FilterDialog::Redo()
{
    Guarded("Redo", [&] {
        if (undoIndex <= 0) {
            QApplication::beep();
            return;
        }
        --undoIndex;
        RestoreUndoEntry();
    });
}

void FilterDialog::RestoreUndoEntry()
{
    FilterParametersMap* p = CurrentParameters();
    if (!p) return;
    {
        FlagScope restoring(undoInProgress);
        // A copy: loading the entry may record nothing, but the list must not change under the reference.
        const FilterParametersMap entry = undoStack.at(undoStack.size() - 1 - undoIndex);
        const bool modified = entry.GetParameter<bool>(kModified);
        pGenFilter->UseTheseParameters(entry);
        p->SetParameter(kModified, modified);
        UpdateWindowTitle();
    }
    SelectNamedSetting(p->GetParameter<bool>(kModified));
}

void FilterDialog::SelectNamedSetting(bool modified)
{
    const FilterParametersMap* p = CurrentParameters();
    if (!p) return;
    SettingsTreeWidget* tree = p->GetParameter<bool>(kUserSetting) ? SettingsTreeWidget::theUserTree
                                                                    : SettingsTreeWidget::theFactoryTree;
    if (!tree) return;
    tree->SelectSetting(p->GetParameter<QString>(kCategory), p->GetParameter<QString>(kName), !modified, modified);
}
