#include "sync/DriveFiles.h"

#include <QFile>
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

Error systemError(const QString& code, int number)
{
    return driveFileError(code, QString::fromLocal8Bit(std::strerror(number)));
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

Error changedError()
{
    return driveFileError(QStringLiteral("changed"), QStringLiteral("The file changed while it was read."));
}

struct Descriptor {
    int value = -1;
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
};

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

} // namespace

Error driveFileError(const QString& code, const QString& message)
{
    return Error { QStringLiteral("FileSystem"), code, message };
}

DriveFileStamp driveFileStampOf(const struct stat& status)
{
    return { qint64(status.st_size), nanoseconds(status.st_mtim), quint64(status.st_ino), quint64(status.st_dev) };
}

qint64 statusChangeNanoseconds(const struct stat& status)
{
    return nanoseconds(status.st_ctim);
}

std::optional<struct stat> entryStatus(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

Expected<QByteArray> readDriveFile(const QString& path, const DriveFileLimit& limit, DriveFileStamp* stamp)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        return std::unexpected(systemError(QStringLiteral("statFailed"), errno));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(driveFileError(QStringLiteral("notRegularFile"), QStringLiteral("It is not a regular file.")));
    const qint64 size = status.st_size;
    if (limit.exact && size != *limit.exact)
        return std::unexpected(driveFileError(QStringLiteral("wrongSize"),
            QStringLiteral("It holds %1 bytes where %2 were expected.").arg(size).arg(*limit.exact)));
    if (size > limit.maximum)
        return std::unexpected(driveFileError(QStringLiteral("tooLarge"),
            QStringLiteral("It holds %1 bytes, more than the %2 allowed.").arg(size).arg(limit.maximum)));

    const Descriptor file { ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };
    if (file.value < 0)
        return std::unexpected(systemError(QStringLiteral("openFailed"), errno));
    struct stat opened {};
    if (::fstat(file.value, &opened) != 0)
        return std::unexpected(systemError(QStringLiteral("statFailed"), errno));
    if (!S_ISREG(opened.st_mode) || opened.st_ino != status.st_ino || opened.st_dev != status.st_dev || opened.st_size != size)
        return std::unexpected(changedError());

    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t chunk = ::read(file.value, bytes.data() + filled, size_t(bytes.size() - filled));
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk < 0)
            return std::unexpected(systemError(QStringLiteral("readFailed"), errno));
        if (chunk == 0)
            return std::unexpected(changedError());
        filled += qsizetype(chunk);
    }
    if (stamp)
        *stamp = driveFileStampOf(opened);
    return bytes;
}

Expected<void> writeDriveFile(const QString& path, const QByteArray& bytes, DriveFileStamp* stamp)
{
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    QByteArray temporary;
    Descriptor file;
    // Made exclusively and never through a link: whatever else is in the
    // folder cannot stand in for the new file.
    for (int attempt = 0; attempt < 16 && file.value < 0; ++attempt) {
        unsigned char random[8];
        randombytes_buf(random, sizeof random);
        temporary = folder + ".vorlen-" + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex() + ".tmp";
        file.value = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.value < 0 && errno != EEXIST)
            return std::unexpected(systemError(QStringLiteral("writeFailed"), errno));
    }
    if (file.value < 0)
        return std::unexpected(systemError(QStringLiteral("writeFailed"), EEXIST));

    const auto fail = [&](const Error& error) -> Expected<void> {
        ::unlink(temporary.constData());
        return std::unexpected(error);
    };
    if (Expected<void> written = writeAll(file.value, bytes); !written)
        return fail(written.error());
    struct stat status {};
    if (::fdatasync(file.value) != 0 || ::fstat(file.value, &status) != 0)
        return fail(systemError(QStringLiteral("writeFailed"), errno));
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(systemError(QStringLiteral("writeFailed"), errno));
    // Renaming keeps the inode, size and modification time.
    if (stamp)
        *stamp = driveFileStampOf(status);
    return {};
}

Expected<void> checkPlainFolder(const QString& path, bool* missing)
{
    if (missing)
        *missing = false;
    const std::optional<struct stat> status = entryStatus(path);
    if (!status) {
        if (missing)
            *missing = true;
        return std::unexpected(driveFileError(QStringLiteral("folderMissing"), QStringLiteral("The folder is missing: ") + path));
    }
    if (S_ISLNK(status->st_mode))
        return std::unexpected(driveFileError(QStringLiteral("folderIsLink"), QStringLiteral("The folder is a link: ") + path));
    if (!S_ISDIR(status->st_mode))
        return std::unexpected(driveFileError(QStringLiteral("notFolder"), QStringLiteral("It is not a folder: ") + path));
    return {};
}

Expected<QStringList> listDriveFolder(const QString& path)
{
    bool missing = false;
    if (Expected<void> plain = checkPlainFolder(path, &missing); !plain)
        return missing ? Expected<QStringList>(QStringList()) : std::unexpected(plain.error());
    // Listed through a descriptor opened without following a link: a link
    // put in place after the look above is not listed.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(driveFileError(QStringLiteral("listFailed"), QStringLiteral("The folder could not be read: ") + path));
    DIR* folder = ::fdopendir(descriptor);
    if (!folder) {
        ::close(descriptor);
        return std::unexpected(driveFileError(QStringLiteral("listFailed"), QStringLiteral("The folder could not be read: ") + path));
    }
    QStringList names;
    while (const struct dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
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
