// Setting documents as files and as strings: reading, validation, the reading of older documents, and
// writing back what was read.
#include <QBuffer>
#include <QXmlStreamReader>

#include "framework/XMLSettingReader.h"
#include "framework/XMLSettingWriter.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestFilters.h"

namespace {

using fuzz_support::Fail;

// A failed read with broken XML must leave the map as it was.
void ReadAsFile(const QByteArray& bytes, const FilterParametersMap& start)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&buffer);
    // Every input starts from a copy of the same map, so the comparison after the read has a known
    // state to hold against.
    FilterParametersMap m = start;
    XMLSettingReader().ReadSettings(xml, m);
    if (xml.hasError() && !(m == start)) Fail("a read that failed changed the map");

    // The first reader has used up its buffer, so validation gets a new one over the same bytes
    // and starts at the first byte.
    QBuffer again;
    again.setData(bytes);
    again.open(QIODevice::ReadOnly);
    QXmlStreamReader validation(&again);
    QString name, category, description;
    XMLSettingReader().ValidateSettings(validation, QStringLiteral("BlackAndWhite"), name, category, description);
}

// What was read is written back; a written document reads back whole, its texts unchanged.
void ReadAsStringAndWriteBack(const QString& text, const FilterParametersMap& start)
{
    FilterParametersMap m = start;
    // Text that is refused leaves nothing to write back, so the run ends here, before the
    // validation below.
    if (!XMLSettingReader().ReadSettingsFromXMLString(text, m)) return;
    QString written;
    if (!XMLSettingWriter().WriteSettingsToXMLString(written, m)) return;
    // Reading back begins from the same start map, so keys that the document does not mention are
    // equal on both sides.
    FilterParametersMap back = start;
    if (!XMLSettingReader().ReadSettingsFromXMLString(written, back)) Fail("a written document did not read back");
    for (const int key : {KvKey("SEls"), KvKey("SElc"), KvKey("SEld")})
        if (back.value(key).toMap().keys() != m.value(key).toMap().keys()) Fail("locales did not read back");
    if (back.value(KvKey("SEls")) != m.value(KvKey("SEls"))) Fail("a name did not read back");
    // Only texts under keys that the start map already holds are compared. A text lost on the way
    // fails too, because value() then gives an invalid QVariant, which differs from the string.
    for (auto it = m.constBegin(); it != m.constEnd(); ++it)
        if (it.value().metaType().id() == QMetaType::QString && start.contains(it.key()) &&
            back.value(it.key()) != it.value())
            Fail("a text value did not read back");

    QString name, category, description;
    XMLSettingReader().ValidateSettingInXMLString(text, QStringLiteral("BlackAndWhite"), name, category, description);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GeneralFilter& live = fuzz_support::Live();
    static TestFilters::NamedInvertFilter colorFilm("ColorFilm", true);
    // The comma expression makes the call part of a static initializer, so registration runs once
    // per process and not for each input.
    static const bool registered = (colorFilm.RegisterParameterTypes(), true);
    (void)registered;

    const FilterParametersMap start = live.parameters;
    ReadAsFile(fuzz_support::Bytes(data, size), start);
    const QString text = fuzz_support::Text(data, size);
    ReadAsStringAndWriteBack(text, start);
    // Both filters get the same text, each with an empty map and report. The results are not
    // compared, so this step can only show a failure inside UpdateSetting.
    for (Filter* filter : {static_cast<Filter*>(live.filter.get()), static_cast<Filter*>(&colorFilm)}) {
        FilterParametersMap out;
        QString report;
        filter->UpdateSetting(text, out, report);
    }
    return 0;
}
