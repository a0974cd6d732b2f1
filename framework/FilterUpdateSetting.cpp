#include "framework/Filter.h"

// Until the reader of older setting documents is in place: the map gets the filter's defaults and the document
// counts as not read, so an import lists it as not upgraded and writes nothing.
bool Filter::UpdateSetting(const QString&, FilterParametersMap& out, QString& report)
{
    out.Clear();
    FilterParametersMap defaults;
    InitializeParameters(defaults);
    out = defaults;
    report += QStringLiteral("Error found while trying to read setting\n");
    return false;
}
