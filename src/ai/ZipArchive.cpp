// The ZIP reader under the office documents: the whole archive in memory,
// entries from the central directory, stored and DEFLATE data. Archives come
// from files anyone may have made, so every offset and length is checked in
// 64 bits before use and no entry is trusted to be as small as it says.

#include "ai/ZipArchive.h"

#include "model/TextDecoding.h"

#include <zlib.h>

namespace vorlen {

namespace {

constexpr quint32 endOfCentralDirectorySignature = 0x06054B50;
constexpr quint32 centralHeaderSignature = 0x02014B50;
constexpr quint32 localHeaderSignature = 0x04034B50;
constexpr qint64 endOfCentralDirectorySize = 22;
// The record and the longest comment it can carry.
constexpr qint64 endOfCentralDirectorySearchSpan = endOfCentralDirectorySize + 65'535;
constexpr qint64 centralHeaderSize = 46;
constexpr qint64 localHeaderSize = 30;

// Whether [offset, offset + length) lies within `size` bytes.
bool isWithin(qint64 offset, qint64 length, qint64 size)
{
    return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
}

} // namespace

std::optional<quint16> readUInt16LE(QByteArrayView bytes, qint64 offset)
{
    if (!isWithin(offset, 2, bytes.size()))
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.data()) + offset;
    return quint16(data[0] | (data[1] << 8));
}

std::optional<quint32> readUInt32LE(QByteArrayView bytes, qint64 offset)
{
    if (!isWithin(offset, 4, bytes.size()))
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.data()) + offset;
    return quint32(data[0]) | (quint32(data[1]) << 8) | (quint32(data[2]) << 16) | (quint32(data[3]) << 24);
}

std::optional<qint64> findEndOfCentralDirectory(QByteArrayView bytes)
{
    const qint64 size = bytes.size();
    if (size < endOfCentralDirectorySize)
        return std::nullopt;
    const qint64 lowest = std::max<qint64>(0, size - endOfCentralDirectorySearchSpan);
    // Backwards: a signature inside the comment loses to the record after it.
    for (qint64 offset = size - endOfCentralDirectorySize; offset >= lowest; --offset) {
        if (readUInt32LE(bytes, offset) == endOfCentralDirectorySignature)
            return offset;
    }
    return std::nullopt;
}

QList<ZipEntry> readZipEntries(QByteArrayView bytes)
{
    const std::optional<qint64> end = findEndOfCentralDirectory(bytes);
    if (!end)
        return {};
    const std::optional<quint16> count = readUInt16LE(bytes, *end + 10);
    const std::optional<quint32> directoryOffset = readUInt32LE(bytes, *end + 16);
    if (!count || !directoryOffset)
        return {};

    QList<ZipEntry> entries;
    qint64 offset = *directoryOffset;
    for (int index = 0; index < *count; ++index) {
        if (readUInt32LE(bytes, offset) != centralHeaderSignature)
            break;
        const auto method = readUInt16LE(bytes, offset + 10);
        const auto compressedSize = readUInt32LE(bytes, offset + 20);
        const auto uncompressedSize = readUInt32LE(bytes, offset + 24);
        const auto nameLength = readUInt16LE(bytes, offset + 28);
        const auto extraLength = readUInt16LE(bytes, offset + 30);
        const auto commentLength = readUInt16LE(bytes, offset + 32);
        const auto localHeaderOffset = readUInt32LE(bytes, offset + 42);
        if (!method || !compressedSize || !uncompressedSize || !nameLength || !extraLength || !commentLength
            || !localHeaderOffset)
            break;
        const qint64 nameOffset = offset + centralHeaderSize;
        if (!isWithin(nameOffset, *nameLength, bytes.size()))
            break;
        std::optional<QString> path = decodeUtf8Strict(bytes.sliced(nameOffset, *nameLength));
        if (!path)
            break;
        entries.append(ZipEntry { std::move(*path), *method, qint64(*compressedSize), qint64(*uncompressedSize),
            qint64(*localHeaderOffset) });
        offset = nameOffset + *nameLength + *extraLength + *commentLength;
    }
    return entries;
}

std::optional<QByteArray> readZipEntryData(const ZipEntry& entry, QByteArrayView bytes, DocumentWork* work)
{
    if (readUInt32LE(bytes, entry.localHeaderOffset) != localHeaderSignature)
        return std::nullopt;
    const auto nameLength = readUInt16LE(bytes, entry.localHeaderOffset + 26);
    const auto extraLength = readUInt16LE(bytes, entry.localHeaderOffset + 28);
    if (!nameLength || !extraLength)
        return std::nullopt;
    const qint64 dataOffset = entry.localHeaderOffset + localHeaderSize + *nameLength + *extraLength;
    if (!isWithin(dataOffset, entry.compressedSize, bytes.size()))
        return std::nullopt;
    const QByteArrayView data = bytes.sliced(dataOffset, entry.compressedSize);

    switch (entry.compressionMethod) {
    case 0:
        if (entry.compressedSize > maximumZipEntryBytes)
            return std::nullopt;
        if (work)
            work->charge(entry.compressedSize);
        return data.toByteArray();
    case 8: {
        // The declared size is the output buffer: an entry declaring gigabytes
        // is skipped before anything is allocated.
        if (entry.uncompressedSize == 0 || entry.uncompressedSize > maximumZipEntryBytes)
            return std::nullopt;
        // DEFLATE expands at most about 1032 to 1, so a buffer beyond that
        // could never fill: a few bytes of garbage claiming 32 MiB cost little.
        const qint64 capacity = std::min(entry.uncompressedSize, entry.compressedSize * 1033 + 1024);
        // Only the bytes written are kept, so the buffer needs no clearing first.
        QByteArray output(qsizetype(capacity), Qt::Uninitialized);
        const qint64 decodedBefore = work ? work->decodedBytes() : 0;
        const qint64 written = inflateZipEntry(output, data, work);
        // An entry costs at least the buffer it was given, however soon it failed.
        if (work)
            work->charge(capacity - (work->decodedBytes() - decodedBefore));
        if (written <= 0)
            return std::nullopt;
        output.truncate(qsizetype(written));
        return output;
    }
    default:
        return std::nullopt;
    }
}

qint64 inflateZipEntry(QByteArray& destination, QByteArrayView source, DocumentWork* work)
{
    if (destination.isEmpty() || source.isEmpty())
        return 0;
    z_stream stream {};
    // Negative window bits: raw DEFLATE, no zlib header or trailer.
    if (inflateInit2(&stream, -15) != Z_OK)
        return 0;
    const auto* input = reinterpret_cast<const Bytef*>(source.data());
    auto* output = reinterpret_cast<Bytef*>(destination.data());
    qint64 consumed = 0;
    qint64 written = 0;
    // A slice at a time, so that cancellation and the document's budget are
    // looked at while a large entry decodes, not only between entries. A
    // stream longer than the destination is cut at its size.
    while (written < destination.size() && !(work && work->isStopped())) {
        const uInt offered = uInt(std::min<qint64>(source.size() - consumed, inflateSliceBytes));
        const uInt room = uInt(std::min<qint64>(destination.size() - written, inflateSliceBytes));
        stream.next_in = const_cast<Bytef*>(input + consumed);
        stream.avail_in = offered;
        stream.next_out = output + written;
        stream.avail_out = room;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qint64 taken = qint64(offered) - stream.avail_in;
        const qint64 given = qint64(room) - stream.avail_out;
        consumed += taken;
        written += given;
        // Decoding costs by the larger side: a run of empty blocks takes
        // megabytes in and gives nothing out, and is charged all the same.
        if (work)
            work->countDecoded(std::max(taken, given));
        // The end of the stream, damage, or input that ran out before the
        // end: what was written before stays.
        if (status != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return written;
}

} // namespace vorlen
