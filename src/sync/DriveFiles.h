#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct stat;

namespace vorlen {

// The file primitives of the sync folder. The folder is shared with other
// machines, their sync tools and whoever else can write to a share, so
// nothing found there is taken on trust. Our folders are opened once, never
// through a link, and every file is reached through its folder's descriptor
// (openat, renameat, unlinkat), so a folder swapped for a link after it was
// opened changes nothing of where the files go. Only regular files are read,
// each within a size known before a byte is read, and a file is replaced by
// renaming a new one over it, never by writing through whatever stands at
// its name.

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

// The size a read accepts: at most `maximum`, and one of `exact` when any is given.
struct DriveFileLimit {
    qint64 maximum = 0;
    QList<qint64> exact;
};

// How many bytes of a file a head check is shown (fewer when the file is shorter).
inline constexpr qsizetype driveFileHeadBytes = 64;
// Looks at the first bytes of a file and its size before the rest is read; an
// error ends the read there, so a file that is plainly not for us costs no
// more than its head.
using DriveFileHeadCheck = std::function<Expected<void>(QByteArrayView head, qint64 size)>;

// One folder, open. A folder of ours is opened with O_DIRECTORY|O_NOFOLLOW
// from its parent's descriptor; the user's own sync folder may be a link
// (the user chose it). An absent folder is a DriveFolder that is not open:
// it lists empty, and reading or writing in it fails.
class DriveFolder final {
public:
    DriveFolder() = default;

    // The folder the user chose, links followed.
    static Expected<DriveFolder> openChosen(const QString& path);
    // The folder `name` inside `parent`, which must be a folder of its own:
    // a link or a file in its place fails ("folderIsLink", "notFolder").
    // Absent, it is made (0700) when `create` is set, else an absent folder
    // comes back. `made` says whether it was made now.
    static Expected<DriveFolder> openOwn(const DriveFolder& parent, const QString& name, bool create, bool* made = nullptr);

    bool isOpen() const { return bool(m_descriptor); }
    // The path it was opened at, for messages and for watching.
    const QString& path() const { return m_path; }
    std::optional<struct stat> status() const;
    // Whether the entry `name` of `parent` is still this folder: not gone,
    // not replaced by a link or by another folder.
    bool isStillAt(const DriveFolder& parent, const QString& name) const;

    // The names in the folder, hidden ones included, sorted.
    Expected<QStringList> list() const;
    // The status of an entry (a link is not followed); nothing when absent.
    std::optional<struct stat> entryStatus(const QString& name) const;
    // Reads a whole regular file within its limit. The open neither follows a
    // link nor waits on a pipe; what is read is the file that was opened.
    Expected<QByteArray> read(const QString& name, const DriveFileLimit& limit, DriveFileStamp* stamp = nullptr,
        const DriveFileHeadCheck& head = {}) const;
    // Up to `length` first bytes of a regular file, and its size: what a
    // look at a sealed file's header needs, whatever the file's size.
    Expected<QByteArray> readHead(const QString& name, qsizetype length, qint64* size = nullptr) const;
    // The first `head` and the last `tail` bytes of a regular file (all of
    // it when shorter), with the stamp of the file they were read from.
    Expected<QByteArray> readEnds(const QString& name, qsizetype head, qsizetype tail, DriveFileStamp* stamp = nullptr) const;
    // Replaces a file whole (0600): a new file, made exclusively beside it,
    // is flushed to the disk and renamed over the name, so other readers
    // (and the sync tool) see the old file or the new one, never a part.
    Expected<void> write(const QString& name, const QByteArray& bytes, DriveFileStamp* stamp = nullptr) const;
    // Removes a file; with `expected`, only while it is still that version.
    Expected<void> remove(const QString& name, const std::optional<DriveFileStamp>& expected = std::nullopt) const;
    void setMode(unsigned mode) const;

private:
    struct Descriptor;
    DriveFolder(std::shared_ptr<const Descriptor> descriptor, QString path);
    int descriptor() const;
    Expected<void> openRegular(const QString& name, int* descriptor, struct stat* opened) const;

    std::shared_ptr<const Descriptor> m_descriptor;
    QString m_path;
};

// Replaces the file at `path` whole, as DriveFolder::write does, through its
// folder as the user named it: for files of ours outside the sync folder.
Expected<void> writeDriveFile(const QString& path, const QByteArray& bytes, DriveFileStamp* stamp = nullptr);

// A file name as logs and messages show it: control characters, and the
// backslash that introduces an escape, are written as escapes, so a name
// cannot start a line of its own or pass for another.
QString escapedFileName(const QString& name);
QString escapedFileNames(const QStringList& names);

Error driveFileError(const QString& code, const QString& message);

} // namespace vorlen
