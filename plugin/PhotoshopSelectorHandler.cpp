/*
 * Carries one filter run through the host's selector calls: limit memory, read the stored
 * parameters, perhaps show the dialog, render, then store the parameters and tear down. State
 * passes between the calls through gFilterGlobals and the host's gFilterRecord, so both must be in
 * place before DoStart, and DoFinish clears them. Parameters live in two host places, a private
 * block and a scripting descriptor; DoStart reads the block first and lets a filled descriptor
 * replace it, and DoFinish writes both back only after an accepted dialog. Handlers return 0 to go
 * on and a nonzero code to stop.
 */
#include "plugin/PhotoshopSelectorHandler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "image/KvImageBuffer.h"
#include "plugin/FilterGlobals.h"
#include "plugin/HostSuites.h"
#include "plugin/KvCopyMask.h"
#include "plugin/KvPhotoshopUtil.h"
#include "plugin/ParameterBlock.h"
#include "plugin/PhotoshopHostAdapter.h"

using namespace pluginapi;
namespace PU = KvPhotoshopUtil;

namespace {

constexpr int32 kMostSpace = 0x3200000;

// The keys of output on a new layer that a reader drops from what it has read.
const uint32 kNewLayerKeys[] = {FourCC("NLab"), FourCC("NLdu"), FourCC("NLde"), FourCC("NLfi"), FourCC("NLrr"),
                                FourCC("NLis"), FourCC("NLlo"), FourCC("NLfn"), FourCC("NLav")};

// A headless test run answers the filter dialog (and any message box) through this variable: "accept" or
// "reject". Unset in every real run.
std::unique_ptr<QTimer> ArmDialogAnswer()
{
    const QByteArray answer = qgetenv("SILVANE_PLUGIN_DIALOG_ANSWER");
    // Any other value, unset included, gives a null pointer, so callers can hold the result
    // without testing it.
    if (answer != "accept" && answer != "reject") return nullptr;
    std::unique_ptr<QTimer> timer(new QTimer);
    timer->setInterval(50);
    const bool accept = answer == "accept";
    // The timer fires inside the modal event loop and repeats every 50 ms because the first ticks
    // may come before a window is up. Message boxes are accepted even when the answer is "reject",
    // as they only need dismissing. A named button is clicked in preference to closing the dialog
    // directly, so its own click handling runs. Exceptions stop here because they must not pass
    // through Qt's event loop.
    QObject::connect(timer.get(), &QTimer::timeout, [accept] {
        try {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) return box->accept();
            auto* button = modal->findChild<QAbstractButton*>(accept ? QStringLiteral("OkButton") : QStringLiteral("CancelButton"));
            if (button) return button->click();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) accept ? dialog->accept() : dialog->reject();
        } catch (...) {
        }
    });
    timer->start();
    return timer;
}

bool DescriptorSuitesReady() { return s_PSActionDescriptor != nullptr; }

// Text goes in as UTF-16, and QString::size() counts those same units, so no conversion is needed.
// Without the string suite, or when the string cannot be made, the key is simply left out. The
// string made here is released here.
void PutText(Descriptor descriptor, uint32 key, const QString& text)
{
    if (!s_ASZStringSuite) return;
    ZString z = nullptr;
    if (s_ASZStringSuite->makeFromUnicode(reinterpret_cast<const uint16*>(text.utf16()), size_t(text.size()), &z) != 0 || !z)
        return;
    s_PSActionDescriptor->putZString(descriptor, key, z);
    s_ASZStringSuite->release(z);
}

}  // namespace

// ---- Suites ------------------------------------------------------------------------------------------------

void PhotoshopSelectorHandler::AcquireSuites() { AcquireHostSuites(gFilterRecord); }
void PhotoshopSelectorHandler::ReleaseSuites() { ReleaseHostSuites(); }

// ---- Host and requirements ------------------------------------------------------------------------------

bool PhotoshopSelectorHandler::HostCanUseCocoaPlugin(const FilterRecord* record)
{
    // Doubt counts as yes: a missing record, another host, no property procedure or a failed query
    // all return true. Only a version actually read and no greater than 0xBFFFF gives false, so
    // 0xC0000 is the first value to pass.
    if (!record || record->hostSig != kHostSignatureEditor || !record->propertyProcs ||
        !record->propertyProcs->getPropertyProc)
        return true;
    intptr_t version = 0;
    if (record->propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyVersion, 0, &version, nullptr) != 0)
        return true;
    return int64_t(version) > 0xBFFFF;
}

bool PhotoshopSelectorHandler::CheckRequirements() { return true; }  // every supported system is recent enough

// Nothing is asked at this point; the dialog opens in DoStart, after the stored parameters have
// been read.
int16 PhotoshopSelectorHandler::DoParameters() { return 0; }

int16 PhotoshopSelectorHandler::DoPrepare()
{
    if (!CheckRequirements()) return 1;
    // Only ever lowers the host's figure: 200,000,000 becomes 52,428,800 (0x3200000), while
    // 10,000,000 stays as it is.
    gFilterRecord->maxSpace = std::min(gFilterRecord->maxSpace, kMostSpace);
    return 0;
}

void PhotoshopSelectorHandler::DisplayErrorMessage(const QString& text)
{
    // The globals or the adapter may not exist when an error is reported; the box then has no
    // parent.
    QWidget* parent = gFilterGlobals && gFilterGlobals->hostAdapter ? gFilterGlobals->hostAdapter->GetHostWindow() : nullptr;
    QMessageBox box(QMessageBox::Critical, BaseGraphicsApplication::GetProductName(), text, QMessageBox::Ok, parent);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    // Must stay alive through exec(), since destroying the timer stops the automatic answer.
    std::unique_ptr<QTimer> answer = ArmDialogAnswer();
    box.exec();
}

// Tests run in order and the first failure decides, so at most one message appears. With quiet set
// nothing is shown, which keeps runs without a dialog from stopping on a message box; the caller
// still gets false.
bool PhotoshopSelectorHandler::CanProcess(IGeneralFilter* filter, const IntRect& maskBounds, bool wholeArea, bool quiet)
{
    const int mode = gFilterRecord->imageMode;
    const int filterCase = gFilterRecord->filterCase;
    auto refuse = [quiet](const QString& message) {
        if (!quiet && !message.isEmpty()) DisplayErrorMessage(message);
        return false;
    };
    // The colour mode refusals pass an empty text, so they are silent even when quiet is false.
    if ((mode == kModeCMYK8 || mode == kModeCMYK16) && !filter->SupportsCMYK()) return refuse(QString());
    if ((mode == kModeGray8 || mode == kModeGray16 || mode == kModeGray32) && !filter->SupportsGrayscale())
        return refuse(QString());
    // The filter interface has one minimum for both sides.
    const int minimum = filter->GetMinimumSelectionSize();
    // A minimum of 0 or less turns the size test off. With a minimum of 10, bounds of 200 x 8 are
    // refused because one short side is enough.
    if (minimum > 0 && (maskBounds.Width() < minimum || maskBounds.Height() < minimum))
        return refuse(tr("This filter requires the selection to be at least %1 x %2 pixels.  Please make a larger "
                         "selection and run the filter again.")
                          .arg(minimum)
                          .arg(minimum));
    if (filter->RequiresExplicitSelection() && !PU::SelectionExists())
        return refuse(tr("This filter requires a selection."));
    if (filter->RequiresShape() && !PU::SelectionExists() && !PU::LayerWithoutSelection())
        return refuse(tr("This filter requires a selection or a layer with transparency.  The selection or the object "
                         "in a layer should not take up the entire layer."));
    // Both conditions are needed: bounds that enclose the layer can still belong to a mask with
    // gaps, and wholeArea tells the two apart.
    if (filter->RequiresShape() && PU::LayerArea().EnclosedBy(maskBounds) && wholeArea)
        return refuse(tr("Please make a selection or an object in a layer that does not take up the entire layer."));
    if (filterCase == kFilterCaseProtectedTransparencyNoSelection ||
        filterCase == kFilterCaseProtectedTransparencyWithSelection ||
        PU::In_Alpha(gFilterRecord) != PU::Out_Alpha(gFilterRecord))
        return refuse(tr("This filter requires editable transparency.  Please turn off Lock Transparent Pixels in the "
                         "Layers palette."));
    if (gFilterRecord->isFloating || filterCase == kFilterCaseFloatingSelection)
        return refuse(tr("This filter requires a selection or some opaque pixels in the current layer."));
    return true;
}

// ---- Start, Continue, Finish ----------------------------------------------------------------------------

int16 PhotoshopSelectorHandler::DoStart()
{
    FilterGlobals* g = gFilterGlobals;
    IGeneralFilter* filter = g->generalFilter;
    if (!PU::Verify_Host_Capabilities()) return 1;
    // A nonzero result goes back to the host unchanged, before any parameters are read.
    const int maskResult = KvCopyMask::CopyWholeMask(g->wholeMask, filter->SupportsAutoSelecting(), g->autoSelecting,
                                                     g->wholeArea);
    if (maskResult != 0) return int16(maskResult);

    FilterParametersMap parameters;
    // The order matters: a descriptor with entries clears what the block supplied, so the two
    // sources are never merged. An empty descriptor, or one marked as a new-layer run, leaves the
    // block's values standing.
    ReadParametersFromHostParameterBlock(parameters);
    ReadParametersFromHostScriptingSystem(parameters);
    g->hostAdapter->RefreshCachedValues();  // the descriptor may have marked a new-layer run
    filter->UseTheseParameters(parameters);

    gFilterRecord->autoMask = 0;  // the plug-in masks the result itself
    // Has to follow the descriptor read, which may set applyingInNewLayer and so suppress the
    // dialog.
    const bool showDialog = PU::ShowUserInterface() && !g->applyingInNewLayer;
    const IntRect maskBounds = g->wholeMask ? g->wholeMask->bounds : IntRect(0, 0, 0, 0);
    if (!CanProcess(filter, maskBounds, g->wholeArea, !showDialog)) return 1;

    // Stays 0 when no dialog is shown, so such a run counts as accepted.
    int answer = 0;
    if (showDialog) {
        PU::Watch_Cursor_Active(gFilterRecord, false);
        std::unique_ptr<QTimer> testAnswer = ArmDialogAnswer();
        answer = filter->RunUserInterface();
        // Tells DoFinish whether to store the parameters; a cancelled dialog leaves the host's
        // copies untouched.
        g->writeBackParameters = answer == 0;
    }

    // Fetched again because the dialog may have changed the values given to the filter earlier.
    FilterParametersMap current;
    filter->GetCurrentParameters(current);
    const bool newLayer = current.GetParameter<bool>(KvKey("NLnl"));
    g->outputOnNewLayer = false;
    if (PU::OutputOnNewLayerAvailable() && answer == 0) g->outputOnNewLayer = newLayer;
    if (answer == 0) PU::StillWorking();
    else PU::ClearImageRequests();
    return int16(answer);
}

int16 PhotoshopSelectorHandler::DoContinue()
{
    FilterGlobals* g = gFilterGlobals;
    // The host repeats this call for as long as image requests remain, so they are cleared again
    // after rendering to let it move on to the finish call.
    PU::ClearImageRequests();
    int rc = 0;
    // With output on a new layer nothing is rendered here; the descriptor written in DoFinish
    // carries the new-layer keys instead.
    if (!g->outputOnNewLayer) {
        rc = g->generalFilter->Render();
        // In a new-layer run -108 and -1 are reported here and turned into 1. In other runs the
        // filter's code reaches the host unchanged.
        if (rc == -108 && g->applyingInNewLayer) {
            DisplayErrorMessage(tr("The filter ran out of available memory while rendering the effect."));
            rc = 1;
        } else if (rc == -1 && g->applyingInNewLayer) {
            DisplayErrorMessage(tr("A general error occurred while rendering the effect."));
            rc = 1;
        }
    }
    PU::ClearImageRequests();
    return int16(rc);
}

int16 PhotoshopSelectorHandler::DoFinish()
{
    int16 result = 0;
    FilterGlobals* g = gFilterGlobals;
    // The write-back needs the filter, the suites and the record, so it comes before all teardown.
    // The globals may be null if setup never got that far.
    if (g && g->writeBackParameters && g->generalFilter) {
        try {
            FilterParametersMap parameters;
            if (g->generalFilter->GetCurrentParameters(parameters) == 0) {
                // The result is not checked, so the block is still written when the descriptor
                // cannot be.
                WriteParametersToHostScriptingSystem(parameters);
                WriteParametersToHostParameterBlock(parameters);
            }
        } catch (const std::bad_alloc&) {
            // Reached from fetching the parameters or building the descriptor; the block writer
            // swallows its own exceptions.
            result = -108;
        }
    }
    delete g;
    gFilterGlobals = nullptr;
    ReleaseSuites();
    gFilterRecord = nullptr;
    return result;
}

// ---- The parameter block ----------------------------------------------------------------------------------

void PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(FilterParametersMap& parameters)
{
    try {
        Handle handle = gFilterRecord->parameters;
        // Having no stored block is normal, and the parameters then stay as the caller passed
        // them.
        if (!handle || !gFilterRecord->handleProcs) return;
        const int size = PU::HostGetHandleSize(handle);
        const void* data = PU::HostLockHandle(handle, false);
        if (!data) return;
        ParameterBlock::Read(static_cast<const char*>(data), size, parameters);
        PU::HostUnlockHandle(handle);
    } catch (...) {
    }
}

void PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(FilterParametersMap& parameters)
{
    try {
        const QByteArray block = ParameterBlock::Write(parameters);
        // The new block is made and filled before the old one goes, so a host without memory keeps the old.
        Handle fresh = PU::HostNewHandle(int32(block.size()));
        if (!fresh) return;
        void* data = PU::HostLockHandle(fresh, false);
        if (!data) {
            // Nothing else refers to the new handle yet, so it is disposed of here and the record
            // keeps its old block.
            PU::HostDisposeHandle(fresh);
            return;
        }
        std::memcpy(data, block.constData(), size_t(block.size()));
        PU::HostUnlockHandle(fresh);
        if (gFilterRecord->parameters) PU::HostDisposeHandle(gFilterRecord->parameters);
        gFilterRecord->parameters = fresh;
    } catch (...) {
    }
}

// ---- The scripting descriptor -----------------------------------------------------------------------------

QString PhotoshopSelectorHandler::MapParameterText(const QVariantMap& map)
{
    // Flattens the map in key order, with the same separator inside and between entries, so the
    // text reads as triples. For a = 1 and b = true it gives "a -=- int -=- 1 -=- b -=- bool -=-
    // true". An empty map gives an empty string.
    QStringList parts;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        parts << QStringLiteral("%1 -=- %2 -=- %3").arg(it.key(), QString::fromLatin1(it.value().typeName()), it.value().toString());
    return parts.join(QStringLiteral(" -=- "));
}

void PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(FilterParametersMap& parameters)
{
    const DescriptorSuite* suite = s_PSActionDescriptor;
    const DescriptorParameters* dp = gFilterRecord->descriptorParameters;
    if (!suite || !dp || !dp->descriptor) return;
    Descriptor descriptor = nullptr;
    if (suite->handleToDescriptor(dp->descriptor, &descriptor) != 0 || !descriptor) return;
    uint32 count = 0;
    suite->getCount(descriptor, &count);
    // Returning before the clear() below keeps the values read from the parameter block.
    if (count == 0) {
        suite->free(descriptor);
        return;
    }
    uint8 applying = 0;
    // This marker ends the read early: the other entries are ignored, the block's values stay and
    // the adapter is not marked as scripted.
    if (suite->hasKey(descriptor, FourCC("NLap"), &applying) == 0 && applying) {
        gFilterGlobals->applyingInNewLayer = true;
        suite->free(descriptor);
        return;
    }
    if (gFilterGlobals->hostAdapter) gFilterGlobals->hostAdapter->scripted = true;
    parameters.clear();
    for (uint32 i = 0; i < count; ++i) {
        uint32 key = 0, type = 0;
        if (suite->getKey(descriptor, i, &key) != 0) continue;
        if (suite->getType(descriptor, key, &type) != 0) continue;
        // The bits are kept when the key becomes a signed map key; the writer casts back to uint32
        // and gets the same key.
        const int parameterKey = int(int32(key));
        if (type == kTypeText) {
            if (!s_ASZStringSuite) continue;
            ZString z = nullptr;
            if (suite->getZString(descriptor, key, &z) != 0 || !z) continue;
            size_t length = 0;
            // Outside text: a length the host reports beyond all reason is not copied.
            if (s_ASZStringSuite->lengthAsUnicodeCString(z, &length) == 0 && length * 2 <= kMostDescriptorTextBytes) {
                // One unit more than the reported length, with the last forced to 0, so the text
                // always ends inside the buffer. A length of 5 gives 6 units.
                std::vector<uint16> units(length + 1, 0);
                if (s_ASZStringSuite->asUnicodeCString(z, units.data(), units.size()) == 0) {
                    units.back() = 0;
                    parameters.insert(parameterKey, QString::fromUtf16(reinterpret_cast<const char16_t*>(units.data())));
                }
            }
            s_ASZStringSuite->release(z);
        } else if (type == kTypeBoolean) {
            uint8 v = 0;
            // A failed read stores false, and the number branches likewise store 0, so the key is
            // still present. Failed text is left out instead.
            if (suite->getBoolean(descriptor, key, &v) != 0) v = 0;
            parameters.insert(parameterKey, QVariant(v != 0));
        } else if (type == kTypeFloat) {
            double v = 0.0;
            if (suite->getFloat(descriptor, key, &v) != 0) v = 0.0;
            parameters.insert(parameterKey, QVariant(v));
        } else if (type == kTypeInteger) {
            int32 v = 0;
            if (suite->getInteger(descriptor, key, &v) != 0) v = 0;
            parameters.insert(parameterKey, QVariant(int(v)));
        }
    }
    suite->free(descriptor);
    // These describe one earlier run and are not filter settings. NLnl is not among them, so
    // DoStart can still find the new-layer choice.
    for (uint32 key : kNewLayerKeys) parameters.remove(int(int32(key)));
}

// Adds the extra entries for a run whose result goes on a new layer. Every key written here is
// also in kNewLayerKeys, so a later read drops it; a key added here belongs in that list too.
void PhotoshopSelectorHandler::WriteNewLayerParametersToHostScriptingSystem(FilterParametersMap& parameters,
                                                                            Descriptor descriptor)
{
    const DescriptorSuite* suite = s_PSActionDescriptor;
    IGeneralFilter* filter = gFilterGlobals->generalFilter;
    suite->putString(descriptor, FourCC("NLav"), "3");
    suite->putBoolean(descriptor, FourCC("NLab"), 1);
    suite->putBoolean(descriptor, FourCC("NLdu"), 1);
    suite->putBoolean(descriptor, FourCC("NLde"), 0);
    suite->putBoolean(descriptor, FourCC("NLis"), PU::LayerWithoutSelection() ? 1 : 0);
    suite->putInteger(descriptor, FourCC("NLlo"), parameters.GetParameter<int>(KvKey("Intn")));
    PutText(descriptor, FourCC("NLfn"), filter->GetFilterName());
    suite->putString(descriptor, FourCC("NLfi"), filter->GetFilterUniqueIdentifier().toLocal8Bit().constData());
}

// Refills the caller's map from the filter, so what was passed in does not decide what is written.
// A host without the descriptor suite counts as success, since there is nowhere to write.
int PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(FilterParametersMap& parameters)
{
    const int got = gFilterGlobals->generalFilter->GetCurrentParameters(parameters);
    if (got != 0) return got;
    if (!DescriptorSuitesReady()) return 0;
    const DescriptorSuite* suite = s_PSActionDescriptor;
    Descriptor descriptor = nullptr;
    const SuiteError made = suite->make(&descriptor);
    // A call that reports success but yields no descriptor becomes -1, so the caller never sees 0
    // for it.
    if (made != 0 || !descriptor) return made != 0 ? int(made) : -1;
    if (gFilterGlobals->outputOnNewLayer) WriteNewLayerParametersToHostScriptingSystem(parameters, descriptor);
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        const uint32 key = uint32(it.key());
        const QVariant& v = it.value();
        // The stored type picks the descriptor type, which the reader uses to rebuild the value.
        // Maps become text and come back as plain strings; types not listed are left out.
        switch (v.metaType().id()) {
        case QMetaType::Bool: suite->putBoolean(descriptor, key, v.toBool() ? 1 : 0); break;
        case QMetaType::Int: suite->putInteger(descriptor, key, int32(v.toInt())); break;
        case QMetaType::Double: suite->putFloat(descriptor, key, v.toDouble()); break;
        case QMetaType::QString: PutText(descriptor, key, v.toString()); break;
        case QMetaType::QVariantMap: PutText(descriptor, key, MapParameterText(v.toMap())); break;
        default: break;
        }
    }
    DescriptorParameters* dp = gFilterRecord->descriptorParameters;
    if (dp) {
        // The new descriptor handle is made before the old one goes.
        Handle fresh = nullptr;
        if (suite->asHandle(descriptor, &fresh) == 0 && fresh) {
            // If no handle could be made, this is skipped and the host keeps its previous
            // descriptor.
            if (dp->descriptor && gFilterRecord->handleProcs) PU::HostDisposeHandle(dp->descriptor);
            dp->descriptor = fresh;
        }
    }
    // The working descriptor is freed whether or not the handover worked; the host's record holds
    // the separate handle.
    suite->free(descriptor);
    return 0;
}
