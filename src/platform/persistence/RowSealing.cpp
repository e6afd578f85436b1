/*
 * Builds and reads the stored bytes of sealed values, and packs lists of column values into one
 * byte string and back. sealed() puts a four-byte mark before the box that RowSealing::seal makes;
 * from the mark opened() learns whether to rebuild the table's context alone or with the row's
 * name. Both must therefore be given the same context and row bytes. encodeValues() and
 * decodeValues() mirror each other tag by tag, and the binding and digest of a number rest on that
 * encoding too.
 */
#include "platform/persistence/RowSealing.h"

#include <QtEndian>
#include <cstring>

namespace vorlen::sealedvalue {

namespace {

// A NUL first: no text, JSON or image a column held before sealing starts so.
constexpr char markBytes[] = { '\0', 'V', 's', '1' };
constexpr qsizetype markLength = sizeof markBytes;
// The same for a box bound to its row.
constexpr char rowMarkBytes[] = { '\0', 'V', 's', '2' };
// Both tests and both slices below use markLength for either mark.
static_assert(sizeof rowMarkBytes == markLength);

QByteArray boundContext(QByteArrayView context, QByteArrayView row)
{
    // The table's context, a separator no context holds, then the row's name.
    QByteArray bound;
    bound.reserve(context.size() + 1 + row.size());
    bound.append(context);
    bound.append('\0');
    bound.append(row);
    return bound;
}

// These numbers are written into stored plaintexts, so a tag in use must keep its number.
enum Tag : quint8 { nullTag = 0, integerTag = 1, realTag = 2, textTag = 3, blobTag = 4 };

// Seven bits to a byte, lowest first, the high bit set while more follow: 300 becomes AC 02. The
// loop runs before it tests, so a length of zero still writes one byte.
void appendLength(QByteArray& out, quint64 length)
{
    do {
        quint8 byte = quint8(length & 0x7f);
        length >>= 7;
        if (length)
            byte |= 0x80;
        out.append(char(byte));
    } while (length);
}

// Leaves `at` just past the last byte read. Gives nothing when the bytes run out, or when ten
// bytes all say that more follow.
std::optional<quint64> readLength(QByteArrayView bytes, qsizetype& at)
{
    quint64 length = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= bytes.size())
            return std::nullopt;
        const quint8 byte = quint8(bytes[at++]);
        length |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return length;
    }
    return std::nullopt;
}

// A fixed byte order, whatever the machine's, which decodeValues() reads back.
void appendFixed(QByteArray& out, quint64 bits)
{
    char little[8];
    qToLittleEndian(bits, little);
    out.append(little, 8);
}

} // namespace

// The size is tested first, so memcmp never reads past a short value.
bool isBoundToTableOnly(QByteArrayView stored)
{
    return stored.size() >= markLength && std::memcmp(stored.data(), markBytes, markLength) == 0;
}

namespace {

bool isBoundToRow(QByteArrayView stored)
{
    return stored.size() >= markLength && std::memcmp(stored.data(), rowMarkBytes, markLength) == 0;
}

} // namespace

bool isSealed(QByteArrayView stored)
{
    return isBoundToTableOnly(stored) || isBoundToRow(stored);
}

QByteArray sealed(const RowSealing& sealing, QByteArrayView plaintext, QByteArrayView context, std::optional<QByteArrayView> row)
{
    if (row)
        return QByteArray(rowMarkBytes, markLength) + sealing.seal(plaintext, boundContext(context, *row));
    return QByteArray(markBytes, markLength) + sealing.seal(plaintext, context);
}

std::optional<QByteArray> opened(const RowSealing& sealing, QByteArrayView stored, QByteArrayView context, std::optional<QByteArrayView> row)
{
    // A given `row` is ignored here, because the box was sealed without one.
    if (isBoundToTableOnly(stored))
        return sealing.open(stored.sliced(markLength), context);
    if (!isBoundToRow(stored) || !row)
        return std::nullopt;
    return sealing.open(stored.sliced(markLength), boundContext(context, *row));
}

// Text and bytes of the same content name the same row. Other values are encoded: the integer 5
// gives tag 01, then 05 and seven zero bytes.
QByteArray rowBinding(const SqlValue& stored)
{
    if (const QByteArray* bytes = std::get_if<QByteArray>(&stored))
        return *bytes;
    if (const QString* text = std::get_if<QString>(&stored))
        return text->toUtf8();
    return encodeValues({ stored });
}

SqlValue keyedDigest(const RowSealing& sealing, const SqlValue& stored)
{
    // Without this, NULL would be encoded and digested like a value, and the column could no
    // longer tell it apart.
    if (std::holds_alternative<std::monostate>(stored))
        return stored;
    QByteArray digest;
    if (const QByteArray* bytes = std::get_if<QByteArray>(&stored))
        digest = sealing.keyedDigest(*bytes);
    else if (const QString* text = std::get_if<QString>(&stored))
        digest = sealing.keyedDigest(text->toUtf8());
    else
        digest = sealing.keyedDigest(encodeValues({ stored }));
    digest.truncate(keyedDigestLength);
    return digest;
}

// Writes no count and no names, so a reader must know the order. NULL followed by the text "ab"
// becomes 00 03 02 61 62.
QByteArray encodeValues(const QList<SqlValue>& values)
{
    QByteArray out;
    for (const SqlValue& value : values) {
        if (const qint64* integer = std::get_if<qint64>(&value)) {
            out.append(char(integerTag));
            appendFixed(out, quint64(*integer));
        } else if (const double* real = std::get_if<double>(&value)) {
            out.append(char(realTag));
            quint64 bits = 0;
            std::memcpy(&bits, real, sizeof bits);
            appendFixed(out, bits);
        } else if (const QString* text = std::get_if<QString>(&value)) {
            const QByteArray utf8 = text->toUtf8();
            out.append(char(textTag));
            appendLength(out, quint64(utf8.size()));
            out.append(utf8);
        } else if (const QByteArray* blob = std::get_if<QByteArray>(&value)) {
            out.append(char(blobTag));
            appendLength(out, quint64(blob->size()));
            out.append(*blob);
        } else {
            out.append(char(nullTag));
        }
    }
    return out;
}

// Empty bytes give an empty list, not a failure. The number of values found is not checked against
// `expectedCount`.
std::optional<QList<SqlValue>> decodeValues(QByteArrayView bytes, qsizetype expectedCount)
{
    QList<SqlValue> values;
    values.reserve(expectedCount);
    qsizetype at = 0;
    while (at < bytes.size()) {
        const quint8 tag = quint8(bytes[at++]);
        switch (tag) {
        case nullTag:
            values.append(SqlValue());
            break;
        case integerTag:
        case realTag: {
            if (bytes.size() - at < 8)
                return std::nullopt;
            const quint64 bits = qFromLittleEndian<quint64>(bytes.data() + at);
            at += 8;
            if (tag == integerTag) {
                values.append(SqlValue(qint64(bits)));
            } else {
                double real = 0;
                std::memcpy(&real, &bits, sizeof real);
                values.append(SqlValue(real));
            }
            break;
        }
        case textTag:
        case blobTag: {
            const std::optional<quint64> length = readLength(bytes, at);
            // Compared unsigned before the cast: a huge length turned into qsizetype first could
            // come out negative and pass.
            if (!length || *length > quint64(bytes.size() - at))
                return std::nullopt;
            const QByteArrayView content = bytes.sliced(at, qsizetype(*length));
            at += qsizetype(*length);
            if (tag == textTag)
                values.append(SqlValue(QString::fromUtf8(content)));
            else
                values.append(SqlValue(content.toByteArray()));
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return values;
}

} // namespace vorlen::sealedvalue
