/*
 * Drives a GeneralFilter through CreateGeneralFilter and DeleteGeneralFilter, using a test host
 * and test filters. The fixture creates the filter for id 0 before a test body and deletes it
 * afterwards, so pGenFilter points to the fixture's filter when the body starts. The tests then
 * look at return codes, the filter's parameters map and the newSettingLoaded signal, which
 * together show whether a call was accepted. The tests of file names and of film sizes need no
 * live filter and call static or free functions directly.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <new>
#include <stdexcept>

#include "effects/curves/FlattenedToneCurve.h"
#include "foundation/KvColor.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "framework/ParameterTypeRegistry.h"
#include "framework/SettingFileNames.h"
#include "framework/SilvaneFilter.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

namespace {

class GeneralFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The filters go in before the create call, because an id without a factory yields null,
        // as id 42 shows below.
        TestFilters::Install();
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, 0));
        // A fatal failure here skips the test body, but TearDown still runs and then passes null
        // to DeleteGeneralFilter.
        ASSERT_NE(filter, nullptr);
    }
    // A test that deletes the filter itself must set the member to null, or it would be deleted
    // twice.
    void TearDown() override { DeleteGeneralFilter(filter); }

    // The filter is given this object's address, so the host must outlive it; TearDown runs before
    // the members are destroyed.
    TestHostAdapter host{8, 8, 1};
    GeneralFilter* filter = nullptr;
};

TEST_F(GeneralFilterTest, LifetimeAndLivePointer)
{
    EXPECT_EQ(pGenFilter, filter);
    EXPECT_EQ(filter->filter->filterId, 0);
    // Creating the filter must also leave the colour conversion hook pointing to
    // GeneralFilterConvertColor.
    EXPECT_EQ(KvColor::fnConvertColor.load(), &GeneralFilterConvertColor);
    EXPECT_EQ(filter->GetFilterUniqueIdentifier(), "Test Invert");
    DeleteGeneralFilter(filter);
    filter = nullptr;
    EXPECT_EQ(pGenFilter, nullptr);
    // Deleting null must do nothing, and TearDown depends on that after this test.
    DeleteGeneralFilter(nullptr);
}

TEST_F(GeneralFilterTest, FailedConstructionLeavesNothingBehind)
{
    // The exception must not leave CreateGeneralFilter: it becomes a null result, and pGenFilter
    // is neither replaced nor cleared.
    RegisterFilterFactory(7, []() -> boost::shared_ptr<Filter> { throw std::bad_alloc(); });
    EXPECT_EQ(CreateGeneralFilter(&host, 7), nullptr);
    EXPECT_EQ(pGenFilter, filter);  // the live one stays
    EXPECT_EQ(CreateGeneralFilter(&host, 42), nullptr);  // no filter for that id
    EXPECT_EQ(pGenFilter, filter);
}

TEST_F(GeneralFilterTest, RunUserInterfaceMapsTheDialogsResult)
{
    // Dialog results 1, 0 and 2 map to 0, 1 and -1. The two throwing cases keep result 1, which
    // alone would give 0, so their -108 and -1 can only come from the exception.
    struct Case {
        int dialogResult;
        bool badAlloc, other;
        int expected;
    } cases[] = {{1, false, false, 0}, {0, false, false, 1}, {2, false, false, -1}, {1, true, false, -108},
                 {1, false, true, -1}};
    for (const Case& c : cases) {
        // The script is shared state; without a fresh one, sawInit from the previous case would
        // satisfy the check in this one.
        TestFilters::CurrentDialogScript() = TestFilters::DialogScript();
        TestFilters::CurrentDialogScript().result = c.dialogResult;
        TestFilters::CurrentDialogScript().throwBadAlloc = c.badAlloc;
        TestFilters::CurrentDialogScript().throwOther = c.other;
        EXPECT_EQ(filter->RunUserInterface(), c.expected) << c.dialogResult;
        EXPECT_TRUE(TestFilters::CurrentDialogScript().sawInit);
        EXPECT_EQ(TestFilters::CurrentDialogScript().lastFilterId, 0);
    }
    EXPECT_EQ(host.CountOf(HostOp::SetFilterDialog) >= 5, true);
}

TEST_F(GeneralFilterTest, SharedFilmDefaults)
{
    const FilterParametersMap& p = filter->parameters;
    // 1718175281 is the packed form of the characters fiF1.
    EXPECT_EQ(p.GetParameter<int>(KvKey("CGff")), 1718175281);
    EXPECT_EQ(p.GetParameter<double>(KvKey("SVvs")), -5.0);
    EXPECT_TRUE(p.GetParameter<bool>(KvKey("CFsl")));
    EXPECT_EQ(p.GetParameter<int>(KvKey("Intn")), 100);
    EXPECT_FALSE(p.GetParameter<bool>(KvKey("NLnl")));
    EXPECT_EQ(p.GetParameter<QString>(KvKey("CErg")), "RGBCurve: 2 0 0 0 0 0 0 1 1");
    EXPECT_EQ(p.GetParameter<QString>(KvKey("CEbl")), "BlueCurve: 2 0 0 0 0 0 0 1 1");
    EXPECT_EQ(ParameterTypeRegistry::single.GetDescriptionForKey(KvKey("CGsh")), "Shadow");
    EXPECT_EQ(ParameterTypeRegistry::single.GetTypeForKey(KvKey("CErg")), QMetaType::QString);
    EXPECT_EQ(ParameterTypeRegistry::single.GetTypeForKey(KvKey("RndS")), QMetaType::Int);
    // The previous settings are looked for under Silvane 2, whereas the current user folder in the
    // SettingsFolders test ends in Silvane 3.
    const QString previous = filter->filter->GetPreviousUserSettingPath();
    EXPECT_TRUE(previous.endsWith("/Kelvora/Silvane 2/InvertTest/")) << previous.toStdString();
    EXPECT_FALSE(previous.contains('\\'));
}

TEST_F(GeneralFilterTest, MapTextFromScripting)
{
    // The text is a run of triples, locale, type name and value, joined by " -=- ". An incomplete
    // last triple is dropped: seven pieces give two entries and the lone "c" is ignored. An empty
    // value is kept, a repeated key takes the later value, and a type that text cannot become
    // leaves the key with an invalid value.
    struct Case {
        QString text;
        QVariantMap expected;
    } cases[] = {
        {"en_US -=- QString -=- Soft -=- de_DE -=- QString -=- Weich", {{"en_US", "Soft"}, {"de_DE", "Weich"}}},
        {"en_US -=- QString", {}},
        {"a -=- QString -=- 1 -=- b -=- QString -=- 2 -=- c", {{"a", "1"}, {"b", "2"}}},
        {"en_US -=- QString -=-  -=- fr_FR -=- QString -=- Doux", {{"en_US", ""}, {"fr_FR", "Doux"}}},
        {"n -=- int -=- 12", {{"n", 12}}},
        {"x -=- QRect -=- 1", {{"x", QVariant()}}},
        {"k -=- QString -=- A -=- k -=- QString -=- B", {{"k", "B"}}},
    };
    for (const Case& c : cases) {
        const QVariantMap got = GeneralFilter::MapFromParameterText(c.text);
        EXPECT_EQ(got, c.expected) << c.text.toStdString();
        // value() also returns an invalid variant for an absent key, so the key's presence is
        // established first.
        if (got.contains("x")) {
            EXPECT_FALSE(got.value("x").isValid());
        }
    }
    // A new map has three entries; SEls replaces one and CGst is added, which makes four. The
    // count alone therefore does not turn a map into a setting reference.
    FilterParametersMap in;
    in.SetParameter(KvKey("SEls"), QString("en_US -=- QString -=- Soft -=- de_DE -=- QString -=- Weich"));
    in.SetParameter(KvKey("CGst"), 30.0);
    QSignalSpy spy(filter, &GeneralFilter::newSettingLoaded);
    EXPECT_EQ(filter->UseTheseParameters(in), 0);
    EXPECT_EQ(spy.count(), 1);
    // The text form of SEls must have been stored as a map from locale to text.
    EXPECT_EQ(filter->parameters.value(KvKey("SEls")).toMap().value("de_DE").toString(), "Weich");
    EXPECT_EQ(filter->parameters.GetParameter<double>(KvKey("CGst")), 30.0);
    EXPECT_EQ(filter->parameters.GetParameter<int>(KvKey("SVvs")), -5);  // untouched keys keep their values
}

TEST_F(GeneralFilterTest, SettingReferencesStayInsideTheSettingsFolders)
{
    // Builds a map of exactly these four entries, which UseTheseParameters takes as the name of a
    // stored setting instead of as values.
    auto reference = [](bool user, const QString& category, const QString& name) {
        FilterParametersMap m;
        m.Clear();  // a new map starts with the three localised-text maps
        m.SetParameter(KvKey("SEus"), user);
        m.SetParameter(KvKey("SEca"), category);
        m.SetParameter(KvKey("SEna"), name);
        m.SetParameter(KvKey("SEmo"), false);
        return m;
    };
    QSignalSpy spy(filter, &GeneralFilter::newSettingLoaded);
    // A refused reference must neither change the parameters nor emit the signal, so both are
    // compared after the three failures.
    const FilterParametersMap before = filter->parameters;
    EXPECT_EQ(filter->UseTheseParameters(reference(true, "Portraits", "Missing")), -1);
    EXPECT_EQ(filter->UseTheseParameters(reference(true, "", "../../../etc/passwd")), -1);
    EXPECT_EQ(filter->UseTheseParameters(reference(false, "..", "..")), -1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(filter->parameters == before);
    // Three or five entries are plain values, not a reference.
    FilterParametersMap five = reference(true, "A", "B");
    five.SetParameter(KvKey("CGst"), 3.0);
    EXPECT_EQ(filter->UseTheseParameters(five), 0);
    EXPECT_EQ(filter->parameters.GetParameter<QString>(KvKey("SEna")), "B");
    EXPECT_EQ(filter->UseTheseParameters(FilterParametersMap()), 0);
    // One signal for the five entries and one for the default map; the refused references added
    // none.
    EXPECT_EQ(spy.count(), 2);
}

TEST(SettingFileNames, EscapesAndLayout)
{
    // Without a category the double underscore is left out too.
    EXPECT_EQ(SettingFileName("", "Soft"), "Soft.f1s");
    EXPECT_EQ(SettingFileName("Portrait", "Soft"), "Portrait__Soft.f1s");
    // Each of these characters is replaced by a number between hyphens, so a slash becomes -5- and
    // an apostrophe -10-.
    EXPECT_EQ(SettingFileName("a/b", "c:d<e>f|g\"h*i?j'k\\l"), "a-5-b__c-2-d-3-e-4-f-6-g-7-h-8-i-9-j-10-k-1-l.f1s");
    EXPECT_TRUE(PathLiesInside("/tmp/x/y/z.f1s", "/tmp/x"));
    // The ".." step is resolved before comparing: this path is really /tmp/z.f1s. The next one
    // shares the leading text /tmp/x but not the folder, and an empty folder contains nothing.
    EXPECT_FALSE(PathLiesInside("/tmp/x/../z.f1s", "/tmp/x"));
    EXPECT_FALSE(PathLiesInside("/tmp/xy/z.f1s", "/tmp/x"));
    EXPECT_FALSE(PathLiesInside("/tmp/x/z.f1s", ""));
}

TEST_F(GeneralFilterTest, SettingsFolders)
{
    const QString user = filter->GetUserSettingsFolderPath();
    EXPECT_TRUE(user.endsWith("/Kelvora/Silvane 3")) << user.toStdString();
    EXPECT_TRUE(QDir(user).exists());
    {
        // A root that does not exist gives an empty path, and asking for it must not create the
        // folder.
        ScopedEnvironment root("SILVANE_DATA_ROOT", (QDir::tempPath() + "/silvane-no-such-root").toUtf8());
        EXPECT_EQ(filter->GetFactorySettingsFolderPath(), "");
        EXPECT_FALSE(QDir(QDir::tempPath() + "/silvane-no-such-root").exists());
    }
}

TEST_F(GeneralFilterTest, CapabilitiesComeFromTheFilter)
{
    EXPECT_FALSE(filter->DrawsOutside());
    EXPECT_FALSE(filter->SupportsAutoSelecting());
    EXPECT_TRUE(filter->SupportsCMYK());
    EXPECT_TRUE(filter->SupportsGrayscale());
    EXPECT_EQ(filter->GetMinimumSelectionSize(), 0);
    EXPECT_TRUE(filter->RequiresShape());
    EXPECT_FALSE(filter->RequiresExplicitSelection());
}

TEST(FilmSizes, GrainSizeAndBlurSigma)
{
    TestFilters::Install();
    TestFilters::InvertFilter f;
    FilterParametersMap p;
    f.InitializeParameters(p);
    const IntRect big(0, 0, 6000, 4000), small(0, 0, 600, 400), mid(0, 0, 3000, 2000);
    float strength = 0;
    // The second argument divides the size: 3.3333 / 3 = 1.1111. For 4 the quotient 0.8333 is
    // below 1, so the size stops at 1 and strength receives 0.8333 instead of 1.
    EXPECT_NEAR(SilvaneFilter::GrainSize(p, 1, strength, big), 3.3333f, 1e-4f);
    EXPECT_EQ(strength, 1.0f);
    EXPECT_NEAR(SilvaneFilter::GrainSize(p, 3, strength, big), 1.1111f, 1e-4f);
    EXPECT_EQ(SilvaneFilter::GrainSize(p, 4, strength, big), 1.0f);
    EXPECT_NEAR(strength, 0.8333f, 1e-4f);
    // A tenth of the width does not give a tenth of the size: the result is 1.5, not 0.3333.
    EXPECT_FLOAT_EQ(SilvaneFilter::GrainSize(p, 1, strength, small), 1.5f);
    p.SetParameter(KvKey("CGff"), FilmFormat::F120);
    EXPECT_FLOAT_EQ(SilvaneFilter::GrainSize(p, 1, strength, big), 1.5f);
    p.SetParameter(KvKey("CGau"), false);
    p.SetParameter(KvKey("CGsa"), 3.0);
    p.SetParameter(KvKey("BWpu"), 3.0);
    // With CGau off the size comes from the values set above; the literal is the float nearest to
    // 4.2, hence the exact comparison.
    EXPECT_EQ(SilvaneFilter::GrainSize(p, 1, strength, big), 4.19999981f);

    // A fresh map is needed because p no longer holds the defaults.
    FilterParametersMap q;
    f.InitializeParameters(q);
    EXPECT_EQ(SilvaneFilter::BlurSigma(q, small), 0.0f);
    q.SetParameter(KvKey("BWpu"), 3.0);
    EXPECT_NEAR(SilvaneFilter::BlurSigma(q, small), 0.84f, 1e-5f);
    // Back to zero, so that the values below depend on CFbo and CFbr alone.
    q.SetParameter(KvKey("BWpu"), 0.0);
    q.SetParameter(KvKey("CFbo"), 100);
    q.SetParameter(KvKey("CFbr"), 100.0);
    EXPECT_NEAR(SilvaneFilter::BlurSigma(q, mid), 125.0f, 1e-3f);
    q.SetParameter(KvKey("CFbr"), 5.0);
    // The result is not proportional to CFbr: 5 instead of 100 gives 1.6234, where a twentieth of
    // 125 would be 6.25. Halving CFbo below does not halve it either.
    EXPECT_NEAR(SilvaneFilter::BlurSigma(q, mid), 1.6234f, 1e-4f);
    q.SetParameter(KvKey("CFbo"), 50);
    EXPECT_NEAR(SilvaneFilter::BlurSigma(q, mid), 1.1450f, 1e-4f);

    // No curve key was changed in q, so the default curves together must leave the input as it is.
    const ToneCurve curve = SilvaneFilter::GetToneCurve(q);
    EXPECT_FALSE(curve.CanAffectInput());
}

}  // namespace
