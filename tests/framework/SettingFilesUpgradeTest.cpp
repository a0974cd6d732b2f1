/*
 * Feeds stored setting texts through UpdateSetting and checks three results together: the returned
 * flag, the report text and the parameter map. Small helpers build documents in the older and the
 * current layout, and a shared fixture supplies two named filters and a fixed default locale. A
 * reading starts from the filter's defaults, takes entries in document order until one stops it,
 * and then translates stored indices into codes, even after a stop. The tests therefore check what
 * survives a failed reading as closely as what a successful one yields.
 */
#include <gtest/gtest.h>

#include <QVariantMap>

#include "framework/GeneralFilter.h"
#include "framework/SilvaneFilter.h"
#include "framework/XMLSettingWriter.h"
#include "tests/framework/SettingTestSupport.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

namespace {

// A key packs its four characters into one int, the first in the highest byte: CGst is 0x43477374,
// which is 1128756084. That is why the decimal keyids written out in the documents and report
// texts below match these constants.
const int SEls = KvKey("SEls"), SElc = KvKey("SElc"), SEld = KvKey("SEld");
const int SEna = KvKey("SEna"), SEca = KvKey("SEca"), SEde = KvKey("SEde");
const int CGst = KvKey("CGst"), SVvs = KvKey("SVvs"), CFsl = KvKey("CFsl"), CErg = KvKey("CErg");
const int CGff = KvKey("CGff"), CGcs = KvKey("CGcs");
const int CGsu = KvKey("CGsu"), CGad = KvKey("CGad");

// The text goes in as raw XML without escaping, so a caller can pass an escape such as &lt; or an
// entity reference and have the reader deal with it. The two-argument arg() replaces both places
// in one pass, so a percent sign followed by a digit in the text is not taken for a placeholder.
QString Param(int key, const QString& text)
{
    return QString("<param keyid=\"%1\">%2</param>").arg(QString::number(key), text);
}

// A document of the older layout: name and category on the root, no format version.
QString OlderDocument(const QString& params)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<setting name=\"Weich\" category=\"Porträt\">\n"
           "<parameters>" + params + "</parameters>\n</setting>\n";
}

// A current document, whose names are in its languages.
QString CurrentDocument(const QString& params)
{
    // The root also carries a name, different from the one in the languages, so a test can tell
    // which of the two was used. The version attribute is spelled exactly as the replace() calls
    // in CurrentLayoutTakesItsLanguages expect; changing it here would turn those calls into
    // no-ops.
    return "<?xml version=\"1.0\"?>\n<setting set=\"Silvane 2\" filter=\"BlackAndWhite\" kvxml_version=\"1\" "
           "name=\"root name\">\n<languages><lang locale=\"en_US\" name=\"Soft\" category=\"Portrait\" "
           "desc=\"soft light\"/></languages>\n<parameters>" + params + "</parameters>\n</setting>\n";
}

// Common ground for the tests: the filters are members, so each test gets fresh ones, while live
// exists from SetUp to TearDown.
class SettingUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestFilters::InstallNamed();
        live = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, 0));
        ASSERT_NE(live, nullptr);
    }
    // TearDown runs before the members are destroyed, so live is deleted while host, whose address
    // it was given, still exists.
    void TearDown() override { DeleteGeneralFilter(live); }

    // Returns what the filter puts into an empty map, which is the baseline for entries a document
    // leaves alone or fails to set.
    FilterParametersMap Defaults(Filter& f) const
    {
        FilterParametersMap d;
        f.InitializeParameters(d);
        return d;
    }

    TestHostAdapter host{8, 8, 1};
    GeneralFilter* live = nullptr;
    TestFilters::NamedInvertFilter blackAndWhite{"BlackAndWhite", false};
    TestFilters::NamedInvertFilter colorFilm{"ColorFilm", true};
    // The default locale is deliberately not the en_US of CurrentDocument, so texts taken from the
    // root and texts taken from the languages land under different keys.
    ScopedDefaultLocale locale{"de_DE"};
};

TEST_F(SettingUpgradeTest, OlderLayoutNamesGoToTheDefaultLocale)
{
    FilterParametersMap out;
    out.SetParameter(KvKey("ZZzz"), 1);  // stale entries go: the map starts from the defaults
    QString report;
    ASSERT_TRUE(blackAndWhite.UpdateSetting(OlderDocument(Param(CGst, "40")), out, report));
    EXPECT_EQ(report, "");
    EXPECT_FALSE(out.contains(KvKey("ZZzz")));
    EXPECT_EQ(out.value(SEls).toMap(), Texts({{"de_DE", "Weich"}}));
    EXPECT_EQ(out.value(SElc).toMap(), Texts({{"de_DE", "Porträt"}}));
    EXPECT_EQ(out.value(SEld).toMap(), QVariantMap());
    EXPECT_EQ(out.GetParameter<double>(CGst), 40.0);
    // The current-locale texts are not derived here.
    EXPECT_EQ(out.GetParameter<QString>(SEna), "");
    EXPECT_EQ(out.GetParameter<QString>(SEca), "");

    // Comparing whole maps also catches an entry that was added or altered by mistake, which the
    // single checks above would miss.
    FilterParametersMap expected = Defaults(blackAndWhite);
    expected.SetParameter(SEls, Texts({{"de_DE", "Weich"}}));
    expected.SetParameter(SElc, Texts({{"de_DE", "Porträt"}}));
    expected.SetParameter(CGst, 40.0);
    EXPECT_TRUE(out == expected);

    // Written as a current file it has one language, without a description.
    QString text;
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, out));
    // The match spans the opening and closing languages tags, so a second lang line would break
    // it. The description is written as an empty attribute although SEld has no de_DE entry.
    EXPECT_TRUE(text.contains(QString::fromUtf8("    <languages>\n"
                                                "        <lang locale=\"de_DE\" name=\"Weich\" category=\"Porträt\" "
                                                "desc=\"\"/>\n"
                                                "    </languages>\n")))
        << text.toStdString();

    // Without name and category the default locale still gets its (empty) entries.
    out.clear();
    // An empty version counts as the older layout. The expected maps hold a de_DE key with an
    // empty text, which is not equal to a map without that key.
    ASSERT_TRUE(blackAndWhite.UpdateSetting("<setting kvxml_version=\"\"/>", out, report));
    EXPECT_EQ(out.value(SEls).toMap(), Texts({{"de_DE", ""}}));
    EXPECT_EQ(out.value(SElc).toMap(), Texts({{"de_DE", ""}}));
}

TEST_F(SettingUpgradeTest, CurrentLayoutTakesItsLanguages)
{
    FilterParametersMap out;
    QString report;
    ASSERT_TRUE(blackAndWhite.UpdateSetting(CurrentDocument(Param(CGst, "40") + Param(SVvs, "12")), out, report));
    EXPECT_EQ(report, "");
    EXPECT_EQ(out.value(SEls).toMap(), Texts({{"en_US", "Soft"}}));
    EXPECT_EQ(out.value(SElc).toMap(), Texts({{"en_US", "Portrait"}}));
    EXPECT_EQ(out.value(SEld).toMap(), Texts({{"en_US", "soft light"}}));
    EXPECT_EQ(out.GetParameter<double>(CGst), 40.0);
    EXPECT_EQ(out.GetParameter<int>(SVvs), 12);

    // Any other version is read the same way; 0 is the older layout.
    QString other = CurrentDocument(Param(CGst, "41"));
    // The second replace() below searches for the 2.5 set here, so the two steps must stay in this
    // order.
    other.replace("kvxml_version=\"1\"", "kvxml_version=\"2.5\"");
    ASSERT_TRUE(blackAndWhite.UpdateSetting(other, out, report));
    EXPECT_EQ(out.value(SEls).toMap(), Texts({{"en_US", "Soft"}}));
    EXPECT_EQ(out.GetParameter<double>(CGst), 41.0);
    other.replace("kvxml_version=\"2.5\"", "kvxml_version=\"0\"");
    ASSERT_TRUE(blackAndWhite.UpdateSetting(other, out, report));
    // With version 0 both sources are used: the root name is filed under the default locale and
    // the languages are added beside it. Under the other versions the root name is ignored.
    EXPECT_EQ(out.value(SEls).toMap(), Texts({{"de_DE", "root name"}, {"en_US", "Soft"}}));
}

// The stored text carries no type, so the type of the default under the same key decides the
// conversion.
TEST_F(SettingUpgradeTest, ValuesConvertByTheDefaultsType)
{
    struct Case {
        const char* what;
        int key;
        const char* text;
        QVariant expected;
    };
    // Int entries accept fractions and exponents and are cut towards zero, so -3.7 gives -3 where
    // rounding down would give -4. Values outside the int range end at its limits: 1e12 becomes
    // INT_MAX. For Bool, 0 and the listed spellings of false give false, while the other texts
    // tried give true.
    const Case cases[] = {
        {"Bool 1", CFsl, "1", true},
        {"Bool TRUE", CFsl, "TRUE", true},
        {"Bool yes", CFsl, "yes", true},
        {"Bool 0", CFsl, "0", false},
        {"Bool False", CFsl, "False", false},
        {"Bool FALSE", CFsl, "FALSE", false},
        {"Int 12", SVvs, "12", 12},
        {"Int 12.7", SVvs, "12.7", 12},
        {"Int -3.7", SVvs, "-3.7", -3},
        {"Int too large saturates", SVvs, "1e12", INT_MAX},
        {"Int too small saturates", SVvs, "-99999999999", INT_MIN},
        {"Double", CGst, "0.25", 0.25},
        {"Double whole", CGst, "7", 7.0},
        {"String kept as stored", CErg, "RGBCurve: 2 0 0 0 0 0 0 1 1 ", QString("RGBCurve: 2 0 0 0 0 0 0 1 1 ")},
        {"String escapes", CErg, "a &lt; b", QString("a < b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParametersMap out;
        QString report;
        ASSERT_TRUE(blackAndWhite.UpdateSetting(OlderDocument(Param(c.key, c.text)), out, report));
        EXPECT_EQ(report, "");
        EXPECT_EQ(out.value(c.key), c.expected);
        // QVariant compares numbers across types, so an int 7 would pass as equal to 7.0. The type
        // check makes sure the entry keeps the type of its default.
        EXPECT_EQ(out.value(c.key).metaType(), c.expected.metaType());
    }

    // A Map-typed entry is passed over and reading goes on.
    FilterParametersMap out;
    QString report;
    // The default of SEld is a map, which a plain text cannot fill. The entry is dropped without a
    // report line, and the CGst value after it shows that reading continued.
    ASSERT_TRUE(blackAndWhite.UpdateSetting(OlderDocument(Param(SEld, "x") + Param(CGst, "3")), out, report));
    EXPECT_EQ(out.value(SEld).toMap(), QVariantMap());
    EXPECT_EQ(out.GetParameter<double>(CGst), 3.0);
    EXPECT_EQ(report, "");
}

TEST_F(SettingUpgradeTest, ReportTexts)
{
    // One row per problem: read is the expected return value and report the exact line added. An
    // unknown key is only reported and reading goes on, whereas an unusable keyid or value ends
    // it.
    struct Case {
        const char* what;
        QString document;
        bool read;
        const char* report;
        bool laterValueTaken;  // the CGst 9 after the problem
    };
    const QString later = Param(CGst, "9");
    const FilterParametersMap defaults = Defaults(blackAndWhite);
    // Keyids are read as unsigned and then stored as int: 4294967295 is accepted and reported as
    // -1, while -5 is refused as not a number. The value must directly follow the start tag, so
    // even a comment before it counts as no characters. In the truncated and malformed documents
    // the 9 is met before the error, which is why it is taken although the reading fails.
    const Case cases[] = {
        {"a key the filter lacks", OlderDocument(Param(KvKey("ZZzz"), "1") + later), true,
         "keyid 1515879034 does not exist in the new settings\n", true},
        {"a key beyond the signed range", OlderDocument("<param keyid=\"4294967295\">1</param>" + later), true,
         "keyid -1 does not exist in the new settings\n", true},
        {"an empty param", OlderDocument("<param keyid=\"1128756084\"></param>" + later), false,
         "There were no characters for keyid \"1128756084\" \n", false},
        {"an empty-element param", OlderDocument("<param keyid=\"1398175347\"/>" + later), false,
         "There were no characters for keyid \"1398175347\" \n", false},
        {"a comment before the value", OlderDocument("<param keyid=\"1398175347\"><!--x-->5</param>" + later),
         false, "There were no characters for keyid \"1398175347\" \n", false},
        {"an Int that does not convert", OlderDocument(Param(SVvs, "abc") + later), false,
         "could not convert \"abc\" to int for key 1398175347\n", false},
        {"an Int that is not finite", OlderDocument(Param(SVvs, "nan") + later), false,
         "could not convert \"nan\" to int for key 1398175347\n", false},
        {"a Double that does not convert", OlderDocument(Param(CGst, "soft") + later), false,
         "could not convert \"soft\" to double for key 1128756084\n", false},
        {"a Double that is not finite", OlderDocument(Param(CGst, "inf") + later), false,
         "could not convert \"inf\" to double for key 1128756084\n", false},
        {"a keyid of letters", OlderDocument("<param keyid=\"CGst\">1</param>" + later), false,
         "keyid \"CGst\" was not a number\n", false},
        {"a negative keyid", OlderDocument("<param keyid=\"-5\">1</param>" + later), false,
         "keyid \"-5\" was not a number\n", false},
        {"no keyid", OlderDocument("<param>1</param>" + later), false, "keyid \"\" was not a number\n", false},
        {"a truncated document", OlderDocument(later).left(OlderDocument(later).indexOf("</parameters>")), false,
         "Error found while trying to read setting\n", true},
        {"malformed XML", "<setting><param keyid=\"1128756084\">9</setting>", false,
         "Error found while trying to read setting\n", true},
        {"an empty text", "", false, "Error found while trying to read setting\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParametersMap out;
        // Starting with a line already in place proves that UpdateSetting appends to the report
        // and does not clear it.
        QString report = "earlier line\n";
        EXPECT_EQ(blackAndWhite.UpdateSetting(c.document, out, report), c.read);
        EXPECT_EQ(report, QString("earlier line\n") + c.report);
        EXPECT_EQ(out.GetParameter<double>(CGst), c.laterValueTaken ? 9.0 : defaults.value(CGst));
        // The map always holds every default, also after a stop.
        for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
            EXPECT_TRUE(out.contains(it.key())) << KvKeyText(it.key()).toStdString();
        EXPECT_FALSE(out.contains(KvKey("ZZzz")));
    }

    // Everything read before a stop stays.
    FilterParametersMap out;
    QString report;
    // SVvs comes before the bad CGst, so its 4 must remain, as must the name from the root, which
    // is read before the parameters.
    EXPECT_FALSE(blackAndWhite.UpdateSetting(OlderDocument(Param(SVvs, "4") + Param(CGst, "x")), out, report));
    EXPECT_EQ(out.GetParameter<int>(SVvs), 4);
    EXPECT_EQ(out.value(SEls).toMap(), Texts({{"de_DE", "Weich"}}));
}

// Older settings store the film format as an index, newer ones as a code, and both kinds must end
// as a code.
TEST_F(SettingUpgradeTest, FilmFormatIndicesBecomeCodes)
{
    struct Case {
        const char* stored;
        int expected;
    };
    // Indices 0, 1 and 2 map to the three formats, and anything else that is not a code, such as 3
    // or -1, falls back to F135. A stored code passes through unchanged: 1718175282 stays F120 and
    // is not treated as an index out of range.
    const Case cases[] = {
        {"0", FilmFormat::F135},
        {"1", FilmFormat::F120},
        {"2", FilmFormat::F4x5},
        {"3", FilmFormat::F135},
        {"7", FilmFormat::F135},
        {"-1", FilmFormat::F135},
        {"1718175281", FilmFormat::F135},  // 'fiF1'
        {"1718175282", FilmFormat::F120},  // 'fiF2'
        {"1718175283", FilmFormat::F4x5},  // 'fiF3'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        for (TestFilters::NamedInvertFilter* f : {&blackAndWhite, &colorFilm}) {
            FilterParametersMap out;
            QString report;
            EXPECT_TRUE(f->UpdateSetting(OlderDocument(Param(CGff, c.stored)), out, report));
            EXPECT_EQ(out.value(CGff), QVariant(c.expected));
        }
    }

    // The translation runs after a stop too.
    FilterParametersMap out;
    QString report;
    // The bad CGst makes the call return false, yet index 1 has still become F120. Without this a
    // partly read map would hold a bare index where a code is expected.
    EXPECT_FALSE(blackAndWhite.UpdateSetting(OlderDocument(Param(CGff, "1") + Param(CGst, "x")), out, report));
    EXPECT_EQ(out.GetParameter<int>(CGff), FilmFormat::F120);
    // Without the entry the default stays.
    EXPECT_TRUE(blackAndWhite.UpdateSetting(OlderDocument(""), out, report));
    EXPECT_EQ(out.GetParameter<int>(CGff), FilmFormat::F135);
    // The base reading alone keeps the stored index.
    EXPECT_TRUE(blackAndWhite.Filter::UpdateSetting(OlderDocument(Param(CGff, "1")), out, report));
    EXPECT_EQ(out.GetParameter<int>(CGff), 1);
}

// Only index 1 and the CGsu code itself give subtractive; the other values tried give CGad.
TEST_F(SettingUpgradeTest, ColorSystemIndicesBecomeCodes)
{
    struct Case {
        const char* stored;
        int expected;
    };
    // The CGsu code, 1128756085, is just one above the CGst key, 1128756084, so the two numbers
    // are easily confused when editing these rows.
    const Case cases[] = {
        {"1", CGsu},
        {"0", CGad},
        {"2", CGad},
        {"1128751460", CGad},  // 'CGad'
        {"1128756085", CGsu},  // 'CGsu' stays subtractive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        FilterParametersMap out;
        QString report;
        EXPECT_TRUE(colorFilm.UpdateSetting(OlderDocument(Param(CGcs, c.stored)), out, report));
        EXPECT_EQ(report, "");
        EXPECT_EQ(out.value(CGcs), QVariant(c.expected));
    }

    FilterParametersMap out;
    QString report;
    EXPECT_TRUE(colorFilm.UpdateSetting(OlderDocument(""), out, report));
    EXPECT_EQ(out.GetParameter<int>(CGcs), CGad);

    // The Black and White filter has no colour system: reported, and not taken.
    EXPECT_TRUE(blackAndWhite.UpdateSetting(OlderDocument(Param(CGcs, "1") + Param(CGst, "5")), out, report));
    EXPECT_EQ(report, "keyid 1128751987 does not exist in the new settings\n");
    EXPECT_FALSE(out.contains(CGcs));
    EXPECT_EQ(out.GetParameter<double>(CGst), 5.0);
}

TEST_F(SettingUpgradeTest, ExternalEntitiesAreNotResolved)
{
    const QString text = "<?xml version=\"1.0\"?>\n<!DOCTYPE setting [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                         "\n<setting name=\"&x;\">" + Param(CErg, "&x;") + "</setting>\n";
    FilterParametersMap out;
    QString report;
    // The return value is left unchecked on purpose: what matters here is that no entity content
    // reaches a parameter or a name.
    blackAndWhite.UpdateSetting(text, out, report);
    EXPECT_EQ(out.value(CErg), Defaults(blackAndWhite).value(CErg));
    // value() gives an empty result for a missing key too, so this holds whether the de_DE entry
    // is empty or absent.
    EXPECT_EQ(out.value(SEls).toMap().value("de_DE").toString(), "");
}

// The declaration alone is enough for a refusal, whether or not it defines entities.
TEST_F(SettingUpgradeTest, ADocumentTypeDeclarationIsRefused)
{
    const QString withoutEntities = "<?xml version=\"1.0\"?>\n<!DOCTYPE setting>\n<setting name=\"n\">" +
                                    Param(CGst, "5") + "</setting>\n";
    // About 10,000 characters of text would grow to 2000 times 4000, or 8 million, if the entity
    // were expanded.
    const QString amplified = "<?xml version=\"1.0\"?>\n<!DOCTYPE setting [<!ENTITY e \"" + QString(4000, 'a') +
                              "\">]>\n<setting name=\"n\">" + Param(CErg, QString("&e;").repeated(2000)) +
                              "</setting>\n";
    for (const QString& text : {withoutEntities, amplified}) {
        FilterParametersMap out;
        QString report;
        EXPECT_FALSE(blackAndWhite.UpdateSetting(text, out, report));
        EXPECT_EQ(report, "Error found while trying to read setting\n");
        // The refusal must come before any parameter is read: the first document holds a valid
        // CGst of 5, which would show up here if reading had gone further. It shares its report
        // line with malformed XML.
        EXPECT_EQ(out.GetParameter<double>(CGst), Defaults(blackAndWhite).GetParameter<double>(CGst));
        EXPECT_EQ(out.value(CErg), Defaults(blackAndWhite).value(CErg));
    }
}

}  // namespace
