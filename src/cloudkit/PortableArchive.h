#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// What a copied file or folder is, as found on disk before anything is read:
// a regular file and its size, or a folder and its entries in archive order.
struct FileWrapper {
    enum class Kind { regularFile, folder };

    Kind kind = Kind::regularFile;
    // The entry's name in its folder (empty for the top).
    QString name;
    // The path it was found at, in the file system's own encoding.
    QByteArray nativePath;
    qint64 size = 0;
    QList<FileWrapper> children;
};

// The portable form of a file a clip names. A regular file travels as its
// contents. A folder travels as a tree archive of our own, made so that
// equal trees give equal bytes (and so one archive payload): entries sorted
// by the bytes of their UTF-8 names, no times, owners or permissions, only
// regular files and folders, at most 63 levels below the top.
//
// Layout, numbers big-endian: the 16-byte header "VORLEN-TREE\0" and the
// format version (u32, 1), then the top folder. A folder is its entry count
// (u32) and its entries; an entry is its kind (u8: 1 file, 2 folder), its
// name length (u16) and UTF-8 name, then for a file its size (u64) and
// bytes, for a folder the folder. Nothing follows the top folder.
class PortableArchive final {
public:
    static constexpr int maximumDepth = 63;
    static constexpr quint32 formatVersion = 1;
    static const QByteArray& header();

    // The tree at `path`, looked at with lstat only, and the size of its
    // portable form. A symbolic link, anything but a regular file or folder,
    // an entry name that is not UTF-8 or breaks the vault's name rule, or a
    // depth past 63: invalidRecord. Nothing when the portable form would hold
    // more than `maximumBytes`; the walk stops as soon as that is known.
    struct Collected {
        FileWrapper wrapper;
        qint64 archiveBytes = 0;
    };
    static Expected<std::optional<Collected>> collectFileWrapper(const QString& path, qint64 maximumBytes);

    // The portable form of what was collected: the file's contents, or the
    // tree archive. Every file must still be the regular file of the size
    // that was collected.
    static Expected<QByteArray> serializedRepresentation(const Collected& collected);

    // Whether the bytes are a whole, well-formed tree archive.
    static bool isTreeArchive(const QByteArray& bytes);
    // Writes the tree of an archive as a new folder at `target`, which must
    // not exist: built beside it under a temporary name and moved into place
    // whole. Folders 0700, files 0600. invalidRecord for an archive that is
    // not well formed (the same rules as collecting).
    static Expected<void> restoreTree(const QByteArray& archive, const QString& target);
};

} // namespace vorlen
