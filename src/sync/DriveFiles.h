#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct stat;

namespace vorlen {

// The file primitives of the sync folder. The folder is shared with other
// machines, their sync tools and whoever else can write to a share, so
// nothing found there is taken on trust: a folder of ours that is a link is
// refused, only regular files are read (checked with lstat, then again on the
// open file), each within a size known before a byte is read, and a file is
// replaced by renaming a new one over it, never by writing through whatever
// stands at its name.

// What identifies one version of a file without reading it.
struct DriveFileStamp {
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    quint64 inode = 0;
    quint64 device = 0;
    friend bool operator==(const DriveFileStamp&, const DriveFileStamp&) = default;
};

DriveFileStamp driveFileStampOf(const struct stat& status);
qint64 statusChangeNanoseconds(const struct stat& status);

// The status of the entry itself (a link is not followed); nothing when absent.
std::optional<struct stat> entryStatus(const QString& path);

// The size a read accepts: at most `maximum`, or exactly `exact` when set.
struct DriveFileLimit {
    qint64 maximum = 0;
    std::optional<qint64> exact;
};

// Reads a whole regular file within its limit, its size known before a byte
// is read. The open does not follow a link nor wait on a pipe, and the open
// file must still be the regular file that was looked at.
Expected<QByteArray> readDriveFile(const QString& path, const DriveFileLimit& limit, DriveFileStamp* stamp = nullptr);

// Replaces a file whole (0600): a new file, made exclusively beside it, is
// flushed to the disk and renamed over the name, so other readers (and the
// sync tool) see the old file or the new one, never a part, and a link
// standing at the name is replaced, not written through. `stamp` receives
// the new file's.
Expected<void> writeDriveFile(const QString& path, const QByteArray& bytes, DriveFileStamp* stamp = nullptr);

// A folder that must be a folder of its own: present and a directory, not a
// link. Fails with the reason; `missing` is set when nothing is there.
Expected<void> checkPlainFolder(const QString& path, bool* missing = nullptr);

// The names in a plain folder, hidden ones included; an absent folder lists
// empty, a link in its place fails.
Expected<QStringList> listDriveFolder(const QString& path);

// A file name as logs and messages show it: control characters, and the
// backslash that introduces an escape, are written as escapes, so a name
// cannot start a line of its own or pass for another.
QString escapedFileName(const QString& name);
QString escapedFileNames(const QStringList& names);

Error driveFileError(const QString& code, const QString& message);

} // namespace vorlen
