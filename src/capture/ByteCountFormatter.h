#pragma once

#include <QString>

namespace vorlen {

// A byte count as people read file sizes: decimal units, "Zero KB" for
// nothing, whole bytes and kilobytes, one decimal for megabytes and two from
// gigabytes up ("1 byte", "999 bytes", "13 KB", "1.5 MB", "50 MB", "2.25 GB").
QString formattedByteCount(qint64 byteCount);

} // namespace vorlen
