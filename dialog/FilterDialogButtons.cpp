// How the dialog ends: OK and Cancel for one image; Apply && Next, Apply to Rest and Apply && Done for a batch.

#include <QPushButton>
#include <QVBoxLayout>

#include "dialog/FilterDialog.h"
#include "dialog/FilterDialogSupport.h"
#include "framework/IHostAdapter.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "preview/ThumbnailWidget.h"

using namespace FilterDialogSupport;

namespace {

// Null when there is no filter or it has no host; the callers in this file test the result before
// using it.
IHostAdapter* Host() { return pGenFilter ? pGenFilter->host : nullptr; }

}  // namespace

// The choice between batch and single image is made once, here, by connecting different slots;
// nothing reconnects the buttons later. The finished column has no parent yet, so the layout that
// takes it in also gives it its owner.
void FilterDialog::CreateButtons()
{
    acceptButton = new QPushButton(tr("OK"));
    acceptButton->setObjectName(QStringLiteral("OkButton"));
    cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    QPushButton* applyToRest = nullptr;

    IHostAdapter* host = Host();
    // The button stays bound to ApplyAndNext for the whole batch. That slot decides from the file
    // index whether a click moves on or finishes, and the later change of text is only a label.
    // "&&" shows as one ampersand, because a single one would mark a mnemonic.
    if (host && host->MultipleFiles()) {
        acceptButton->setText(tr("Apply && Next"));
        acceptButton->setToolTip(tr("Applies the current setting to the current image and loads the next image."));
        acceptButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(acceptButton, &QPushButton::clicked, this, &FilterDialog::ApplyAndNext);

        cancelButton->setText(tr("Cancel"));
        cancelButton->setToolTip(tr("Cancels the filter and closes the preview window.  All previous work will be lost."));
        cancelButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(cancelButton, &QPushButton::clicked, this, &FilterDialog::OnCancel);

        applyToRest = new QPushButton(tr("Apply to Rest"));
        applyToRest->setObjectName(QStringLiteral("ApplyToRestButton"));
        applyToRest->setToolTip(tr("Apply the current setting to this and the rest of the images."));
        applyToRest->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(applyToRest, &QPushButton::clicked, this, &FilterDialog::ApplyToRest);
    } else {
        acceptButton->setToolTip(tr("Applies the filter with the current settings."));
        connect(acceptButton, &QPushButton::clicked, this, &FilterDialog::OnOk);
        cancelButton->setToolTip(tr("Cancels the filter and closes the preview window."));
        connect(cancelButton, &QPushButton::clicked, this, &FilterDialog::OnCancel);
        acceptButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    acceptButton->setDefault(true);

    buttonColumn = new QWidget;
    buttonColumn->setObjectName(QStringLiteral("ButtonColumn"));
    auto* column = new QVBoxLayout(buttonColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    column->addWidget(acceptButton);
    // Null for a single image, where there is no rest to apply to.
    if (applyToRest) column->addWidget(applyToRest);
    column->addWidget(cancelButton);
}

// The common successful end of OnOk, ApplyAndNext and ApplyToRest. SaveSettings catches its own
// exceptions, so a failure to store does not keep the dialog from being accepted.
void FilterDialog::AcceptAndStore()
{
    emit rerunFilterComingSoon();
    SaveSettings(true);
    FilterDialogBase::accept();
}

void FilterDialog::OnOk()
{
    Guarded("OnOk", [&] { AcceptAndStore(); });
}

void FilterDialog::OnCancel()
{
    Guarded("OnCancel", [&] {
        emit rerunFilterComingSoon();
        reject();
    });
}

// QDialog itself calls this for Escape, so storing the layout here rather than in OnCancel covers
// that way out too.
void FilterDialog::reject()
{
    // The window, tab and split mode are kept; "last used" stays that of the last accepted run.
    SaveSettings(false);
    FilterDialogBase::reject();
}

// Records the current parameters for the current file, then moves on or finishes. With three
// readable files the indexes run 0, 1, 2: clicks at 0 and 1 move on, and the click at 2 meets 2 >=
// 3 - 1 and accepts.
void FilterDialog::ApplyAndNext()
{
    Guarded("ApplyAndNext", [&] {
        IHostAdapter* host = Host();
        FilterParametersMap* p = CurrentParameters();
        if (!host || !p) return;
        host->TakeSnapshot(*p);
        if (host->GetCurrentFile() >= host->NumberOfFiles() - 1) {
            AcceptAndStore();
        } else {
            // No render may still read the image the host is about to replace.
            if (preview) preview->CancelAllProcessing();
            bool reached = false;
            // A file that cannot be read is stepped over and keeps no snapshot.
            for (int i = host->GetCurrentFile(); i < host->NumberOfFiles() && !reached; ++i)
                reached = host->MoveToNextFile(true);
            // No later file could be read, so the batch ends with the snapshots taken so far. The
            // return leaves only the lambda and skips the relabelling below.
            if (!reached) {
                AcceptAndStore();
                return;
            }
            // Both views learn of the new image before the redraw is requested, so that it is
            // drawn for the new file.
            if (previewView) previewView->NewImage();
            if (thumbnail) thumbnail->NewImage();
            TriggerRedraw(RedrawViewChanged);
        }
        if (host->GetCurrentFile() + 1 == host->NumberOfFiles()) {
            acceptButton->setText(tr("Apply && Done"));
            acceptButton->setToolTip(tr("Apply current setting to this last image and applies the filter to all images."));
        }
    });
}

// Gives the current file and those after it the same parameters, without showing them. The start
// index is read once and the loop does its own counting: at index 2 of 5 files it takes three
// snapshots, for 2, 3 and 4.
void FilterDialog::ApplyToRest()
{
    Guarded("ApplyToRest", [&] {
        IHostAdapter* host = Host();
        FilterParametersMap* p = CurrentParameters();
        if (!host || !p) return;
        for (int i = host->GetCurrentFile(); i < host->NumberOfFiles(); ++i) {
            host->TakeSnapshot(*p);
            if (preview) preview->CancelAllProcessing();
            host->MoveToNextFile(false);
        }
        AcceptAndStore();
    });
}
