// The ZIP reader under the office documents: the whole archive in memory,
// entries from the central directory, stored and DEFLATE data. Archives come
// from files anyone may have made, so every offset and length is checked in
// 64 bits before use and no entry is trusted to be as small as it says.

#include "ai/IntelligenceService.h"

#include "model/TextDecoding.h"

#include <zlib.h>

#include <limits>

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

std::optional<quint16> IntelligenceService::readUInt16LE(QByteArrayView bytes, qint64 offset)
{
    if (!isWithin(offset, 2, bytes.size()))
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.data()) + offset;
    return quint16(data[0] | (data[1] << 8));
}

std::optional<quint32> IntelligenceService::readUInt32LE(QByteArrayView bytes, qint64 offset)
{
    if (!isWithin(offset, 4, bytes.size()))
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.data()) + offset;
    return quint32(data[0]) | (quint32(data[1]) << 8) | (quint32(data[2]) << 16) | (quint32(data[3]) << 24);
}

std::optional<qint64> IntelligenceService::findEndOfCentralDirectory(QByteArrayView bytes)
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

QList<ZipEntry> IntelligenceService::readZipEntries(QByteArrayView bytes)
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

std::optional<QByteArray> IntelligenceService::readZipEntryData(const ZipEntry& entry, QByteArrayView bytes)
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
        return data.toByteArray();
    case 8: {
        // The declared size is the output buffer: an entry declaring gigabytes
        // is skipped before anything is allocated.
        if (entry.uncompressedSize == 0 || entry.uncompressedSize > maximumZipEntryBytes)
            return std::nullopt;
        // DEFLATE expands at most about 1032 to 1, so a buffer beyond that
        // could never fill: a few bytes of garbage claiming 32 MiB cost little.
        const qint64 capacity = std::min(entry.uncompressedSize, entry.compressedSize * 1033 + 1024);
        QByteArray output(qsizetype(capacity), '\0');
        const qint64 written = inflateZipEntry(output, data);
        if (written <= 0)
            return std::nullopt;
        output.truncate(qsizetype(written));
        return output;
    }
    default:
        return std::nullopt;
    }
}

qint64 IntelligenceService::inflateZipEntry(QByteArray& destination, QByteArrayView source)
{
    if (destination.isEmpty() || source.isEmpty())
        return 0;
    z_stream stream {};
    // Negative window bits: raw DEFLATE, no zlib header or trailer.
    if (inflateInit2(&stream, -15) != Z_OK)
        return 0;
    // zlib counts in 32 bits; both sides are far below that here, and a larger
    // source is simply offered in part (the output is full long before).
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
    stream.avail_in = uInt(std::min<qint64>(source.size(), std::numeric_limits<uInt>::max()));
    stream.next_out = reinterpret_cast<Bytef*>(destination.data());
    stream.avail_out = uInt(std::min<qint64>(destination.size(), std::numeric_limits<uInt>::max()));
    const int status = inflate(&stream, Z_FINISH);
    const qint64 written = qint64(stream.total_out);
    const bool filled = stream.avail_out == 0;
    inflateEnd(&stream);
    // A stream that ends, or one longer than declared and cut at the declared
    // size, gives its bytes; a damaged or truncated stream gives none.
    if (status == Z_STREAM_END || filled)
        return written;
    return 0;
}

} // namespace vorlen
