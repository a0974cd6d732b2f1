#pragma once

#include <QObject>
#include <QString>

#include "foundation/IntRect.h"
#include "framework/FilterParameters.h"
#include "platform/pluginapi/PluginApi.h"

class IGeneralFilter;

// What the plug-in does for each step of a filter run, once the dispatcher has made the invocation's state.
// Never instantiated: a QObject only for the translation context of its messages.
class PhotoshopSelectorHandler : public QObject {
    Q_OBJECT
public:
    static void AcquireSuites();
    static void ReleaseSuites();

    static bool CheckRequirements();
    static pluginapi::int16 DoParameters();
    static pluginapi::int16 DoPrepare();
    static pluginapi::int16 DoStart();
    static pluginapi::int16 DoContinue();
    static pluginapi::int16 DoFinish();

    static bool CanProcess(IGeneralFilter* filter, const IntRect& maskBounds, bool wholeArea, bool quiet);
    static void DisplayErrorMessage(const QString& text);
    static bool HostCanUseCocoaPlugin(const pluginapi::FilterRecord* record);

    // Parameter exchange with the host (the record's parameter block and its scripting descriptor).
    static void ReadParametersFromHostParameterBlock(FilterParametersMap& parameters);
    static void ReadParametersFromHostScriptingSystem(FilterParametersMap& parameters);
    static int WriteParametersToHostScriptingSystem(FilterParametersMap& parameters);
    static void WriteNewLayerParametersToHostScriptingSystem(FilterParametersMap& parameters,
                                                             pluginapi::Descriptor descriptor);
    static void WriteParametersToHostParameterBlock(FilterParametersMap& parameters);

    // The text a Map value travels as in the descriptor: key, type name and value of each entry, joined by " -=- ".
    static QString MapParameterText(const QVariantMap& map);

    // The longest descriptor text taken from a host, in bytes of UTF-16; longer ones are skipped.
    static constexpr size_t kMostDescriptorTextBytes = size_t(1) << 20;

private:
    PhotoshopSelectorHandler() = default;
};
