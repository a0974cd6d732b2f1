/*
 * Pins down how parameters are stored and described: the packing of four-character keys into
 * integers, the contents of new, copied and cleared maps, and the conversions done on reading. The
 * map tests work on local objects, so they do not affect one another. The registry test uses the
 * process-wide ParameterTypeRegistry::single instead, so it counts relative to the entries already
 * there and removes its own at the end.
 */
#include <gtest/gtest.h>

#include <QVariantMap>
#include <vector>

#include "framework/FilterParameters.h"
#include "framework/ParameterTypeRegistry.h"

namespace {

TEST(ParameterKeys, FirstCharacterInTheMostSignificantByte)
{
    // For "SEna" the bytes are S 0x53, E 0x45, n 0x6E and a 0x61, giving 0x53456E61, which is
    // 1397059169 in decimal.
    struct Case {
        int32_t key;
        int32_t expected;
    };
    const Case cases[] = {
        {KvKey("SEna"), 0x53456E61},
        {KvKey("SEna"), 1397059169},
        {KvKey("fiF1"), 1718175281},
        {KvKey("NLnl"), 0x4E4C6E6C},
        {KvKey("Intn"), 0x496E746E},
        {KvKey("AAAA"), 0x41414141},
    };
    for (const Case& c : cases) EXPECT_EQ(c.key, c.expected) << KvKeyText(c.key).toStdString();
    static_assert(KvKey("SEna") == 0x53456E61, "keys are compile-time constants");
    EXPECT_EQ(KvKeyText(KvKey("SEna")), "SEna");
    // The reverse direction splits the number from the top: 0x43 C, 0x47 G, 0x73 s, 0x74 t.
    EXPECT_EQ(KvKeyText(0x43477374), "CGst");
    // Numeric order is the order of the characters.
    EXPECT_LT(KvKey("SElc"), KvKey("SEld"));
    EXPECT_LT(KvKey("SEld"), KvKey("SEls"));
    EXPECT_LT(KvKey("Intn"), KvKey("NLnl"));
}

TEST(FilterParametersMap, StartsWithTheThreeEmptyLocalisedTextMaps)
{
    const FilterParametersMap m;
    ASSERT_EQ(m.size(), 3);
    // Iteration goes by ascending key, so the last characters c, d and s decide this order.
    const std::vector<int> expected = {KvKey("SElc"), KvKey("SEld"), KvKey("SEls")};
    std::vector<int> keys;
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
        keys.push_back(it.key());
        EXPECT_EQ(it.value().metaType(), QMetaType::fromType<QVariantMap>());
        EXPECT_TRUE(it.value().toMap().isEmpty());
    }
    EXPECT_EQ(keys, expected);
}

TEST(FilterParametersMap, CopiesTakeTheEntriesAsTheyAre)
{
    FilterParametersMap empty;
    // Clearing first makes the difference visible: a copy that ran the default setup again would
    // have three entries instead of none.
    empty.Clear();
    const FilterParametersMap copied(empty);
    EXPECT_TRUE(copied.isEmpty());
    FilterParametersMap assigned;
    assigned = empty;
    EXPECT_TRUE(assigned.isEmpty());

    FilterParametersMap one;
    one.Clear();
    one.SetParameter(KvKey("CGst"), 25);
    const FilterParametersMap other(one);
    // One entry, not four: the three localised maps must not come back in the copy.
    EXPECT_EQ(other.size(), 1);
    EXPECT_EQ(other, one);
}

TEST(FilterParameters, CopiesShareUntilOneSideWrites)
{
    FilterParameters a;
    a.SetParameter(KvKey("CGst"), 25);
    FilterParameters b(a);
    // The copy refers to the same data until a write; the write to b below gives b its own data
    // and leaves a at 25.
    EXPECT_TRUE(b.isSharedWith(a));
    b.SetParameter(KvKey("CGst"), 30);
    EXPECT_FALSE(b.isSharedWith(a));
    EXPECT_EQ(a.GetParameter<int>(KvKey("CGst")), 25);
    EXPECT_EQ(b.GetParameter<int>(KvKey("CGst")), 30);
}

TEST(FilterParameters, GetParameterConvertsOrGivesTheZeroValue)
{
    const int key = KvKey("TEST");
    // The number 2.5 is rounded to 3 as an int, but the text "2.5" is no integer and gives 0. As a
    // bool, "abc" is true while "false" and the empty text are false. A map converts to none of
    // the four types and gives their zero values.
    struct Case {
        QVariant stored;  // invalid: the key is missing
        bool asBool;
        int asInt;
        double asDouble;
        QString asString;
    };
    const Case cases[] = {
        {QVariant(), false, 0, 0.0, QString()},
        {QVariant(5), true, 5, 5.0, "5"},
        {QVariant(0), false, 0, 0.0, "0"},
        {QVariant(-3), true, -3, -3.0, "-3"},
        {QVariant(true), true, 1, 1.0, "true"},
        {QVariant(false), false, 0, 0.0, "false"},
        {QVariant(2.5), true, 3, 2.5, "2.5"},
        {QVariant(QString("12")), true, 12, 12.0, "12"},
        {QVariant(QString("2.5")), true, 0, 2.5, "2.5"},
        {QVariant(QString("abc")), true, 0, 0.0, "abc"},
        {QVariant(QString("false")), false, 0, 0.0, "false"},
        {QVariant(QString("")), false, 0, 0.0, ""},
        {QVariant(QVariantMap{{"en_US", "Soft"}}), false, 0, 0.0, QString()},
    };
    for (const Case& c : cases) {
        FilterParameters p;
        // An invalid variant stands for a missing key here, so nothing is stored for it.
        if (c.stored.isValid()) p.SetParameter(key, c.stored);
        const auto size = p.size();
        // An invalid variant has no type name, and the fallback keeps a null pointer out of the
        // trace.
        SCOPED_TRACE(c.stored.typeName() ? c.stored.typeName() : "missing");
        SCOPED_TRACE(c.stored.toString().toStdString());
        EXPECT_EQ(p.GetParameter<bool>(key), c.asBool);
        EXPECT_EQ(p.GetParameter<int>(key), c.asInt);
        EXPECT_EQ(p.GetParameter<double>(key), c.asDouble);
        EXPECT_EQ(p.GetParameter<QString>(key), c.asString);
        EXPECT_EQ(p.size(), size);  // reading never inserts
    }
}

TEST(FilterParameters, SetParameterReplacesWhateverTheOldType)
{
    FilterParameters p;
    p.SetParameter(KvKey("CGst"), QString("text"));
    p.SetParameter(KvKey("CFsl"), true);
    p.SetParameter(KvKey("CGst"), 2.5);
    // CGst is written twice but counts once, next to CFsl; its type follows the last value
    // written.
    EXPECT_EQ(p.size(), 2);
    EXPECT_EQ(p.value(KvKey("CGst")).metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(p.GetParameter<double>(KvKey("CGst")), 2.5);
}

TEST(FilterParameters, ClearRemovesEverything)
{
    // FilterParametersMap starts with three entries, so Clear has to remove those as well as SEna.
    FilterParametersMap p;
    p.SetParameter(KvKey("SEna"), QString("Soft"));
    p.Clear();
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(p.GetParameter<QString>(KvKey("SEna")), QString());
}

// Keys of this file only, so other tests' registrations do not interfere.
TEST(ParameterTypeRegistry, AnswersAndNeverInserts)
{
    ParameterTypeRegistry& r = ParameterTypeRegistry::single;
    const int a = KvKey("Zra1"), b = KvKey("Zra2"), never = KvKey("Zra3");
    // Other code may already have registered keys in this process, so only the growth is checked.
    const auto before = r.entries.size();
    r.AddParameter(a, QMetaType::Int, "first");
    r.AddParameter(a, QMetaType::Double, "second");
    r.AddParameter(b, QMetaType::QString, "");
    // Three calls for two keys add two entries; the second call for a replaces both type and
    // description.
    EXPECT_EQ(r.entries.size(), before + 2);
    EXPECT_EQ(r.GetTypeForKey(a), QMetaType::Double);
    EXPECT_EQ(r.GetDescriptionForKey(a), "second");
    EXPECT_EQ(r.GetTypeForKey(b), QMetaType::QString);
    EXPECT_EQ(r.GetDescriptionForKey(b), QString());
    // An unregistered key answers with UnknownType, which is 0, and an empty description; the
    // lookup itself must not create an entry.
    EXPECT_EQ(r.GetTypeForKey(never), QMetaType::UnknownType);
    EXPECT_EQ(static_cast<int>(r.GetTypeForKey(never)), 0);
    EXPECT_EQ(r.GetDescriptionForKey(never), QString());
    EXPECT_FALSE(r.entries.contains(never));
    EXPECT_EQ(r.entries.size(), before + 2);
    // The registry is process-wide: leave it as found, so the test can be repeated.
    r.entries.remove(a);
    r.entries.remove(b);
}

TEST(ParameterTypeRegistry, TypeNumbersAreQtsOwn)
{
    // Comparing with plain integers makes a change in Qt's numbering fail here.
    EXPECT_EQ(static_cast<int>(QMetaType::Bool), 1);
    EXPECT_EQ(static_cast<int>(QMetaType::Int), 2);
    EXPECT_EQ(static_cast<int>(QMetaType::Double), 6);
    EXPECT_EQ(static_cast<int>(QMetaType::QVariantMap), 8);
    EXPECT_EQ(static_cast<int>(QMetaType::QString), 10);
}

}  // namespace
