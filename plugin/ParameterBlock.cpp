/*
 * Turns a filter's parameter map into the host's block and back. Write streams the entries through
 * QDataStream and puts the byte count in front; Read checks that count, then walks the bytes with
 * BoundedReader, which refuses any step past the end. Entries are gathered in a local map that
 * replaces the caller's only once the last one has been read.
 */
#include "plugin/ParameterBlock.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>
#include <cstring>

namespace ParameterBlock {

namespace {

// Type numbers of the stream format.
constexpr quint32 kStreamBool = 1;
constexpr quint32 kStreamInt = 2;
constexpr quint32 kStreamDouble = 6;
constexpr quint32 kStreamMap = 8;
constexpr quint32 kStreamString = 10;
// A string of this length is null and no characters follow; an empty string has length 0.
constexpr quint32 kNullString = 0xFFFFFFFFu;

// A cursor over bytes it does not own. A false result can leave a compound value half read, so
// callers give up at the first one.
class BoundedReader {
public:
    BoundedReader(const uchar* data, qint64 size) : p(data), left(size) {}

    // The only place where the cursor moves. Comparing n with what is left, before touching the
    // pointer, keeps a huge length from overflowing it.
    bool Take(qint64 n, const uchar*& out)
    {
        if (n < 0 || n > left) return false;
        out = p;
        p += n;
        left -= n;
        return true;
    }
    bool U8(quint8& v)
    {
        const uchar* b;
        if (!Take(1, b)) return false;
        v = b[0];
        return true;
    }
    bool U32(quint32& v)
    {
        const uchar* b;
        if (!Take(4, b)) return false;
        v = qFromBigEndian<quint32>(b);
        return true;
    }
    bool F64(double& v)
    {
        const uchar* b;
        if (!Take(8, b)) return false;
        // The bits are swapped as an integer and then copied, since a double cannot be read in the
        // wrong byte order.
        const quint64 bits = qFromBigEndian<quint64>(b);
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    bool String(QString& s)
    {
        quint32 bytes;
        if (!U32(bytes)) return false;
        if (bytes == kNullString) {
            s = QString();
            return true;
        }
        const uchar* b;
        // The length counts bytes of UTF-16, so it must be even: "Hi" has length 4, then 00 48 00
        // 69. Take comes before the allocation, so a false length cannot ask for more memory than
        // the block's own size.
        if (bytes % 2 != 0 || !Take(qint64(bytes), b)) return false;
        QString text(int(bytes / 2), Qt::Uninitialized);
        for (quint32 i = 0; i < bytes / 2; ++i) text[int(i)] = QChar(qFromBigEndian<quint16>(b + 2 * i));
        s = text;
        return true;
    }
    // A value: its type number, the null flag and the value itself. Maps may hold strings only.
    bool Value(QVariant& v, bool stringsOnly)
    {
        quint32 type;
        quint8 isNull;
        if (!U32(type) || !U8(isNull)) return false;
        if (stringsOnly && type != kStreamString) return false;
        switch (type) {
        case kStreamBool: {
            quint8 b;
            if (!U8(b)) return false;
            v = QVariant(b != 0);
            return true;
        }
        case kStreamInt: {
            quint32 i;
            if (!U32(i)) return false;
            v = QVariant(int(qint32(i)));
            return true;
        }
        case kStreamDouble: {
            double d;
            if (!F64(d)) return false;
            v = QVariant(d);
            return true;
        }
        case kStreamString: {
            QString s;
            if (!String(s)) return false;
            v = QVariant(s);
            return true;
        }
        case kStreamMap: {
            if (stringsOnly) return false;
            quint32 count;
            // That is 4 for the key's length, 4 for the value's type and 1 for its null flag.
            if (!U32(count) || qint64(count) > left / 9) return false;  // every entry takes 9 bytes at least
            QVariantMap map;
            for (quint32 i = 0; i < count; ++i) {
                QString key;
                QVariant value;
                // Passing true stops maps within maps, so the recursion is one level deep.
                if (!String(key) || !Value(value, true)) return false;
                map.insert(key, value);
            }
            v = QVariant(map);
            return true;
        }
        default: return false;
        }
    }
    qint64 Left() const { return left; }

private:
    const uchar* p;
    qint64 left;
};

}  // namespace

QByteArray Write(const FilterParameters& parameters)
{
    QByteArray stream;
    {
        QDataStream out(&stream, QIODevice::WriteOnly);
        // The fixed version keeps the type numbers and layouts the same whichever Qt runs this.
        out.setVersion(QDataStream::Qt_4_6);
        out.setByteOrder(QDataStream::BigEndian);
        // Qt 6 writes maps in ascending order; the block has always held them descending.
        out << quint32(parameters.size());
        // Keys 1, 5 and 9 go out as 9, 5, 1; the iterator steps back before it is read because
        // constEnd holds no entry.
        for (auto it = parameters.constEnd(); it != parameters.constBegin();) {
            --it;
            out << qint32(it.key()) << it.value();
        }
    }
    QByteArray block(4, '\0');
    const qint32 n = qint32(stream.size());
    std::memcpy(block.data(), &n, 4);  // the processor's byte order
    block.append(stream);
    return block;
}

bool Read(const char* data, qint64 size, FilterParameters& parameters)
{
    if (!data || size < 4) return false;
    qint32 n;
    std::memcpy(&n, data, 4);
    // The count may be smaller than the block; bytes behind it are ignored.
    if (n < 0 || qint64(n) > size - 4) return false;
    BoundedReader in(reinterpret_cast<const uchar*>(data) + 4, n);
    quint32 count;
    if (!in.U32(count) || qint64(count) > in.Left() / 9) return false;
    FilterParameters read;
    for (quint32 i = 0; i < count; ++i) {
        quint32 key;
        QVariant value;
        if (!in.U32(key) || !in.Value(value, false)) return false;
        // A key that occurs twice keeps its last value.
        read.insert(int(qint32(key)), value);
    }
    parameters = read;
    return true;
}

}  // namespace ParameterBlock
