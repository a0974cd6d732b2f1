// The parameter block a host keeps for the plug-in: a block that does not read leaves the map as it was; one that
// reads is written again, and that block reads back as the same map (compared as written, so NaN equals NaN).
#include "plugin/ParameterBlock.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FilterParameters kept;
    kept.insert(7, QVariant(3.5));
    kept.insert(9, QVariant(QStringLiteral("kept")));
    const QByteArray before = ParameterBlock::Write(kept);
    if (!ParameterBlock::Read(reinterpret_cast<const char*>(data), static_cast<qint64>(size), kept)) {
        if (ParameterBlock::Write(kept) != before) fuzz_support::Fail("a block that did not read changed the map");
        return 0;
    }

    FilterParameters read;
    if (!ParameterBlock::Read(reinterpret_cast<const char*>(data), static_cast<qint64>(size), read))
        fuzz_support::Fail("a block read into one map but not into another");
    const QByteArray written = ParameterBlock::Write(read);
    FilterParameters again;
    if (!ParameterBlock::Read(written.constData(), written.size(), again))
        fuzz_support::Fail("a written block did not read");
    if (ParameterBlock::Write(again) != written) fuzz_support::Fail("a written block read back as another map");
    return 0;
}
