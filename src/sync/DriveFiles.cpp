/*
 * Opens folders as descriptors and reads, replaces, lists and removes the entries inside them by
 * single names. openChosen gives the first folder and openOwn steps down from it; copies of a
 * DriveFolder share one descriptor. The three reading methods all go through openRegular, which
 * opens a file and then examines what it opened, so size checks and stamps belong to the file
 * being read. write fills a temporary file beside the target and renames it into place. Failures
 * come back as errors whose code names the kind, and an absent folder is a valid object that is
 * not open.
 */
#include "sync/DriveFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

namespace {

// The error number is passed in rather than read here, so callers can hand over a saved errno, or
// a fixed one such as ENOENT when no system call was made.
Error systemError(const QString& code, int number)
{
    return driveFileError(code, QString::fromLocal8Bit(std::strerror(number)));
}

qint64 nanoseconds(const struct timespec& time)
{
    // The seconds are widened to 64 bits before they are multiplied: 2 s and 5 ns give 2000000005.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

Error changedError()
{
    return driveFileError(QStringLiteral("changed"), QStringLiteral("The file changed while it was read."));
}

Error missingFolderError(const QString& path)
{
    return driveFileError(QStringLiteral("folderMissing"), QStringLiteral("The folder is missing: ") + path);
}

// One name inside one folder: never a path, never a way up.
bool isEntryName(const QString& name)
{
    // A zero character would end the name early in the system call, so that a name with one after
    // its first letter would reach the entry named by that letter alone.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(u'\0'));
}

Error badNameError()
{
    return driveFileError(QStringLiteral("badName"), QStringLiteral("The name is not a file name."));
}

// Owns one descriptor and closes it on every way out of a method; -1 means it holds none. It
// cannot be copied, since two owners would close the same number twice, and the second close could
// hit a file opened in between.
struct OpenFile {
    int value = -1;
    OpenFile() = default;
    explicit OpenFile(int descriptor)
        : value(descriptor)
    {
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (value >= 0)
            ::close(value);
    }
};

// write may take fewer bytes than offered, so the loop goes on from where it stopped: if 4 of 10
// bytes are taken, the next call offers the 6 from offset 4. A call interrupted by a signal is
// repeated, and empty input succeeds without a call.
Expected<void> writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t chunk = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk < 0)
            return std::unexpected(systemError(QStringLiteral("writeFailed"), errno));
        written += qsizetype(chunk);
    }
    return {};
}

// Fills exactly the given length or fails. The callers take that length from the size fstat
// reported, so an end of file before it means the file has shrunk since, which is reported as
// changed.
Expected<void> readInto(int descriptor, char* data, qsizetype length)
{
    qsizetype filled = 0;
    while (filled < length) {
        const ssize_t chunk = ::read(descriptor, data + filled, size_t(length - filled));
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk < 0)
            return std::unexpected(systemError(QStringLiteral("readFailed"), errno));
        if (chunk == 0)
            return std::unexpected(changedError());
        filled += qsizetype(chunk);
    }
    return {};
}

} // namespace

// The open folder behind DriveFolder, held through a shared_ptr so that the descriptor is closed
// when the last copy of the folder goes. It is made only after an open has succeeded, so the
// destructor needs no test for -1.
struct DriveFolder::Descriptor {
    int value = -1;
    explicit Descriptor(int descriptor)
        : value(descriptor)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { ::close(value); }
};

Error driveFileError(const QString& code, const QString& message)
{
    return Error { QStringLiteral("FileSystem"), code, message };
}

DriveFileStamp driveFileStampOf(const struct stat& status)
{
    // The status change time is left out of the stamp because a rename may move it, and write
    // takes its stamp before renaming.
    return { qint64(status.st_size), nanoseconds(status.st_mtim), quint64(status.st_ino), quint64(status.st_dev) };
}

qint64 statusChangeNanoseconds(const struct stat& status)
{
    return nanoseconds(status.st_ctim);
}

std::optional<struct stat> entryStatus(const QString& path)
{
    struct stat status {};
    // Any failure of lstat gives an empty result, not only an absent entry.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

DriveFolder::DriveFolder(std::shared_ptr<const Descriptor> descriptor, QString path)
    : m_descriptor(std::move(descriptor))
    , m_path(std::move(path))
{
}

int DriveFolder::descriptor() const
{
    // -1 is not a valid descriptor, so a system call given it fails instead of falling back on the
    // working directory.
    return m_descriptor ? m_descriptor->value : -1;
}

Expected<DriveFolder> DriveFolder::openChosen(const QString& path)
{
    // There is no O_NOFOLLOW here, unlike in openOwn. O_DIRECTORY still makes the open fail when
    // the path leads to something other than a folder.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return std::unexpected(missingFolderError(path));
        return std::unexpected(driveFileError(QStringLiteral("notFolder"), QStringLiteral("It is not a folder: ") + path));
    }
    return DriveFolder(std::make_shared<const Descriptor>(descriptor), path);
}

Expected<DriveFolder> DriveFolder::openOwn(const DriveFolder& parent, const QString& name, bool create, bool* made)
{
    // Cleared first, so that the caller's flag has a defined value on every return, errors
    // included.
    if (made)
        *made = false;
    const QString path = parent.m_path + QLatin1Char('/') + name;
    // With an absent parent, nothing can be made, so create is an error; without create the child
    // is simply absent too, and the absence passes down a chain of folders.
    if (!parent.isOpen())
        return create ? Expected<DriveFolder>(std::unexpected(missingFolderError(parent.m_path))) : DriveFolder({}, path);
    if (!isEntryName(name))
        return std::unexpected(badNameError());
    const QByteArray native = QFile::encodeName(name);
    // The first pass may find the folder absent and make it; the second opens what then stands at
    // the name. The new folder is opened with the same flags as an existing one, so a link put
    // there in between is still refused. If the name is absent again on the second pass, the loop
    // ends in the error below it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int descriptor = ::openat(parent.descriptor(), native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor >= 0)
            return DriveFolder(std::make_shared<const Descriptor>(descriptor), path);
        // Kept at once, because the calls further down may overwrite errno.
        const int error = errno;
        if (error == ELOOP)
            return std::unexpected(driveFileError(QStringLiteral("folderIsLink"), QStringLiteral("The folder is a link: ") + path));
        if (error == ENOTDIR) {
            // O_NOFOLLOW on some systems answers a link with ENOTDIR.
            struct stat status {};
            // This second look only chooses between the two error codes; the open has failed
            // either way.
            if (::fstatat(parent.descriptor(), native.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
                return std::unexpected(driveFileError(QStringLiteral("folderIsLink"), QStringLiteral("The folder is a link: ") + path));
            return std::unexpected(driveFileError(QStringLiteral("notFolder"), QStringLiteral("It is not a folder: ") + path));
        }
        if (error != ENOENT)
            return std::unexpected(systemError(QStringLiteral("openFailed"), error));
        if (!create)
            return DriveFolder({}, path);
        // EEXIST is not an error here: something appeared at the name after the open, and the next
        // pass finds out whether it is a folder.
        if (::mkdirat(parent.descriptor(), native.constData(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(
                driveFileError(QStringLiteral("createFolder"), QStringLiteral("The folder could not be created: ") + path));
        if (made)
            *made = true;
    }
    return std::unexpected(driveFileError(QStringLiteral("createFolder"), QStringLiteral("The folder could not be created: ") + path));
}

std::optional<struct stat> DriveFolder::status() const
{
    struct stat status {};
    if (!isOpen() || ::fstat(descriptor(), &status) != 0)
        return std::nullopt;
    return status;
}

// Compares the folder held open with whatever the name leads to now. Inode numbers are unique only
// within one device, so both must match. If either status cannot be had, as for a folder that is
// not open, the answer is false.
bool DriveFolder::isStillAt(const DriveFolder& parent, const QString& name) const
{
    const std::optional<struct stat> own = status();
    const std::optional<struct stat> there = parent.entryStatus(name);
    return own && there && S_ISDIR(there->st_mode) && own->st_ino == there->st_ino && own->st_dev == there->st_dev;
}

// Works on the descriptor, so it reaches the folder that was opened even if its name now leads
// elsewhere. It does nothing for a folder that is not open.
void DriveFolder::setMode(unsigned mode) const
{
    if (isOpen())
        ::fchmod(descriptor(), mode_t(mode));
}

Expected<QStringList> DriveFolder::list() const
{
    if (!isOpen())
        return QStringList();
    // A descriptor of its own: readdir moves the position of the one it is given.
    const int duplicate = ::openat(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (duplicate < 0)
        return std::unexpected(driveFileError(QStringLiteral("listFailed"), QStringLiteral("The folder could not be read: ") + m_path));
    // Once this succeeds the stream owns the descriptor and closedir closes it; when it fails the
    // descriptor is still ours and must be closed by hand.
    DIR* folder = ::fdopendir(duplicate);
    if (!folder) {
        ::close(duplicate);
        return std::unexpected(driveFileError(QStringLiteral("listFailed"), QStringLiteral("The folder could not be read: ") + m_path));
    }
    QStringList names;
    while (const struct dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(folder);
    // readdir gives no particular order, so sorting makes the result the same for the same set of
    // names.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<struct stat> DriveFolder::entryStatus(const QString& name) const
{
    struct stat status {};
    // The tests run from left to right, so fstatat is reached only with an open folder and a name
    // that cannot lead out of it.
    if (!isOpen() || !isEntryName(name)
        || ::fstatat(descriptor(), QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

// Opened first and looked at after: what is read is what was looked at. The
// open neither follows a link nor waits on a pipe or a device.
Expected<void> DriveFolder::openRegular(const QString& name, int* descriptorOut, struct stat* opened) const
{
    if (!isOpen())
        return std::unexpected(systemError(QStringLiteral("openFailed"), ENOENT));
    if (!isEntryName(name))
        return std::unexpected(badNameError());
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Neither changes how a regular file is read.
    const int file = ::openat(descriptor(), QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        if (errno == ELOOP)
            return std::unexpected(driveFileError(QStringLiteral("notRegularFile"), QStringLiteral("It is not a regular file.")));
        return std::unexpected(systemError(QStringLiteral("openFailed"), errno));
    }
    *descriptorOut = file;
    // The caller's variable already holds the descriptor here. Callers pass the value of an
    // OpenFile, which closes it when this check or the next one fails.
    if (::fstat(file, opened) != 0)
        return std::unexpected(systemError(QStringLiteral("statFailed"), errno));
    if (!S_ISREG(opened->st_mode))
        return std::unexpected(driveFileError(QStringLiteral("notRegularFile"), QStringLiteral("It is not a regular file.")));
    return {};
}

Expected<QByteArray> DriveFolder::readHead(const QString& name, qsizetype length, qint64* size) const
{
    OpenFile file;
    struct stat opened {};
    VORLEN_TRY(openRegular(name, &file.value, &opened));
    // The length is capped by the file's size, so asking for 64 bytes of a 10-byte file returns 10
    // and does not fail as a short read.
    QByteArray head(std::min<qsizetype>(length, qsizetype(opened.st_size)), Qt::Uninitialized);
    VORLEN_TRY(readInto(file.value, head.data(), head.size()));
    if (size)
        *size = opened.st_size;
    return head;
}

Expected<QByteArray> DriveFolder::readEnds(const QString& name, qsizetype head, qsizetype tail, DriveFileStamp* stamp) const
{
    OpenFile file;
    struct stat opened {};
    VORLEN_TRY(openRegular(name, &file.value, &opened));
    const qint64 size = opened.st_size;
    // Taking the whole file up to and including head + tail keeps the two ends from overlapping.
    // With 4 and 4, a file of 8 bytes comes back whole, while one of 100 gives bytes 0 to 3 and 96
    // to 99 joined into 8.
    if (size <= head + tail) {
        QByteArray whole(qsizetype(size), Qt::Uninitialized);
        VORLEN_TRY(readInto(file.value, whole.data(), whole.size()));
        if (stamp)
            *stamp = driveFileStampOf(opened);
        return whole;
    }
    QByteArray ends(head + tail, Qt::Uninitialized);
    VORLEN_TRY(readInto(file.value, ends.data(), head));
    if (::lseek(file.value, off_t(size - tail), SEEK_SET) < 0)
        return std::unexpected(systemError(QStringLiteral("readFailed"), errno));
    VORLEN_TRY(readInto(file.value, ends.data() + head, tail));
    if (stamp)
        *stamp = driveFileStampOf(opened);
    return ends;
}

// Works in a fixed order: open, check the size, read the head, let the head check refuse, read the
// rest, then look at the size again. Each step can end the read before the costlier ones after it.
Expected<QByteArray> DriveFolder::read(const QString& name, const DriveFileLimit& limit, DriveFileStamp* stamp,
    const DriveFileHeadCheck& head) const
{
    OpenFile file;
    struct stat opened {};
    VORLEN_TRY(openRegular(name, &file.value, &opened));
    const qint64 size = opened.st_size;
    // An empty list means that only the maximum counts. A size on the list must still pass the
    // maximum below, and the message names just the first accepted size.
    if (!limit.exact.isEmpty() && !limit.exact.contains(size))
        return std::unexpected(driveFileError(QStringLiteral("wrongSize"),
            QStringLiteral("It holds %1 bytes where %2 were expected.").arg(size).arg(limit.exact.first())));
    if (size > limit.maximum)
        return std::unexpected(driveFileError(QStringLiteral("tooLarge"),
            QStringLiteral("It holds %1 bytes, more than the %2 allowed.").arg(size).arg(limit.maximum)));

    // Allocated only after both limits have passed, so the size of a file that is refused never
    // decides how much memory is taken.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const qsizetype headLength = std::min<qsizetype>(bytes.size(), driveFileHeadBytes);
    VORLEN_TRY(readInto(file.value, bytes.data(), headLength));
    // The check sees at most the first 64 bytes, but is given the size of the whole file.
    if (head)
        VORLEN_TRY(head(QByteArrayView(bytes.constData(), headLength), size));
    VORLEN_TRY(readInto(file.value, bytes.data() + headLength, bytes.size() - headLength));
    struct stat after {};
    // A file that grew would go unnoticed by readInto, which stops at the expected length, so the
    // size is compared once more.
    if (::fstat(file.value, &after) != 0 || after.st_size != size)
        return std::unexpected(changedError());
    // This is the status from before the first byte was read, so a change during the read that
    // moves the modification time makes the file differ from its stamp afterwards.
    if (stamp)
        *stamp = driveFileStampOf(opened);
    return bytes;
}

// The order matters: the bytes are written, flushed and examined under the temporary name, and
// only then renamed. Until the rename, a failure leaves whatever stood at the name as it was.
Expected<void> DriveFolder::write(const QString& name, const QByteArray& bytes, DriveFileStamp* stamp) const
{
    if (!isOpen())
        return std::unexpected(systemError(QStringLiteral("writeFailed"), ENOENT));
    if (!isEntryName(name))
        return std::unexpected(badNameError());
    QByteArray temporary;
    OpenFile file;
    // Made exclusively and never through a link: whatever else is in the
    // folder cannot stand in for the new file.
    for (int attempt = 0; attempt < 16 && file.value < 0; ++attempt) {
        unsigned char random[8];
        randombytes_buf(random, sizeof random);
        // Eight random bytes give 16 hexadecimal digits. The file is made in the target's own
        // folder because a rename cannot cross file systems.
        temporary = ".vorlen-" + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex() + ".tmp";
        file.value = ::openat(descriptor(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try with new random bytes; any other error
        // would come again.
        if (file.value < 0 && errno != EEXIST)
            return std::unexpected(systemError(QStringLiteral("writeFailed"), errno));
    }
    if (file.value < 0)
        return std::unexpected(systemError(QStringLiteral("writeFailed"), EEXIST));

    // Removes the temporary file before passing the error on. The callers build the error first,
    // so its errno is read before unlinkat can overwrite it.
    const auto fail = [&](const Error& error) -> Expected<void> {
        ::unlinkat(descriptor(), temporary.constData(), 0);
        return std::unexpected(error);
    };
    if (Expected<void> written = writeAll(file.value, bytes); !written)
        return fail(written.error());
    struct stat status {};
    // Flushing before the rename keeps a crash from leaving the name on a file whose bytes never
    // reached the disk. The status is taken after the last write, so the size and modification
    // time are final.
    if (::fdatasync(file.value) != 0 || ::fstat(file.value, &status) != 0)
        return fail(systemError(QStringLiteral("writeFailed"), errno));
    // The rename replaces the entry itself: a link at the name is replaced and its target is not
    // written to. A folder at the name makes the rename fail.
    if (::renameat(descriptor(), temporary.constData(), descriptor(), QFile::encodeName(name).constData()) != 0)
        return fail(systemError(QStringLiteral("writeFailed"), errno));
    // Renaming keeps the inode, size and modification time.
    if (stamp)
        *stamp = driveFileStampOf(status);
    return {};
}

Expected<void> DriveFolder::remove(const QString& name, const std::optional<DriveFileStamp>& expected) const
{
    if (!isEntryName(name))
        return std::unexpected(badNameError());
    if (expected) {
        const std::optional<struct stat> status = entryStatus(name);
        // An entry that is gone, is no longer a regular file or has another stamp is reported as
        // changed. An absent folder ends here too when a stamp is expected, since it has no
        // entries.
        if (!status || !S_ISREG(status->st_mode) || driveFileStampOf(*status) != *expected)
            return std::unexpected(changedError());
    }
    // With flags 0, unlinkat removes a link rather than its target and refuses folders. errno is
    // used only if the call was made; a folder that is not open gives ENOENT.
    if (!isOpen() || ::unlinkat(descriptor(), QFile::encodeName(name).constData(), 0) != 0)
        return std::unexpected(systemError(QStringLiteral("removeFailed"), isOpen() ? errno : ENOENT));
    return {};
}

// Splits the path into its folder, which must exist already, and a single name for write. A path
// that ends in a slash has an empty name and fails as badName.
Expected<void> writeDriveFile(const QString& path, const QByteArray& bytes, DriveFileStamp* stamp)
{
    const QFileInfo target(path);
    const DriveFolder folder = VORLEN_TRY(DriveFolder::openChosen(target.absolutePath()));
    return folder.write(target.fileName(), bytes, stamp);
}

QString escapedFileName(const QString& name)
{
    QString escaped;
    escaped.reserve(name.size());
    for (const char32_t code : name.toUcs4()) {
        if (code == U'\\')
            escaped += QStringLiteral("\\\\");
        else if (code == U'\n')
            escaped += QStringLiteral("\\n");
        else if (code == U'\r')
            escaped += QStringLiteral("\\r");
        else if (code == U'\t')
            escaped += QStringLiteral("\\t");
        else if (!QChar::isPrint(code) && code != U' ')
            escaped += QStringLiteral("\\u{%1}").arg(quint32(code), 0, 16);
        else
            escaped += QString::fromUcs4(&code, 1);
    }
    return escaped;
}

QString escapedFileNames(const QStringList& names)
{
    QStringList escaped;
    escaped.reserve(names.size());
    for (const QString& name : names)
        escaped.append(escapedFileName(name));
    return escaped.join(QStringLiteral(", "));
}

} // namespace vorlen
