#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen::test {

// Writes ZIP archives byte by byte for the reader's tests, including the
// lies a hostile archive tells: sizes and counts that do not match the data,
// extra fields of different lengths in the two headers, long comments.
struct ZipTestEntry {
    QByteArray name;
    QByteArray content;
    // 0 stores, 8 deflates; any other number is written as is over stored bytes.
    quint16 method = 8;
    std::optional<quint32> declaredCompressedSize;
    std::optional<quint32> declaredUncompressedSize;
    quint16 localExtraLength = 0;
    quint16 centralExtraLength = 0;
    // Written as the entry's data as it stands, in place of `content` as `method` makes it.
    std::optional<QByteArray> data;
};

struct ZipTestArchive {
    QList<ZipTestEntry> entries;
    QByteArray comment;
    // Written as the entry count when given.
    std::optional<quint16> declaredCount;
};

inline ZipTestEntry stored(const QByteArray& name, const QByteArray& content)
{
    return ZipTestEntry { name, content, 0 };
}

inline ZipTestEntry deflated(const QByteArray& name, const QByteArray& content)
{
    return ZipTestEntry { name, content, 8 };
}

QByteArray zipArchive(const ZipTestArchive& archive);
// Raw DEFLATE of the bytes, as an archive holds it.
QByteArray rawDeflate(const QByteArray& bytes);
// Raw DEFLATE of the bytes flushed to a block boundary but never finished: a
// stream whose data all decodes and which then simply stops.
QByteArray rawDeflateUnfinished(const QByteArray& bytes);
// An archive whose `count` central entries, all named `name`, share one local
// entry of DEFLATE `data` declaring `declaredSize` uncompressed bytes: one
// file's worth of data that a reader would decode `count` times.
QByteArray sharedEntryArchive(int count, const QByteArray& name, const QByteArray& data, quint32 declaredSize);
// An archive of `count` tiny entries named `name` that each declare
// `declaredSize` uncompressed bytes: a bomb by its headers.
QByteArray declaredBomb(int count, const QByteArray& name, quint32 declaredSize);

} // namespace vorlen::test
