#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;

namespace vorlen {

class SqliteStatement;

// Small sealed payloads kept together in one SQLite file instead of a file
// each: a file of a hundred bytes still takes a whole 4 KiB block and an
// inode, so ten thousand short texts took 40 MB for 1 MB of content.
//
// Rows hold the payload's name (a UUID name as its 16 bytes and its
// extension), when it was written (milliseconds since the epoch, for the
// orphan sweep) and its sealed bytes as its file would hold them, less the
// marker every payload this build seals starts with, which is given back on
// reading. The file is private (0600), written through a write-ahead log
// with a sync on every write's commit (a payload is on disk before the
// record naming it is saved; a removal does not wait for the disk), zeroes
// what a deletion frees (secure_delete) and gives free pages back a step at
// a time once a quarter of it is free.
//
// One connection serves every thread behind a mutex: packed payloads are a
// few kilobytes, so a read never waits long behind another, and one
// connection keeps a single page cache and a single write path. It holds the
// file alone while it is open (see openDatabaseFile), which keeps the log's
// index out of a file that could be cut short under it.
// The file is opened on first use, and a read never creates it.
class PayloadPack final {
public:
    // A row: what a packed payload looks like to a listing.
    struct Entry {
        QString name;
        qint64 size = 0;
        QDateTime modified;
    };

    // A payload an earlier build wrote as a file, on its way into the pack.
    struct EarlierFile {
        QString name;
        QDateTime modified;
        QByteArray sealed;
    };

    // Sealed payloads up to this size are packed. A row of that size with its
    // name and time still fits one 4 KiB page, so no packed payload spills to
    // an overflow page; a larger one would fill most of a block of its own
    // either way, and stays a file.
    static constexpr qsizetype maximumSealedBytes = 3840;

    explicit PayloadPack(QString path);
    ~PayloadPack();
    PayloadPack(const PayloadPack&) = delete;
    PayloadPack& operator=(const PayloadPack&) = delete;

    const QString& path() const { return m_path; }

    // The sealed bytes of a packed name; nothing when it is not packed.
    Expected<std::optional<QByteArray>> sealedBytes(const QString& name);
    // The sealed length of a packed name; nothing when it is not packed.
    Expected<std::optional<qint64>> sealedSize(const QString& name);
    // Writes (or replaces) a name's sealed bytes; committed and synced on return.
    Expected<void> put(const QString& name, const QByteArray& sealed);
    // Adds earlier files in one transaction (one sync), keeping their write
    // times; a name already packed keeps its row, which is the newer.
    Expected<void> putEarlier(const QList<EarlierFile>& files);
    // Removes a name (only while it holds `onlyIfSealed`, when given); one
    // that is not packed is no failure.
    Expected<void> remove(const QString& name, const std::optional<QByteArray>& onlyIfSealed = std::nullopt);
    // Removes names in one transaction, then gives the room back and
    // empties the log: for payloads that moved elsewhere all at once.
    Expected<void> removeAll(const QStringList& names);
    // Opens an existing pack and prepares its statements ahead of the first
    // write, so that the first copy after a launch does not pay for it.
    Expected<void> prepare();
    // Every packed name with its sealed size and write time.
    Expected<QList<Entry>> entries();
    // The pack's size on disk with its log; 0 when there is none.
    qint64 fileBytes() const;
    // Lets go of the file until the next use opens it again.
    void release();

private:
    struct Statements;
    // The connection's statements, opened on first use (the caller holds the
    // mutex); none when `create` is false and there is no file yet.
    Expected<Statements*> open(bool create);
    void reclaimFreePages();
    // A file of the first layout (names as text, payloads whole) takes this
    // build's, in one transaction.
    Expected<void> convertFirstFormat();
    void close();

    const QString m_path;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::unique_ptr<Statements> m_statements;
};

} // namespace vorlen
