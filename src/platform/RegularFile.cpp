/*
 * Opens and reads files by path, but only regular ones within a size cap. Both readers get their
 * descriptor from openRegularFile, which leaves closing it to its caller: one hands it to a QFile,
 * the other reads it to the end and closes it itself.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

// The type is checked before opening, so a device is never opened, and again
// on the open descriptor, which is opened non-blocking so that a FIFO put in
// place between the two checks cannot block.
int openRegularFile(const QString& path, qint64 maximumBytes, qint64* size)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumBytes)
        return -1;
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return -1;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumBytes) {
        ::close(descriptor);
        return -1;
    }
    // Non-blocking mode was needed only for the open; callers get a descriptor with the flag
    // cleared.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    if (size)
        *size = info.st_size;
    return descriptor;
}

std::unique_ptr<QFile> openRegularQFile(const QString& path, qint64 maximumBytes)
{
    const int descriptor = openRegularFile(path, maximumBytes, nullptr);
    if (descriptor < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    // AutoCloseHandle makes the QFile close the descriptor, but only once this open succeeds;
    // until then it is closed here.
    if (!file->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return nullptr;
    }
    return file;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes)
{
    qint64 size = 0;
    const int descriptor = openRegularFile(path, maximumBytes, &size);
    if (descriptor < 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(qsizetype(size));
    qsizetype filled = 0;
    // One read may return less than asked. A file that grew is cut at the size measured at
    // opening; one that shrank ends in a zero read, and truncate drops the unfilled rest.
    while (filled < bytes.size()) {
        const ssize_t chunk = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk <= 0)
            break;
        filled += qsizetype(chunk);
    }
    ::close(descriptor);
    bytes.truncate(filled);
    return bytes;
}

} // namespace vorlen
