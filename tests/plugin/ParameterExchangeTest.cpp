// The parameter block's format and its bounded reader, and the text of Map values in the descriptor.

#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QIODevice>
#include <cstring>

#include <gtest/gtest.h>

#include "plugin/ParameterBlock.h"
#include "plugin/PhotoshopSelectorHandler.h"

namespace {

FilterParameters Sample()
{
    FilterParameters p;
    p.insert(KvKey("Intn"), 100);
    p.insert(KvKey("NLnl"), false);
    return p;
}

bool ReadBlock(const QByteArray& block, FilterParameters& into)
{
    return ParameterBlock::Read(block.constData(), block.size(), into);
}

// A block whose stream is `stream`, with its own byte count.
QByteArray Framed(const QByteArray& stream)
{
    QByteArray block(4, '\0');
    const qint32 n = qint32(stream.size());
    std::memcpy(block.data(), &n, 4);
    return block + stream;
}

}  // namespace

TEST(ParameterBlock, GoldenBytesOfTwoEntriesHighestKeyFirst)
{
    const unsigned char expected[] = {
        27, 0, 0, 0,                                  // byte count, little-endian
        0, 0, 0, 2,                                   // entries
        'N', 'L', 'n', 'l', 0, 0, 0, 1, 0, 0,         // bool false, not null
        'I', 'n', 't', 'n', 0, 0, 0, 2, 0, 0, 0, 0, 100,  // int 100
    };
    const QByteArray block = ParameterBlock::Write(Sample());
    ASSERT_EQ(31, block.size());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(expected), sizeof expected), block);
}

TEST(ParameterBlock, RoundTripKeepsEveryTypeTheFiltersUse)
{
    FilterParameters p = Sample();
    p.insert(KvKey("CFsa"), 12.5);
    p.insert(KvKey("CErg"), QStringLiteral("RGBCurve: 2 0 0 0 0 0 0 1 1"));
    QVariantMap names;
    names.insert(QStringLiteral("en_US"), QStringLiteral("Portrait"));
    names.insert(QStringLiteral("de_DE"), QStringLiteral("Porträt"));
    p.insert(KvKey("SEls"), names);
    FilterParameters back;
    ASSERT_TRUE(ReadBlock(ParameterBlock::Write(p), back));
    EXPECT_EQ(p, back);
    EXPECT_EQ(QMetaType::Double, back.value(KvKey("CFsa")).metaType().id());
}

TEST(ParameterBlock, TruncatedAndHostileBlocksLeaveTheParametersAsTheyWere)
{
    const QByteArray good = ParameterBlock::Write(Sample());
    FilterParameters kept;
    kept.insert(KvKey("RndS"), 7);
    const FilterParameters before = kept;
    for (int size = 0; size < good.size(); ++size) {
        EXPECT_FALSE(ParameterBlock::Read(good.constData(), size, kept)) << size;
        EXPECT_EQ(before, kept);
    }
    // The count promises more than the block holds.
    QByteArray pastEnd = good;
    const qint32 tooLong = 1000;
    std::memcpy(pastEnd.data(), &tooLong, 4);
    EXPECT_FALSE(ReadBlock(pastEnd, kept));
    const qint32 negative = -4;
    std::memcpy(pastEnd.data(), &negative, 4);
    EXPECT_FALSE(ReadBlock(pastEnd, kept));

    // A value of a type the filters never write: an image, as Qt's own stream would carry it.
    QByteArray image;
    {
        QDataStream out(&image, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        QMap<int, QVariant> map;
        map.insert(KvKey("Intn"), QVariant(QImage(2, 2, QImage::Format_RGB32)));
        out << map;
    }
    EXPECT_FALSE(ReadBlock(Framed(image), kept));

    // A string whose length runs past the end, and a map holding something other than strings.
    QByteArray badString;
    {
        QDataStream out(&badString, QIODevice::WriteOnly);
        out << quint32(1) << qint32(KvKey("CErg")) << quint32(10) << qint8(0) << quint32(4000) << quint16('a');
    }
    EXPECT_FALSE(ReadBlock(Framed(badString), kept));
    QByteArray mapOfInts;
    {
        QDataStream out(&mapOfInts, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        QVariantMap inner;
        inner.insert(QStringLiteral("en_US"), 3);
        out << quint32(1) << qint32(KvKey("SEls")) << QVariant(inner);
    }
    EXPECT_FALSE(ReadBlock(Framed(mapOfInts), kept));
    EXPECT_EQ(before, kept);

    // An empty block (count 0) is readable and holds nothing.
    QByteArray empty;
    {
        QDataStream out(&empty, QIODevice::WriteOnly);
        out << quint32(0);
    }
    EXPECT_TRUE(ReadBlock(Framed(empty), kept));
    EXPECT_TRUE(kept.isEmpty());
}

TEST(DescriptorText, MapValuesTravelAsKeyTypeAndValueTriples)
{
    QVariantMap one;
    one.insert(QStringLiteral("en_US"), QStringLiteral("Portrait"));
    EXPECT_EQ(QStringLiteral("en_US -=- QString -=- Portrait"), PhotoshopSelectorHandler::MapParameterText(one));
    QVariantMap two = one;
    two.insert(QStringLiteral("de_DE"), QStringLiteral("Porträt"));
    const QString text = PhotoshopSelectorHandler::MapParameterText(two);
    EXPECT_EQ(QStringLiteral("de_DE -=- QString -=- Porträt -=- en_US -=- QString -=- Portrait"), text);
    EXPECT_EQ(6, text.split(QStringLiteral(" -=- ")).size());
}
