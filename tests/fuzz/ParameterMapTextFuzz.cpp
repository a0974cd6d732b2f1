// The text a host's scripting gives for a Map-typed parameter.
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QVariantMap map = GeneralFilter::MapFromParameterText(fuzz_support::Text(data, size));
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // An invalid value is let through; a valid one must be text, int, double or bool. An empty
        // map passes, since the loop has nothing to check.
        const int type = it.value().metaType().id();
        if (it.value().isValid() && type != QMetaType::QString && type != QMetaType::Int &&
            type != QMetaType::Double && type != QMetaType::Bool)
            fuzz_support::Fail("a value of a type outside text cannot name");
    }
    return 0;
}
