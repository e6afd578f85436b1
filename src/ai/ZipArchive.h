#pragma once

#include "ai/DocumentWork.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace vorlen {

// One entry of a ZIP archive's central directory, as far as reading office
// documents needs it. Sizes and the offset come from unsigned 32-bit fields.
struct ZipEntry {
    QString path;
    quint16 compressionMethod = 0;
    qint64 compressedSize = 0;
    qint64 uncompressedSize = 0;
    qint64 localHeaderOffset = 0;

    friend bool operator==(const ZipEntry&, const ZipEntry&) = default;
};

// An entry declaring more is skipped; a document stops before its parts pass
// the second limit in all. Every byte decoded counts against that limit,
// whatever became of the entry.
inline constexpr qint64 maximumZipEntryBytes = 32LL * 1024 * 1024;
inline constexpr qint64 maximumZipDocumentBytes = 64LL * 1024 * 1024;
// How much DEFLATE data is decoded between looks at the work's budget and cancellation.
inline constexpr qint64 inflateSliceBytes = 1024 * 1024;

// Little-endian fields; nothing when they would reach past the bytes.
std::optional<quint16> readUInt16LE(QByteArrayView bytes, qint64 offset);
std::optional<quint32> readUInt32LE(QByteArrayView bytes, qint64 offset);
std::optional<qint64> findEndOfCentralDirectory(QByteArrayView bytes);
// In central-directory order, up to the first header that cannot be read.
QList<ZipEntry> readZipEntries(QByteArrayView bytes);
// Stored or DEFLATE data of one entry; nothing when it cannot be had.
// The bytes copied or decoded are charged to `work` when given.
std::optional<QByteArray> readZipEntryData(const ZipEntry& entry, QByteArrayView bytes, DocumentWork* work = nullptr);
// Raw DEFLATE into `destination`, never past its size; the bytes written.
// A damaged or truncated stream gives what was decoded before the damage;
// decoding stops early when `work` is stopped.
qint64 inflateZipEntry(QByteArray& destination, QByteArrayView source, DocumentWork* work = nullptr);

} // namespace vorlen
