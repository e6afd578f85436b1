/*
 * Turns a file or folder on disk into bytes and builds a folder from such bytes again. Collecting
 * walks the tree and adds up the exact archive size; serializing then reads the files and fails if
 * they no longer match what was collected. Restoring parses the entire archive before the first
 * write and fills a temporary folder that one rename puts in place. Walker, writer and parser each
 * spell out the same layout, so a format change has to reach all three.
 */
#include "cloudkit/PortableArchive.h"

#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

namespace {

constexpr quint8 fileEntry = 1;
constexpr quint8 folderEntry = 2;
// The walker counts with these sizes, while the writer passes the same widths to appendNumber as
// plain numbers. If the two drift apart, folder archives fail the length comparison in
// serializedRepresentation.
constexpr qint64 folderHeaderBytes = 4;
constexpr qint64 entryHeaderBytes = 1 + 2;
constexpr qint64 fileSizeBytes = 8;

Error archiveFileError(const QString& code, const QByteArray& path, int number)
{
    return Error { QStringLiteral("FileSystem"), code,
        QStringLiteral("%1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(number))) };
}

Error changedError(const QByteArray& path)
{
    return Error { QStringLiteral("FileSystem"), QStringLiteral("changed"),
        QStringLiteral("%1 changed while it was read.").arg(QFile::decodeName(path)) };
}

// A name an archive may carry: UTF-8 that the vault's name rule accepts.
std::optional<QString> entryName(const QByteArray& bytes)
{
    // Bytes that are not UTF-8 decode to replacement characters, which encode to different bytes,
    // so the round trip exposes them. The 0xFFFF limit comes from the two-byte name length. Walker
    // and parser share this test, so a name that can be collected also parses.
    const QString name = QString::fromUtf8(bytes);
    if (name.toUtf8() != bytes || bytes.size() > 0xFFFF || !PayloadVault::isValidPayloadFileName(name))
        return std::nullopt;
    return name;
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder + '/' + name;
}

// Collects and measures in one recursive pass. Once the running total is over the limit, visit
// stops adding entries and returns a partial tree without an error, so the caller has to ask
// tooLarge() before using the result.
class Walker final {
public:
    explicit Walker(qint64 maximumBytes)
        : m_maximumBytes(maximumBytes)
    {
    }

    bool tooLarge() const { return m_tooLarge; }
    qint64 total() const { return m_total; }

    // Adds bytes the archive will hold; false once it is over the limit.
    bool add(qint64 bytes)
    {
        m_total += bytes;
        // A total exactly at the limit still fits. Sizes only add to the total, so the flag stays
        // set once it is true.
        m_tooLarge = m_total > m_maximumBytes;
        return !m_tooLarge;
    }

    Expected<FileWrapper> visit(const QByteArray& path, QString name, int depth)
    {
        // The top is visited at depth 0 and its entries at 1, so the deepest entry accepted is at
        // 63, the bound the parser puts on entry.depth.
        if (depth > PortableArchive::maximumDepth)
            return std::unexpected(CloudSyncError::invalidRecord());
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0)
            return std::unexpected(archiveFileError(QStringLiteral("statFailed"), path, errno));
        FileWrapper wrapper;
        wrapper.name = std::move(name);
        wrapper.nativePath = path;
        if (S_ISREG(status.st_mode)) {
            wrapper.kind = FileWrapper::Kind::regularFile;
            wrapper.size = qint64(status.st_size);
            add(wrapper.size);
            return wrapper;
        }
        // Links would point anywhere on the receiving machine, and devices,
        // pipes and sockets are no content.
        if (!S_ISDIR(status.st_mode))
            return std::unexpected(CloudSyncError::invalidRecord());
        wrapper.kind = FileWrapper::Kind::folder;
        add(folderHeaderBytes);

        QList<QByteArray> names = VORLEN_TRY(list(path));
        // readdir promises no order. The writer keeps the order made here, and the parser rejects
        // an archive whose names do not rise.
        std::sort(names.begin(), names.end());
        for (const QByteArray& childName : names) {
            if (m_tooLarge)
                break;
            const std::optional<QString> decoded = entryName(childName);
            if (!decoded)
                return std::unexpected(CloudSyncError::invalidRecord());
            // A folder holding one five-byte file a.txt counts 4 for the folder, 3 + 5 for entry
            // header and name, 5 for the contents and 8 for the size field: 25, or 41 with the
            // header.
            add(entryHeaderBytes + childName.size());
            FileWrapper child = VORLEN_TRY(visit(joined(path, childName), *decoded, depth + 1));
            // Counted here and not in visit, because a file that is itself the top travels without
            // a size field.
            if (child.kind == FileWrapper::Kind::regularFile)
                add(fileSizeBytes);
            wrapper.children.append(std::move(child));
        }
        return wrapper;
    }

private:
    static Expected<QList<QByteArray>> list(const QByteArray& path)
    {
        DIR* folder = ::opendir(path.constData());
        if (!folder)
            return std::unexpected(archiveFileError(QStringLiteral("listFailed"), path, errno));
        QList<QByteArray> names;
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared first, and saved below before closedir can change it.
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        const int error = errno;
        ::closedir(folder);
        if (error != 0)
            return std::unexpected(archiveFileError(QStringLiteral("listFailed"), path, error));
        return names;
    }

    qint64 m_maximumBytes = 0;
    qint64 m_total = 0;
    bool m_tooLarge = false;
};

// Reads a file that must still be the regular file of `size` bytes that was
// collected, into `into`; a link put in its place is not followed.
Expected<void> readCollectedFile(const FileWrapper& file, char* into)
{
    // O_NONBLOCK keeps the open from waiting for a writer if a pipe has taken the file's place;
    // the type check below then rejects it.
    const int descriptor = ::open(file.nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(archiveFileError(QStringLiteral("openFailed"), file.nativePath, errno));
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer { descriptor };
    struct stat status {};
    // fstat describes the file that was opened, not whatever the path names by now, so the check
    // and the reads concern the same file.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || qint64(status.st_size) != file.size)
        return std::unexpected(changedError(file.nativePath));
    qint64 filled = 0;
    // read may deliver less than asked. Zero before the expected size means the file shrank after
    // the check; bytes added past that size are not read.
    while (filled < file.size) {
        const ssize_t part = ::read(descriptor, into + filled, size_t(file.size - filled));
        if (part < 0 && errno == EINTR)
            continue;
        if (part < 0)
            return std::unexpected(archiveFileError(QStringLiteral("readFailed"), file.nativePath, errno));
        if (part == 0)
            return std::unexpected(changedError(file.nativePath));
        filled += part;
    }
    return {};
}

void appendNumber(QByteArray& out, quint64 value, int bytes)
{
    // Highest byte first: 258 in two bytes is appended as 1, 2. Bits above the given width are
    // dropped, so the value has to fit.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// Writes children in the order they stand, relying on the walker's sort. On failure `out` keeps a
// half-written archive, which serializedRepresentation discards.
Expected<void> writeFolder(QByteArray& out, const FileWrapper& folder)
{
    appendNumber(out, quint64(folder.children.size()), 4);
    for (const FileWrapper& child : folder.children) {
        const QByteArray name = child.name.toUtf8();
        const bool isFile = child.kind == FileWrapper::Kind::regularFile;
        out.append(char(isFile ? fileEntry : folderEntry));
        appendNumber(out, quint64(name.size()), 2);
        out.append(name);
        if (isFile) {
            appendNumber(out, quint64(child.size), 8);
            // The offset is kept and the pointer taken only after the resize, which may move the
            // buffer.
            const qsizetype at = out.size();
            out.resize(at + qsizetype(child.size));
            VORLEN_TRY(readCollectedFile(child, out.data() + at));
        } else {
            VORLEN_TRY(writeFolder(out, child));
        }
    }
    return {};
}

// One entry of a parsed archive, in the order written (folders before
// their contents).
struct ParsedEntry {
    bool isFile = false;
    // 1 for an entry of the top folder.
    int depth = 0;
    QByteArray name;
    // Where a file's contents start in the parsed archive. The bytes are not copied, so the
    // archive has to be at hand, unchanged, when they are written out.
    qsizetype offset = 0;
    qint64 size = 0;
};

// Reads with a single cursor, m_at. A failed read ends the whole parse, so the cursor is never
// wound back. The bytes are held by reference and must outlive the parser.
class TreeParser final {
public:
    explicit TreeParser(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    std::optional<QList<ParsedEntry>> parse()
    {
        const QByteArray& header = PortableArchive::header();
        if (!m_bytes.startsWith(header))
            return std::nullopt;
        m_at = header.size();
        QList<ParsedEntry> entries;
        if (!folder(entries, 0) || m_at != m_bytes.size())
            return std::nullopt;
        return entries;
    }

private:
    std::optional<quint64> number(int bytes)
    {
        if (m_bytes.size() - m_at < bytes)
            return std::nullopt;
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | quint8(m_bytes[m_at + i]);
        m_at += bytes;
        return value;
    }

    bool folder(QList<ParsedEntry>& entries, int depth)
    {
        const std::optional<quint64> count = number(4);
        if (!count)
            return false;
        QByteArray previous;
        // The count is the archive's own claim, so nothing is reserved for it. Each turn uses up
        // at least three bytes, and a count larger than the data ends in a failed read.
        for (quint64 i = 0; i < *count; ++i) {
            const std::optional<quint64> kind = number(1);
            const std::optional<quint64> nameLength = kind ? number(2) : std::nullopt;
            if (!nameLength || (*kind != fileEntry && *kind != folderEntry) || m_bytes.size() - m_at < qsizetype(*nameLength))
                return false;
            ParsedEntry entry;
            entry.isFile = *kind == fileEntry;
            entry.depth = depth + 1;
            entry.name = m_bytes.mid(m_at, qsizetype(*nameLength));
            m_at += qsizetype(*nameLength);
            // Sorted and unique, as the writer leaves them: one tree, one form.
            if (entry.depth > PortableArchive::maximumDepth || !entryName(entry.name) || (i > 0 && !(previous < entry.name)))
                return false;
            previous = entry.name;
            if (entry.isFile) {
                const std::optional<quint64> size = number(8);
                // Compared while still unsigned. Once the size is known to fit the remaining
                // bytes, the casts below keep its value.
                if (!size || *size > quint64(m_bytes.size() - m_at))
                    return false;
                entry.offset = m_at;
                entry.size = qint64(*size);
                m_at += qsizetype(*size);
                entries.append(std::move(entry));
            } else {
                // A folder goes in before its contents, which lets restoreTree make each parent
                // before it is needed.
                entries.append(std::move(entry));
                if (!folder(entries, depth + 1))
                    return false;
            }
        }
        return true;
    }

    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

Expected<void> writeNewFile(const QByteArray& path, const char* data, qint64 size)
{
    // O_EXCL turns a name that already exists into an error instead of writing over it.
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return std::unexpected(archiveFileError(QStringLiteral("writeFailed"), path, errno));
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer { descriptor };
    qint64 written = 0;
    while (written < size) {
        const ssize_t part = ::write(descriptor, data + written, size_t(size - written));
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            return std::unexpected(archiveFileError(QStringLiteral("writeFailed"), path, errno));
        written += part;
    }
    // Flushes the contents before restoreTree gives the tree its final name, and brings out write
    // errors the system reports late.
    if (::fsync(descriptor) != 0)
        return std::unexpected(archiveFileError(QStringLiteral("writeFailed"), path, errno));
    return {};
}

// Failures are ignored: this runs after a restore has failed, and that first error is the one the
// caller gets.
void removeTree(const QByteArray& path)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return;
    if (S_ISDIR(status.st_mode)) {
        if (DIR* folder = ::opendir(path.constData())) {
            QList<QByteArray> names;
            // The names are gathered and the folder closed before descending, so nothing is
            // removed during the listing and open folders do not pile up with depth.
            while (const dirent* entry = ::readdir(folder)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    names.append(name);
            }
            ::closedir(folder);
            for (const QByteArray& name : names)
                removeTree(joined(path, name));
        }
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

} // namespace

const QByteArray& PortableArchive::header()
{
    static const QByteArray bytes = [] {
        // 11 letters, the zero byte and a four-byte version make the 16 bytes.
        QByteArray header("VORLEN-TREE", 11);
        header.append('\0');
        appendNumber(header, formatVersion, 4);
        return header;
    }();
    return bytes;
}

Expected<std::optional<PortableArchive::Collected>> PortableArchive::collectFileWrapper(const QString& path, qint64 maximumBytes)
{
    Walker walker(maximumBytes);
    FileWrapper top = VORLEN_TRY(walker.visit(QFile::encodeName(path), QString(), 0));
    // A folder's archive starts with the header; a file is its contents.
    if (top.kind == FileWrapper::Kind::folder)
        walker.add(header().size());
    if (walker.tooLarge())
        return std::nullopt;
    return Collected { std::move(top), walker.total() };
}

Expected<QByteArray> PortableArchive::serializedRepresentation(const Collected& collected)
{
    QByteArray out;
    if (collected.wrapper.kind == FileWrapper::Kind::regularFile) {
        out.resize(qsizetype(collected.wrapper.size));
        VORLEN_TRY(readCollectedFile(collected.wrapper, out.data()));
        return out;
    }
    out.reserve(qsizetype(collected.archiveBytes));
    out.append(header());
    VORLEN_TRY(writeFolder(out, collected.wrapper));
    if (out.size() != collected.archiveBytes)
        return std::unexpected(changedError(collected.wrapper.nativePath));
    return out;
}

bool PortableArchive::isTreeArchive(const QByteArray& bytes)
{
    return TreeParser(bytes).parse().has_value();
}

Expected<void> PortableArchive::restoreTree(const QByteArray& archive, const QString& target)
{
    const std::optional<QList<ParsedEntry>> entries = TreeParser(archive).parse();
    if (!entries)
        return std::unexpected(CloudSyncError::invalidRecord());
    const QByteArray targetPath = QFile::encodeName(target);
    const qsizetype slash = targetPath.lastIndexOf('/');
    // Placed beside the target so that the rename stays within one file system. mkdtemp replaces
    // the six X's in this buffer and creates the folder for the owner only.
    QByteArray building = (slash >= 0 ? targetPath.left(slash + 1) : QByteArray()) + ".restoring-XXXXXX";
    if (!::mkdtemp(building.data()))
        return std::unexpected(archiveFileError(QStringLiteral("writeFailed"), building, errno));

    // Inside a lambda, so that each early return leads to the one place where the half-built
    // folder is removed.
    const auto written = [&]() -> Expected<void> {
        // The folder being filled at each depth; an entry's parent is the
        // last folder one level up.
        QList<QByteArray> folders { building };
        for (const ParsedEntry& entry : *entries) {
            // Drops folders that are finished. After folder a (depth 1) and a/x (depth 2) the list
            // is building, a; for b at depth 1 it shrinks to building, so b lands beside a.
            folders.resize(entry.depth);
            const QByteArray path = joined(folders.last(), entry.name);
            if (entry.isFile) {
                VORLEN_TRY(writeNewFile(path, archive.constData() + entry.offset, entry.size));
            } else {
                if (::mkdir(path.constData(), 0700) != 0)
                    return std::unexpected(archiveFileError(QStringLiteral("writeFailed"), path, errno));
                folders.append(path);
            }
        }
        // A plain rename could replace an empty folder at the target; with this flag an existing
        // target is an error.
        if (::renameat2(AT_FDCWD, building.constData(), AT_FDCWD, targetPath.constData(), RENAME_NOREPLACE) != 0)
            return std::unexpected(archiveFileError(QStringLiteral("writeFailed"), targetPath, errno));
        return {};
    }();
    if (!written)
        removeTree(building);
    return written;
}

} // namespace vorlen
