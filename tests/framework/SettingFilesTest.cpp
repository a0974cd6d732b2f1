/*
 * Checks how settings are written as XML, read back and validated, both as strings and as files.
 * The fixture keeps a live filter, because the writer refuses to work without one and the filter's
 * parameters serve as the defaults for reading, and a temporary folder for the files. Typical
 * tests build a map or a document, pass it through XMLSettingWriter or XMLSettingReader, and
 * compare the text, bytes or map exactly. Broken or refused documents must leave the caller's map
 * as it was, and a failed write must leave the old string or file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "framework/GeneralFilter.h"
#include "framework/ParameterTypeRegistry.h"
#include "framework/XMLSettingReader.h"
#include "framework/XMLSettingWriter.h"
#include "tests/framework/SettingTestSupport.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

namespace {

// SEls, SElc and SEld hold maps from locale to text for name, category and description. SEna, SEca
// and SEde hold the single texts that the reader picks from those maps.
const int SEls = KvKey("SEls"), SElc = KvKey("SElc"), SEld = KvKey("SEld");
const int SEna = KvKey("SEna"), SEca = KvKey("SEca"), SEde = KvKey("SEde");
const int SEus = KvKey("SEus"), CGst = KvKey("CGst"), SVvs = KvKey("SVvs");

// The example setting: "Soft" in the category "Portrait", grain strength 25, a factory setting.
FilterParametersMap ExampleMap()
{
    // The new map already holds an empty SEld, which is why the written desc attribute is empty.
    FilterParametersMap m;
    m.SetParameter(SEls, Texts({{"en_US", "Soft"}}));
    m.SetParameter(SElc, Texts({{"en_US", "Portrait"}}));
    m.SetParameter(CGst, 25.0);
    m.SetParameter(SEus, false);
    return m;
}

// The XML declaration is left out because the string and file forms begin with different ones.
// 1128756084 is CGst and 1397060979 is SEus; the latter has no comment line because no description
// is registered for it. The localised maps appear under languages and not as param elements.
const char kExampleBody[] =
    "<setting set=\"Silvane 3\" filter=\"BlackAndWhite\" kvxml_version=\"1\">\n"
    "    <languages>\n"
    "        <lang locale=\"en_US\" name=\"Soft\" category=\"Portrait\" desc=\"\"/>\n"
    "    </languages>\n"
    "    <parameters>\n"
    "        <!--Grain Strength-->\n"
    "        <param keyid=\"1128756084\">25</param>\n"
    "        <param keyid=\"1397060979\">false</param>\n"
    "    </parameters>\n"
    "</setting>\n";

// A current setting document with one English name around the given parameter lines.
QString Document(const QString& params, const QString& version = "1")
{
    // The parameter text is inserted as it is, so a caller can also pass malformed elements to
    // build a broken document.
    return "<?xml version=\"1.0\"?>\n<setting set=\"Silvane 3\" filter=\"BlackAndWhite\" kvxml_version=\"" + version +
           "\">\n<languages><lang locale=\"en_US\" name=\"Soft\" category=\"Portrait\" desc=\"d\"/></languages>\n"
           "<parameters>" + params + "</parameters>\n</setting>\n";
}

QString Param(int key, const QString& text)
{
    // The text is not escaped, so callers write entities themselves. Passing both arguments in one
    // arg call replaces the two markers in one pass, so a percent sign in the text is not taken
    // for a marker.
    return QString("<param keyid=\"%1\">%2</param>").arg(QString::number(key), text);
}

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened gives the same empty array as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only if all bytes were accepted; the file is closed when f goes out of scope, so
    // callers can read it at once.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The written line of the one `param` whose key is given (without its indentation).
QString ParamLine(const QString& document, int key)
{
    // The closing quote and bracket are part of the search text, so a key cannot match a longer
    // number. A value containing a line break would give only its first line, and an absent key
    // gives a null string.
    const QString start = QString("<param keyid=\"%1\">").arg(key);
    for (const QString& line : document.split('\n'))
        if (line.trimmed().startsWith(start)) return line.trimmed();
    return QString();
}

class SettingFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestFilters::InstallNamed();
        live = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, 0));
        ASSERT_NE(live, nullptr);
        // Without a usable temporary folder the file tests would fail for unrelated reasons, so
        // the test body is skipped.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { DeleteGeneralFilter(live); }

    // The live filter's defaults, the map a reader normally starts from.
    FilterParametersMap Defaults() const { return live->parameters; }

    TestHostAdapter host{8, 8, 1};
    GeneralFilter* live = nullptr;
    // QTemporaryDir removes its folder and the files in it when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(SettingFilesTest, ExampleSettingStringAndFileForms)
{
    // The writer appends to the string it is given and does not replace it, so the earlier text
    // must still be in front.
    QString text = "kept ";
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, ExampleMap()));
    EXPECT_EQ(text, QString("kept <?xml version=\"1.0\"?>\n") + kExampleBody);

    const QString path = dir.filePath("Portrait__Soft.f1s");
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, ExampleMap()));
    const QByteArray bytes = ReadAll(path);
    // Only the file form names an encoding: it is UTF-16, little-endian, with a byte order mark.
    const QByteArray expected =
        Utf16LeWithMark((std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n") + kExampleBody).c_str());
    EXPECT_EQ(bytes, expected);
    // Guarantees enough bytes for the checks of both ends.
    ASSERT_GE(bytes.size(), 6);
    // The mark FF FE is followed by "<" as 3C 00. The length is passed explicitly because the
    // literal contains a zero byte, which would otherwise end it.
    EXPECT_EQ(bytes.left(4), QByteArray("\xFF\xFE<\0", 4));
    EXPECT_EQ(bytes.right(2), QByteArray("\n\0", 2));
    // Lines end in a plain line feed; in this encoding a carriage return would show as 0D 00.
    EXPECT_FALSE(bytes.contains(QByteArray("\r\0", 2)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Portrait__Soft.f1s"});  // no temporary left
}

TEST_F(SettingFilesTest, ValueTextsByType)
{
    // Doubles are written with 15 significant digits, so 123456789012345678 becomes
    // 1.23456789012346e+17 and one third ends after fifteen threes. Values with no text form, such
    // as a map or an invalid variant, give an empty element. An apostrophe stays as it is, while
    // the double quote is escaped.
    struct Case {
        const char* what;
        int key;
        QVariant value;
        const char* line;
    };
    // This key has no registry entry; its value is still written, just without a comment line.
    const int unknown = KvKey("ZZzz");
    const Case cases[] = {
        {"25.0", CGst, 25.0, "<param keyid=\"1128756084\">25</param>"},
        {"one third", CGst, 1.0 / 3.0, "<param keyid=\"1128756084\">0.333333333333333</param>"},
        {"0.5", CGst, 0.5, "<param keyid=\"1128756084\">0.5</param>"},
        {"0.00001", CGst, 0.00001, "<param keyid=\"1128756084\">1e-05</param>"},
        {"1e20", CGst, 1e20, "<param keyid=\"1128756084\">1e+20</param>"},
        {"-2.5", CGst, -2.5, "<param keyid=\"1128756084\">-2.5</param>"},
        {"18 digits", CGst, 123456789012345678.0, "<param keyid=\"1128756084\">1.23456789012346e+17</param>"},
        {"film code", KvKey("CGff"), KvKey("fiF1"), "<param keyid=\"1128752742\">1718175281</param>"},
        {"negative int", SVvs, -5, "<param keyid=\"1398175347\">-5</param>"},
        {"bool", SEus, true, "<param keyid=\"1397060979\">true</param>"},
        {"escapes", KvKey("CErg"), QString("a<b & \"c\" 'd'>"),
         "<param keyid=\"1128624743\">a&lt;b &amp; &quot;c&quot; 'd'&gt;</param>"},
        {"empty text", KvKey("CErg"), QString(), "<param keyid=\"1128624743\"></param>"},
        {"map value", CGst, QVariantMap{{"a", 1}}, "<param keyid=\"1128756084\"></param>"},
        {"invalid value", CGst, QVariant(), "<param keyid=\"1128756084\"></param>"},
        {"unregistered key", unknown, 7, "<param keyid=\"1515879034\">7</param>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParametersMap m;
        m.SetParameter(c.key, c.value);
        QString text;
        ASSERT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, m));
        EXPECT_EQ(ParamLine(text, c.key), QString(c.line));
        // A comment with the registry's description precedes the line exactly when there is a description.
        const QStringList lines = text.split('\n');
        int at = 0;
        while (at < lines.size() && lines[at].trimmed() != QString(c.line)) ++at;
        // Stops before lines[at] could run past the end. The line before it exists, because the
        // document starts with the XML declaration.
        ASSERT_LT(at, lines.size());
        const QString description = ParameterTypeRegistry::single.GetDescriptionForKey(c.key);
        if (description.isEmpty())
            EXPECT_EQ(lines[at - 1], "    <parameters>");
        else
            EXPECT_EQ(lines[at - 1], "        <!--" + description + "-->");
    }
}

TEST_F(SettingFilesTest, LanguagesInCodeUnitOrderWithEscapedAttributes)
{
    FilterParametersMap m;
    // The locales are given out of order to show that the output is sorted: de_DE, en_US, fr_FR.
    // Tab, line feed and carriage return become character references, since an XML parser would
    // turn the bare characters in an attribute into spaces.
    m.SetParameter(SEls, Texts({{"fr_FR", "Doux"}, {"en_US", "a\tb\nc\rd\"e&f<g>h"}, {"de_DE", "Weich"}}));
    m.SetParameter(SElc, Texts({{"de_DE", "Porträt"}}));
    m.SetParameter(SEld, Texts({{"fr_FR", "doux et 'clair'"}}));
    // These three are derived from the localised maps on reading, so the writer leaves them out,
    // and parameters ends up as an empty element.
    m.SetParameter(SEna, QString("not written"));
    m.SetParameter(SEca, QString("not written"));
    m.SetParameter(SEde, QString("not written"));
    QString text;
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, m));
    EXPECT_EQ(text, QString::fromUtf8(
                        "<?xml version=\"1.0\"?>\n"
                        "<setting set=\"Silvane 3\" filter=\"BlackAndWhite\" kvxml_version=\"1\">\n"
                        "    <languages>\n"
                        "        <lang locale=\"de_DE\" name=\"Weich\" category=\"Porträt\" desc=\"\"/>\n"
                        "        <lang locale=\"en_US\" name=\"a&#9;b&#10;c&#13;d&quot;e&amp;f&lt;g&gt;h\" "
                        "category=\"\" desc=\"\"/>\n"
                        "        <lang locale=\"fr_FR\" name=\"Doux\" category=\"\" desc=\"doux et 'clair'\"/>\n"
                        "    </languages>\n"
                        "    <parameters/>\n"
                        "</setting>\n"));

    FilterParametersMap back;
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(text, back));
    EXPECT_EQ(back.value(SEls).toMap(), m.value(SEls).toMap());
    // Each written locale comes back with a category, empty where the original map had no entry.
    // The comparison therefore uses a fuller map than the one written.
    EXPECT_EQ(back.value(SElc).toMap(), Texts({{"de_DE", "Porträt"}, {"en_US", ""}, {"fr_FR", ""}}));
    EXPECT_EQ(back.value(SEld).toMap(), Texts({{"de_DE", ""}, {"en_US", ""}, {"fr_FR", "doux et 'clair'"}}));
}

TEST_F(SettingFilesTest, NoLanguagesAndNoParameters)
{
    FilterParametersMap m;  // only the three empty localised maps
    // A plain SEna produces no output of its own and no language entry.
    m.SetParameter(SEna, QString("x"));
    QString text;
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, m));
    EXPECT_EQ(text, QString("<?xml version=\"1.0\"?>\n"
                            "<setting set=\"Silvane 3\" filter=\"BlackAndWhite\" kvxml_version=\"1\">\n"
                            "    <languages/>\n"
                            "    <parameters/>\n"
                            "</setting>\n"));

    // Without a name the values are still read, but the document is not a usable setting.
    FilterParametersMap values;
    values.SetParameter(CGst, 12.5);
    values.SetParameter(SVvs, 3);
    // The writer appends, so the first document has to be cleared away.
    text.clear();
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, values));
    EXPECT_TRUE(text.contains("    <languages/>\n"));
    FilterParametersMap back = Defaults();
    // This false result differs from the one for a broken document: the document is well formed,
    // so its values are stored and SEna is emptied. A caller must not take false to mean an
    // unchanged map.
    EXPECT_FALSE(XMLSettingReader().ReadSettingsFromXMLString(text, back));
    EXPECT_EQ(back.GetParameter<double>(CGst), 12.5);
    EXPECT_EQ(back.GetParameter<int>(SVvs), 3);
    EXPECT_EQ(back.GetParameter<QString>(SEna), "");
}

TEST_F(SettingFilesTest, WritingNeedsALiveFilter)
{
    DeleteGeneralFilter(live);
    // Keeps TearDown from deleting the filter a second time.
    live = nullptr;
    QString text = "kept";
    // The writer needs the live filter, and without it neither form may have a partial effect: the
    // string stays and no file appears.
    EXPECT_FALSE(XMLSettingWriter().WriteSettingsToXMLString(text, ExampleMap()));
    EXPECT_EQ(text, "kept");
    const QString path = dir.filePath("x.f1s");
    EXPECT_FALSE(XMLSettingWriter().WriteSettingsToFile(path, ExampleMap()));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(SettingFilesTest, RoundTripsThroughBothForms)
{
    FilterParametersMap m = Defaults();
    m.SetParameter(SEls, Texts({{"en_US", "Soft & <warm>"}, {"de_DE", "Weich \"warm\""}}));
    m.SetParameter(SElc, Texts({{"en_US", "Portrait"}, {"de_DE", "Porträt"}}));
    m.SetParameter(SEld, Texts({{"en_US", "line one\nline two\ttabbed"}}));
    // 15 significant digits are enough to bring 0.1 and 1e-5 back to exactly the same doubles.
    m.SetParameter(CGst, 0.1);
    m.SetParameter(KvKey("CGsr"), 1e-5);
    // The two ends of the int range must survive the way through text without saturating to
    // another value.
    m.SetParameter(SVvs, INT_MIN);
    m.SetParameter(KvKey("RndS"), INT_MAX);
    m.SetParameter(KvKey("CFsl"), false);
    m.SetParameter(SEus, true);
    m.SetParameter(KvKey("CEre"), QString("RedCurve: 3 0 0 0 0 0 0 0.5 0.25 1 1"));
    FilterParametersMap expected = m;
    // These texts follow the default locale, or en_US where the map has no entry for it. With
    // de_DE as the default they would be the German ones.
    expected.SetParameter(SEna, QString("Soft & <warm>"));
    expected.SetParameter(SEca, QString("Portrait"));
    expected.SetParameter(SEde, QString("line one\nline two\ttabbed"));
    // Every written locale comes back with a description, empty where it had none.
    expected.SetParameter(SEld, Texts({{"de_DE", ""}, {"en_US", "line one\nline two\ttabbed"}}));

    const QString path = dir.filePath("round.f1s");
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, m));
    // Keys the registry does not know are not read; they keep the defaults the reader starts from.
    FilterParametersMap fromFile = Defaults();
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromFile(path, fromFile));
    EXPECT_TRUE(fromFile == expected);
    // Equality alone is not enough, since QVariant can treat an int and a double of the same value
    // as equal; the stored types are compared too. Going key by key also names the key that
    // differs.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        EXPECT_EQ(fromFile.value(it.key()), it.value()) << KvKeyText(it.key()).toStdString();
        EXPECT_EQ(fromFile.value(it.key()).metaType(), it.value().metaType()) << KvKeyText(it.key()).toStdString();
    }

    QString text;
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, m));
    FilterParametersMap fromString = Defaults();
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(text, fromString));
    EXPECT_TRUE(fromString == expected);
}

TEST_F(SettingFilesTest, CarriageReturnsAndSurrogatePairsRoundTrip)
{
    const int CErg = KvKey("CErg");
    // This is U+1F39E, which UTF-16 stores as the pair D83C DF9E.
    const QString pair = QString::fromUtf8("\xF0\x9F\x8E\x9E");  // one character outside the basic plane
    // A carriage return must be written as &#13;, because an XML parser turns a bare one into a
    // line feed and "x\ry" would come back changed. A line feed in element text is written as it
    // is, so the second expected text ends at the real line break.
    const struct {
        QString value;
        const char* line;  // nullptr: not checked
    } cases[] = {
        {"x\ry", "<param keyid=\"1128624743\">x&#13;y</param>"},
        {"x\r\ny", "<param keyid=\"1128624743\">x&#13;\n"},
        {"\r", "<param keyid=\"1128624743\">&#13;</param>"},
        {"a\r\rb\r", nullptr},
        {"film " + pair, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        FilterParametersMap m = ExampleMap();
        m.SetParameter(CErg, c.value);
        m.SetParameter(SEls, Texts({{"en_US", "Soft"}}));
        // The same value also goes into an attribute, where the parser treats white space
        // differently from element text.
        m.SetParameter(SEld, QVariantMap{{"en_US", c.value}});
        QString text;
        ASSERT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, m));
        if (c.line) {
            EXPECT_TRUE(text.contains(QString(c.line))) << text.toStdString();
        }
        FilterParametersMap fromString = Defaults();
        ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(text, fromString));
        EXPECT_EQ(fromString.GetParameter<QString>(CErg), c.value);
        // The description is the only one for en_US, the only locale with a name, so it is also
        // the one picked for SEde.
        EXPECT_EQ(fromString.GetParameter<QString>(SEde), c.value);

        // The same name is used for each case, so a write also has to replace the previous file
        // completely.
        const QString path = dir.filePath("cr.f1s");
        ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, m));
        FilterParametersMap fromFile = Defaults();
        ASSERT_TRUE(XMLSettingReader().ReadSettingsFromFile(path, fromFile));
        EXPECT_EQ(fromFile.GetParameter<QString>(CErg), c.value);
        EXPECT_EQ(fromFile.GetParameter<QString>(SEde), c.value);
    }
}

TEST_F(SettingFilesTest, ALoneSurrogateIsNotWritten)
{
    // D83C is the first half of a pair and DF9E the second. Either one alone, or both in the wrong
    // order, is no character and has no valid XML form.
    const QString high = QString("a") + QChar(0xD83C) + "b", low = QString("a") + QChar(0xDF9E);
    const QString reversed = QString(QChar(0xDF9E)) + QChar(0xD83C);
    const struct {
        const char* what;
        int key;
        QVariant value;
    } cases[] = {
        {"high in a value", KvKey("CErg"), high},
        {"low in a value", KvKey("CErg"), low},
        {"pair in the wrong order", KvKey("CErg"), reversed},
        {"in a name", SEls, QVariantMap{{"en_US", high}}},
        {"in a locale", SEls, QVariantMap{{low, "Soft"}}},
        {"in a category", SElc, QVariantMap{{"en_US", low}}},
        {"in a description", SEld, QVariantMap{{"en_US", high}}},
    };
    const QString path = dir.filePath("Portrait__Soft.f1s");
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, ExampleMap()));
    // Kept so that each failed write can be shown to leave the existing file byte for byte.
    const QByteArray old = ReadAll(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParametersMap m = ExampleMap();
        // Replaces one entry of a map that could otherwise be written, so the failure can only
        // come from the surrogate.
        m.SetParameter(c.key, c.value);
        QString text = "kept";
        EXPECT_FALSE(XMLSettingWriter().WriteSettingsToXMLString(text, m));
        EXPECT_EQ(text, "kept");
        EXPECT_FALSE(XMLSettingWriter().WriteSettingsToFile(path, m));
        EXPECT_EQ(ReadAll(path), old);
        // A failed write to a new name must not leave an empty or partial file there.
        EXPECT_FALSE(XMLSettingWriter().WriteSettingsToFile(dir.filePath("new.f1s"), m));
        EXPECT_FALSE(QFile::exists(dir.filePath("new.f1s")));
    }
    // A surrogate in a category of a locale without a name is never written, so it stops nothing.
    FilterParametersMap m = ExampleMap();
    // The names decide which locales are written. fr_FR has a category but no name, so its text
    // never reaches the output.
    m.SetParameter(SElc, QVariantMap{{"en_US", "Portrait"}, {"fr_FR", low}});
    QString text;
    EXPECT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, m));
}

TEST_F(SettingFilesTest, ReadingConvertsByTheRegisteredType)
{
    // Only the exact text "true" is true for a bool. Int texts are read as numbers and cut towards
    // zero, so 12.9 gives 12 and -3.7 gives -3, unlike GetParameter, which rounds a stored 2.5 to
    // 3. Values beyond the range stop at INT_MAX or INT_MIN, while nan, inf and letters store
    // nothing.
    struct Case {
        const char* what;
        int key;
        QString text;
        QVariant expected;  // invalid: the default stays
    };
    const int CErg = KvKey("CErg"), CFsl = KvKey("CFsl");
    const Case cases[] = {
        {"Bool true", CFsl, "true", true},
        {"Bool True", CFsl, "True", false},
        {"Bool 1", CFsl, "1", false},
        {"Int 12.9", SVvs, "12.9", 12},
        {"Int -3.7", SVvs, "-3.7", -3},
        {"Int exponent", SVvs, "1e3", 1000},
        {"Int largest", SVvs, "2147483647", INT_MAX},
        {"Int too large saturates", SVvs, "3000000000", INT_MAX},
        {"Int too small saturates", SVvs, "-1e20", INT_MIN},
        {"Int letters", SVvs, "abc", QVariant()},
        {"Int nan", SVvs, "nan", QVariant()},
        {"Int inf", SVvs, "inf", QVariant()},
        {"Double", CGst, "0.5", 0.5},
        {"Double exponent", CGst, "1e-05", 1e-05},
        {"Double nan", CGst, "nan", QVariant()},
        {"Double -inf", CGst, "-inf", QVariant()},
        {"Double letters", CGst, "x", QVariant()},
        {"String escapes", CErg, "x &lt; y &amp; z", QString("x < y & z")},
        {"String kept as stored", CErg, "RGBCurve: 2 0 0 0 0 0 0 1 1 ", QString("RGBCurve: 2 0 0 0 0 0 0 1 1 ")},
        {"Map-typed key", SEls, "en_US", Texts({{"en_US", "Soft"}})},  // only the document's lang
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FilterParametersMap before = Defaults();
        FilterParametersMap m = before;
        // The read as a whole succeeds even when the value is unusable; a bad value costs only its
        // own key.
        ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(Document(Param(c.key, c.text)), m));
        const QVariant want = c.expected.isValid() ? c.expected : before.value(c.key);
        EXPECT_EQ(m.value(c.key), want);
        // Checks that the value was stored in the registered type and not as the text from the
        // file.
        EXPECT_EQ(m.value(c.key).metaType(), want.metaType());
    }
}

TEST_F(SettingFilesTest, ReadingPassesOverWhatIsNoValue)
{
    const int unknown = KvKey("ZZzz");
    // 1398175347 is SVvs and 1128690540 is CFsl. An empty element does not store an empty or zero
    // value but leaves the default, and so does an element whose text comes after a comment.
    const QString params = "<param keyid=\"1128756084\"></param>"      // empty
                           "<param keyid=\"1398175347\"/>"             // empty-element tag
                           "<param keyid=\"1128690540\"><!--c-->false</param>"  // comment first
                           + Param(unknown, "5")                       // unregistered key
                           + Param(KvKey("CGmi"), "1") + Param(KvKey("CGmi"), "2");  // the later one wins
    FilterParametersMap m = Defaults();
    const FilterParametersMap before = m;
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(Document(params), m));
    EXPECT_EQ(m.value(CGst), before.value(CGst));
    EXPECT_EQ(m.value(SVvs), before.value(SVvs));
    EXPECT_EQ(m.value(KvKey("CFsl")), before.value(KvKey("CFsl")));
    // An unregistered key is skipped without an error, since there is no type to convert its text
    // to.
    EXPECT_FALSE(m.contains(unknown));
    EXPECT_EQ(m.GetParameter<double>(KvKey("CGmi")), 2.0);
    // Only the low 32 bits of a keyid name the key.
    m = Defaults();
    // 5423723380 - 4294967296 = 1128756084, so this number lands on CGst.
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(Document("<param keyid=\"5423723380\">7.5</param>"), m));
    EXPECT_EQ(m.GetParameter<double>(CGst), 7.5);
}

TEST_F(SettingFilesTest, ABadKeyOrBrokenXmlLeavesTheMapAsItWas)
{
    // A keyid may consist of digits only: sign, space, letters or nothing at all make the whole
    // document fail, not just that element. Twenty nines exceed even an unsigned 64-bit number. In
    // several cases valid values come before the fault, so the reader must hold them back until
    // the document is known to be good.
    struct Case {
        const char* what;
        QString text;
    };
    // The source for the cut documents; being complete, it fails only because of the cut.
    const QString good = Document(Param(CGst, "3"));
    const Case cases[] = {
        {"letters", Document(Param(CGst, "3") + "<param keyid=\"12a\">1</param>")},
        {"empty keyid", Document("<param keyid=\"\">1</param>" + Param(CGst, "3"))},
        {"no keyid", Document("<param>1</param>")},
        {"negative", Document("<param keyid=\"-5\">1</param>")},
        {"plus sign", Document("<param keyid=\"+1128756084\">1</param>")},
        {"space", Document("<param keyid=\" 1128756084\">1</param>")},
        {"too long", Document("<param keyid=\"99999999999999999999\">1</param>")},
        {"truncated", good.left(good.size() / 2)},
        {"root not closed", good.left(good.lastIndexOf("</setting>"))},
        {"mismatched tags", "<setting kvxml_version=\"1\"><param keyid=\"1128756084\">5</setting>"},
        {"garbage", "\x01\x02 not xml at all"},
        {"empty", ""},
        // Values before a setting element of another version were once stored before the read gave up.
        {"a later version 2", "<settings>" + Param(CGst, "3") + "<setting kvxml_version=\"2\"/></settings>"},
        {"a later bad key", Document(Param(CGst, "3") + Param(SVvs, "4") + "<param keyid=\"x\">1</param>")},
        {"broken after the values", Document(Param(CGst, "3")) + "<after>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParametersMap m = Defaults();
        // A name different from the document's "Soft" makes an early overwrite visible.
        m.SetParameter(SEna, QString("before"));
        const FilterParametersMap before = m;
        EXPECT_FALSE(XMLSettingReader().ReadSettingsFromXMLString(c.text, m));
        EXPECT_TRUE(m == before);
    }
}

TEST_F(SettingFilesTest, EveryReaderRefusesADocumentTypeDeclaration)
{
    // The document after its XML declaration, which the declaration of its type must follow.
    const auto body = [](const QString& params) {
        // Cutting off the declaration leaves room to put the document type between it and the
        // setting element, the only order XML allows.
        return Document(params).mid(QString("<?xml version=\"1.0\"?>\n").size());
    };
    // In the last case 2,000 references to 4,000 characters would make 8,000,000. The first case
    // declares no entities at all, so the declaration itself is enough for refusal.
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"declaration alone", "<!DOCTYPE setting>\n" + body(Param(CGst, "3"))},
        {"internal entity", "<!DOCTYPE setting [<!ENTITY e \"3\">]>\n" + body(Param(CGst, "&e;"))},
        // A 4,000-character entity referenced many times: a small file that would expand a thousandfold.
        {"amplified entity",
         "<!DOCTYPE setting [<!ENTITY e \"" + QString(4000, 'a') + "\">]>\n" +
             body(Param(KvKey("CErg"), QString("&e;").repeated(2000)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = "<?xml version=\"1.0\"?>\n" + c.text;
        FilterParametersMap m = Defaults();
        const FilterParametersMap before = m;
        EXPECT_FALSE(XMLSettingReader().ReadSettingsFromXMLString(text, m));
        EXPECT_TRUE(m == before);

        const QString path = dir.filePath("dtd.f1s");
        // Without an encoding in the declaration XML assumes UTF-8, so the bytes match the text.
        ASSERT_TRUE(WriteAll(path, text.toUtf8()));
        EXPECT_FALSE(XMLSettingReader().ReadSettingsFromFile(path, m));
        EXPECT_TRUE(m == before);

        // Validation is a separate entry point and has to refuse the same documents; the
        // description must keep its starting value.
        QString name = "n", category = "c", description = "d";
        EXPECT_FALSE(XMLSettingReader().ValidateSettingInXMLString(text, "BlackAndWhite", name, category, description));
        EXPECT_EQ(description, "d");
        EXPECT_FALSE(XMLSettingReader().ValidateSettingInFile(path, "BlackAndWhite", name, category, description));
        EXPECT_EQ(description, "d");
    }
}

TEST_F(SettingFilesTest, OnlyVersionOneIsRead)
{
    // The version is compared as a number, so "1.0" and "1e0" count as 1. An empty, non-numeric or
    // absent version is refused like version 2.
    struct Case {
        const char* version;  // nullptr: no attribute
        bool accepted;
    };
    const Case cases[] = {{"1", true},    {"1.0", true}, {"1e0", true},  {"2", false},
                          {"0", false},   {"", false},   {"one", false}, {"nan", false},
                          {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(absent)");
        QString text = Document(Param(CGst, "3"), c.version ? c.version : "");
        // Document writes the attribute in any case, so the absent one is made by removing the
        // empty attribute.
        if (!c.version) text.replace(" kvxml_version=\"\"", "");
        FilterParametersMap m = Defaults();
        // Lets the refused cases show that the name was not replaced and the accepted ones that it
        // was.
        m.SetParameter(SEna, QString("before"));
        const FilterParametersMap before = m;
        EXPECT_EQ(XMLSettingReader().ReadSettingsFromXMLString(text, m), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(m.GetParameter<double>(CGst), 3.0);
            EXPECT_EQ(m.GetParameter<QString>(SEna), "Soft");
        } else {
            EXPECT_TRUE(m == before);
        }
    }
}

TEST_F(SettingFilesTest, LanguagesWithoutLocaleOrNameAddNothing)
{
    // A lang element needs both locale and name. The first two lack one each and are dropped
    // together with their category and description; the third lacks only the optional texts, which
    // become empty. The setting element names neither product nor filter, which plain reading
    // accepts.
    const QString text = "<setting kvxml_version=\"1\"><languages>"
                         "<lang locale=\"de_DE\" name=\"\" category=\"c\" desc=\"d\"/>"
                         "<lang locale=\"\" name=\"n\" category=\"c\" desc=\"d\"/>"
                         "<lang locale=\"fr_FR\" name=\"Doux\"/>"
                         "</languages></setting>";
    FilterParametersMap m;
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(text, m));
    EXPECT_EQ(m.value(SEls).toMap(), Texts({{"fr_FR", "Doux"}}));
    EXPECT_EQ(m.value(SElc).toMap(), Texts({{"fr_FR", ""}}));
    EXPECT_EQ(m.value(SEld).toMap(), Texts({{"fr_FR", ""}}));
    // The only name is French, and it is used whatever the default locale is.
    EXPECT_EQ(m.GetParameter<QString>(SEna), "Doux");
}

TEST_F(SettingFilesTest, LocalisedNameFallbacks)
{
    // The name comes from the default locale, then from en_US, then from the first locale in
    // sorted order, which is why fr_FR wins over it_IT.
    struct Case {
        const char* current;
        QVariantMap names;
        bool found;
        const char* name;
        const char* category;
        const char* description;
    };
    // Category and description come from the locale chosen for the name and do not fall back by
    // themselves: "Weich" gets an empty description although en_US has "soft light".
    const QVariantMap categories = Texts({{"de_DE", "Porträt"}, {"en_US", "Portrait"}, {"fr_FR", "Portrait FR"}});
    const QVariantMap descriptions = Texts({{"en_US", "soft light"}});
    const Case cases[] = {
        {"de_DE", Texts({{"de_DE", "Weich"}, {"en_US", "Soft"}}), true, "Weich", "Porträt", ""},
        {"de_DE", Texts({{"en_US", "Soft"}, {"fr_FR", "Doux"}}), true, "Soft", "Portrait", "soft light"},
        {"de_DE", Texts({{"it_IT", "Morbido"}, {"fr_FR", "Doux"}}), true, "Doux", "Portrait FR", ""},
        {"en_US", Texts({{"fr_FR", "Doux"}, {"en_US", "Soft"}}), true, "Soft", "Portrait", "soft light"},
        {"de_DE", QVariantMap(), false, "", "", "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // The lookup depends on the default locale, so each case sets its own.
        ScopedDefaultLocale locale(c.current);
        FilterParametersMap m;
        m.SetParameter(SEls, c.names);
        m.SetParameter(SElc, categories);
        m.SetParameter(SEld, descriptions);
        m.SetParameter(SEna, QString("old"));
        m.SetParameter(SEca, QString("old"));
        m.SetParameter(SEde, QString("unchanged"));
        // Without any names the call returns false and empties name and category, but leaves the
        // description as it was.
        EXPECT_EQ(XMLSettingReader().FindLocalizedNames(m), c.found);
        EXPECT_EQ(m.GetParameter<QString>(SEna), QString::fromUtf8(c.name));
        EXPECT_EQ(m.GetParameter<QString>(SEca), QString::fromUtf8(c.category));
        EXPECT_EQ(m.GetParameter<QString>(SEde), QString::fromUtf8(c.description));
    }
}

TEST_F(SettingFilesTest, ValidationAgainstProductAndFilter)
{
    const QString path = dir.filePath("Portrait__Soft.f1s");
    FilterParametersMap m = ExampleMap();
    m.SetParameter(SEld, Texts({{"en_US", "soft light"}}));
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, m));

    QString name = "n", category = "c", description = "d";
    EXPECT_TRUE(XMLSettingReader().ValidateSettingInFile(path, "BlackAndWhite", name, category, description));
    EXPECT_EQ(name, "Soft");
    EXPECT_EQ(category, "Portrait");
    EXPECT_EQ(description, "soft light");
    // The outputs are set again, because the call above filled them and the next checks look at
    // what a refusal does to them.
    name = "n", category = "c", description = "d";
    EXPECT_FALSE(XMLSettingReader().ValidateSettingInFile(path, "ColorFilm", name, category, description));
    // A file for another filter empties name and category but leaves the description alone.
    EXPECT_EQ(name, "");
    EXPECT_EQ(category, "");
    EXPECT_EQ(description, "d");

    struct Case {
        const char* what;
        QString text;
        const char* filter;
        bool emptied;  // name and category emptied (else all three untouched)
    };
    QString text;
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, m));
    QString otherProduct = text;
    // Each variant differs from the valid text in one place, so the refusal can be traced to that
    // difference.
    otherProduct.replace("set=\"Silvane 3\"", "set=\"Silvane 2\"");
    QString version2 = text;
    version2.replace("kvxml_version=\"1\"", "kvxml_version=\"2\"");
    QString noLanguages = text;
    // The languages element spans several lines, so the dot has to match line breaks too.
    noLanguages.replace(QRegularExpression("<languages>.*</languages>", QRegularExpression::DotMatchesEverythingOption),
                        "<languages/>");
    // The filter name is compared with its letter case. Version 2 is the one case here that leaves
    // all three outputs untouched. The truncated text loses its last 20 characters, which include
    // the whole closing setting tag, so the names had already been passed when the fault is met.
    const Case cases[] = {
        {"the other filter's file", text, "ColorFilm", true},
        {"letter case of the filter", text, "blackandwhite", true},
        {"another product", otherProduct, "BlackAndWhite", true},
        {"version 2", version2, "BlackAndWhite", false},
        {"no usable name", noLanguages, "BlackAndWhite", true},
        {"truncated", text.left(text.size() - 20), "BlackAndWhite", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name = "n", category = "c", description = "d";
        EXPECT_FALSE(XMLSettingReader().ValidateSettingInXMLString(c.text, c.filter, name, category, description));
        EXPECT_EQ(name, c.emptied ? "" : "n");
        EXPECT_EQ(category, c.emptied ? "" : "c");
        EXPECT_EQ(description, "d");
    }
    name = "n";
    // A file that cannot be read leaves the name as it was, unlike one that is read and then found
    // unsuitable.
    EXPECT_FALSE(XMLSettingReader().ValidateSettingInFile(dir.filePath("missing.f1s"), "BlackAndWhite", name,
                                                          category, description));
    EXPECT_EQ(name, "n");
}

TEST_F(SettingFilesTest, FilesInOtherEncodingsTruncatedOrMissing)
{
    // Kept without an XML declaration, because each encoding below puts its own in front.
    const QString body = QString("<setting set=\"Silvane 3\" filter=\"BlackAndWhite\" kvxml_version=\"1\">"
                                 "<languages><lang locale=\"en_US\" name=\"Weich\"/></languages>"
                                 "<parameters>%1</parameters></setting>\n")
                             .arg(Param(CGst, "4.5"));
    // Big-endian order: the mark is FE FF, and the loop writes the high byte of each unit before
    // the low one.
    QByteArray utf16be("\xFE\xFF", 2);
    for (const QChar c : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + body) {
        utf16be.append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() & 0xFF));
    }
    const struct {
        const char* what;
        QByteArray bytes;
    } readable[] = {
        {"UTF-8 without a mark", ("<?xml version=\"1.0\"?>\n" + body).toUtf8()},
        {"UTF-16 big-endian", utf16be},
    };
    for (const auto& c : readable) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("enc.f1s");
        ASSERT_TRUE(WriteAll(path, c.bytes));
        FilterParametersMap m;
        EXPECT_TRUE(XMLSettingReader().ReadSettingsFromFile(path, m));
        EXPECT_EQ(m.GetParameter<double>(CGst), 4.5);
        EXPECT_EQ(m.GetParameter<QString>(SEna), "Weich");
    }

    const QString path = dir.filePath("cut.f1s");
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, ExampleMap()));
    const QByteArray whole = ReadAll(path);
    // 0 is an empty file and 2 leaves only the byte order mark. 101 is odd and so splits a
    // two-byte unit. Taking off 3 bytes removes the last line feed and half of the final ">",
    // which leaves the closing tag unfinished.
    for (const int size : {0, 2, 101, int(whole.size()) / 2, int(whole.size()) - 3}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(WriteAll(path, whole.left(size)));
        FilterParametersMap m = Defaults();
        const FilterParametersMap before = m;
        EXPECT_FALSE(XMLSettingReader().ReadSettingsFromFile(path, m));
        EXPECT_TRUE(m == before);
    }

    FilterParametersMap m = Defaults();
    const FilterParametersMap before = m;
    EXPECT_FALSE(XMLSettingReader().ReadSettingsFromFile(dir.filePath("missing.f1s"), m));
    EXPECT_TRUE(m == before);
}

TEST_F(SettingFilesTest, ExternalEntitiesAreNotResolved)
{
    const QString secret = dir.filePath("secret.txt");
    // The file holds a valid number, so resolving the entity would show up as 0.75 in CGst.
    ASSERT_TRUE(WriteAll(secret, "0.75"));
    const QString text = "<?xml version=\"1.0\"?>\n<!DOCTYPE setting [<!ENTITY x SYSTEM \"file://" + secret +
                         "\">]>\n<setting kvxml_version=\"1\"><languages><lang locale=\"en_US\" name=\"&x;\"/>"
                         "</languages><parameters>" + Param(CGst, "&x;") + "</parameters></setting>\n";
    FilterParametersMap m = Defaults();
    // The result is not looked at here; what counts is that the file's contents appear neither in
    // a value nor in a name.
    XMLSettingReader().ReadSettingsFromXMLString(text, m);
    EXPECT_NE(m.GetParameter<double>(CGst), 0.75);
    EXPECT_FALSE(m.value(SEls).toMap().value("en_US").toString().contains("0.75"));

    // Nested internal entities that would expand to gigabytes are refused, not expanded.
    QString bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE setting [<!ENTITY a0 \"aaaaaaaaaa\">";
    // a0 is 10 characters long and each further entity repeats the one before it ten times, so a9
    // would expand to 10,000,000,000 characters.
    for (int i = 1; i < 10; ++i)
        bomb += QString("<!ENTITY a%1 \"%2\">").arg(i).arg(QString("&a%1;").arg(i - 1).repeated(10));
    bomb += "]>\n<setting kvxml_version=\"1\"><languages><lang locale=\"en_US\" name=\"&a9;\"/></languages>"
            "<parameters>" + Param(KvKey("CErg"), "&a9;") + "</parameters></setting>\n";
    m = Defaults();
    const FilterParametersMap before = m;
    EXPECT_FALSE(XMLSettingReader().ReadSettingsFromXMLString(bomb, m));
    EXPECT_TRUE(m == before);
}

namespace {

// Sets or clears a folder's immutable flag: no entry can then be added, even by root, whom permissions do not
// stop. False where the file system or the process's rights do not allow it.
bool SetImmutable(const QString& folder, bool on)
{
    // O_DIRECTORY makes the call fail for anything that is not a folder.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first, so that only the immutable bit changes and the others are
    // written back as they were.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // Reached after the descriptor has been closed, whether or not the flags could be changed.
    return done;
}

}  // namespace

TEST_F(SettingFilesTest, AWriteIntoAReadOnlyFolderKeepsTheOldFile)
{
    const QString folder = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/Portrait__Soft.f1s";
    // The old contents are deliberately no setting, so they cannot be mistaken for anything the
    // writer produces.
    const QByteArray old("old contents, not a setting");
    ASSERT_TRUE(WriteAll(path, old));
    // Root writes through folder permissions: for root the folder is made immutable instead.
    const bool root = geteuid() == 0;
    const auto writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (root) {
        // Skipping leaves the test early, while the folder is still unlocked, so nothing has to be
        // undone.
        if (!SetImmutable(folder, true)) GTEST_SKIP() << "no immutable folders here, and permissions do not stop root";
    } else {
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // The result is only stored here. The lock comes off before it is checked, since a folder left
    // locked could not be removed along with the temporary directory.
    const bool written = XMLSettingWriter().WriteSettingsToFile(path, ExampleMap());
    if (root)
        ASSERT_TRUE(SetImmutable(folder, false));
    else
        ASSERT_TRUE(QFile::setPermissions(folder, writable));
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(path), old);
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Portrait__Soft.f1s"});

    // Once writable, the old file is replaced whole.
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, ExampleMap()));
    EXPECT_EQ(ReadAll(path).left(2), QByteArray("\xFF\xFE", 2));
}

TEST_F(SettingFilesTest, WritesThatCannotHappenFail)
{
    // The writer does not create missing parent folders.
    EXPECT_FALSE(XMLSettingWriter().WriteSettingsToFile(dir.filePath("no/such/folder/x.f1s"), ExampleMap()));
    const QString folder = dir.filePath("a folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The target is an existing folder, which must neither be replaced nor filled with a file.
    EXPECT_FALSE(XMLSettingWriter().WriteSettingsToFile(folder, ExampleMap()));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Only files are listed, so the folder made above does not count and anything found would be a
    // leftover of a failed write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(SettingFilesTest, SettingReferenceReadsTheNamedFile)
{
    const QString folder = live->GetUserSettingsFolderPath() + "/BlackAndWhite";
    ASSERT_TRUE(QDir().mkpath(folder));
    // A reference with category Portrait and name Soft leads to this file name: the two are joined
    // by a double underscore, in the folder named after the filter.
    const QString path = folder + "/Portrait__Soft.f1s";
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, ExampleMap()));

    FilterParametersMap reference;
    // Removes the three localised maps, because a reference has exactly the four entries set
    // below.
    reference.Clear();
    reference.SetParameter(SEus, true);
    reference.SetParameter(SEca, QString("Portrait"));
    reference.SetParameter(SEna, QString("Soft"));
    reference.SetParameter(KvKey("SEmo"), false);

    QSignalSpy spy(live, &GeneralFilter::newSettingLoaded);
    // The file has no SVvs, so this value shows whether the setting is merged into the present
    // parameters or replaces them.
    live->parameters.SetParameter(SVvs, 9);
    EXPECT_EQ(live->UseTheseParameters(reference), 0);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(live->parameters.GetParameter<double>(CGst), 25.0);
    EXPECT_TRUE(live->parameters.GetParameter<bool>(SEus));  // the reference's folder, not the file's flag
    EXPECT_EQ(live->parameters.GetParameter<QString>(SEna), "Soft");
    EXPECT_EQ(live->parameters.GetParameter<QString>(SEca), "Portrait");
    EXPECT_EQ(live->parameters.value(SEls).toMap(), Texts({{"en_US", "Soft"}}));
    EXPECT_EQ(live->parameters.GetParameter<int>(SVvs), 9);  // not in the file: kept

    // A garbled file is no setting: nothing changes and nothing is announced.
    QByteArray bytes = ReadAll(path);
    // Half a file is not well-formed XML, so the reference finds the file but cannot use it.
    ASSERT_TRUE(WriteAll(path, bytes.left(bytes.size() / 2)));
    const FilterParametersMap before = live->parameters;
    // The result is the same -1 as for a missing file, and the signal count stays at the one from
    // the successful call.
    EXPECT_EQ(live->UseTheseParameters(reference), -1);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(live->parameters == before);
}

}  // namespace
