/*
 * Builds ZIP archives in memory for tests, including ones whose headers declare sizes or counts
 * that differ from what they hold. Local headers with their data go into one buffer and central
 * headers into another; the two are then joined and closed by the end record. The other archive
 * builders start from that same routine and vary or repeat its entries.
 */
#include "support/ZipArchiveWriter.h"

#include <zlib.h>

namespace vorlen::test {

namespace {

void put16(QByteArray& out, quint32 value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Low half first, so 0x04034B50 is stored as the bytes 50 4B 03 04, the order ZIP uses.
void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The end record without its comment: 4 + 4 * 2 + 2 * 4 + 2 = 22 bytes.
constexpr qsizetype endRecordSize = 22;

void appendEndRecord(QByteArray& out, quint32 count, quint32 directorySize, quint32 directoryOffset, const QByteArray& comment)
{
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk, then in all. The field has 16 bits, so 65536 would be stored as 0.
    put16(out, count);
    put16(out, count);
    put32(out, directorySize);
    put32(out, directoryOffset);
    put16(out, quint32(comment.size()));
    out.append(comment);
}

QByteArray deflateRaw(const QByteArray& bytes, int flush)
{
    z_stream stream {};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, as ZIP
    // entries hold it.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // A sync flush adds a few bytes of its own beyond the bound.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size())) + 16), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, flush);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

QByteArray rawDeflate(const QByteArray& bytes)
{
    return deflateRaw(bytes, Z_FINISH);
}

QByteArray rawDeflateUnfinished(const QByteArray& bytes)
{
    // All the content can be decoded, but no final block follows, so a reader finds the stream cut
    // off.
    return deflateRaw(bytes, Z_SYNC_FLUSH);
}

QByteArray zipArchive(const ZipTestArchive& archive)
{
    QByteArray out;
    QByteArray directory;
    for (const ZipTestEntry& entry : archive.entries) {
        // Ready-made data wins over the content; otherwise method 8 compresses it and other
        // methods store it as it is.
        const QByteArray data = entry.data ? *entry.data : entry.method == 8 ? rawDeflate(entry.content) : entry.content;
        const quint32 compressed = entry.declaredCompressedSize.value_or(quint32(data.size()));
        const quint32 uncompressed = entry.declaredUncompressedSize.value_or(quint32(entry.content.size()));
        // Taken before the local header is written, because the central header must point to that
        // header's first byte.
        const quint32 localOffset = quint32(out.size());

        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, 0);
        put16(out, entry.method);
        put32(out, 0);
        put32(out, 0);
        put32(out, compressed);
        put32(out, uncompressed);
        put16(out, quint32(entry.name.size()));
        put16(out, entry.localExtraLength);
        out.append(entry.name);
        out.append(QByteArray(entry.localExtraLength, 'x'));
        out.append(data);

        put32(directory, 0x02014B50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, entry.method);
        put32(directory, 0);
        put32(directory, 0);
        put32(directory, compressed);
        put32(directory, uncompressed);
        put16(directory, quint32(entry.name.size()));
        put16(directory, entry.centralExtraLength);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, localOffset);
        directory.append(entry.name);
        directory.append(QByteArray(entry.centralExtraLength, 'y'));
    }
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    appendEndRecord(out, archive.declaredCount.value_or(quint16(archive.entries.size())), quint32(directory.size()),
        directoryOffset, archive.comment);
    return out;
}

QByteArray declaredBomb(int count, const QByteArray& name, quint32 declaredSize)
{
    ZipTestArchive archive;
    // The content is 15 bytes, whatever size is declared: three entries declaring 1 GB claim 3 GB
    // and unpack to 45 bytes.
    const ZipTestEntry entry { name, QByteArray("<w:t>boom</w:t>"), 8, std::nullopt, declaredSize };
    for (int index = 0; index < count; ++index)
        archive.entries.append(entry);
    return zipArchive(archive);
}

QByteArray sharedEntryArchive(int count, const QByteArray& name, const QByteArray& data, quint32 declaredSize)
{
    ZipTestEntry entry { name, {}, 8, std::nullopt, declaredSize };
    entry.data = data;
    const QByteArray single = zipArchive({ { entry } });
    // The one central header again for every entry, then a record that counts them.
    const qsizetype directoryOffset = 30 + name.size() + data.size();
    // Cuts out the central header between the data and the end record. With a 5-byte name and 100
    // bytes of data it starts at 30 + 5 + 100 = 135 and is 46 + 5 = 51 bytes long. Every copy
    // points to the local header at offset 0, so all entries share one piece of data.
    const QByteArray header = single.mid(directoryOffset, single.size() - endRecordSize - directoryOffset);
    QByteArray out = single.left(directoryOffset) + header.repeated(count);
    appendEndRecord(out, quint32(count), quint32(header.size() * count), quint32(directoryOffset), {});
    return out;
}

} // namespace vorlen::test
