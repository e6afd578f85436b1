#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace vorlen {

// Files named by clips may be anything on this machine (a synced clip can name
// any path): only regular files up to a size cap are opened, so that a FIFO
// or a device never blocks the reader and a huge file is never read whole.

// A descriptor of a regular file no larger than `maximumBytes`, or -1. `size`
// receives the file's size when given.
int openRegularFile(const QString& path, qint64 maximumBytes, qint64* size = nullptr);
// The same as an open, read-only QFile that owns the descriptor.
std::unique_ptr<QFile> openRegularQFile(const QString& path, qint64 maximumBytes);
// The bytes of a regular file of at most `maximumBytes`; nothing otherwise.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes);

} // namespace vorlen
