#pragma once

#include <QString>
#include <QtGlobal>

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

} // namespace vorlen
