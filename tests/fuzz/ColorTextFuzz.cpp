// Colour text: any text gives a colour whose own text reads back as the same colour.
#include "foundation/KvColor.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KvColor color;
    color.SetComponentsFromText(fuzz_support::Text(data, size));
    const QString written = color.GetComponentsAsText();
    KvColor again;
    again.SetComponentsFromText(written);
    if (again.GetComponentsAsText() != written) fuzz_support::Fail("colour text did not read back");
    return 0;
}
