#pragma once

#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "store/ClipStore.h"
#include "sync/ICloudDriveSyncCoordinator.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace vorlen {

inline void PrintTo(const ICloudSyncPhase& phase, std::ostream* os)
{
    static const char* const names[] = { "unavailable", "failed", "off", "waitingForRestart", "waitingForSystem", "syncing", "synced" };
    *os << names[int(phase.kind)];
    if (!phase.message.isEmpty())
        *os << " \"" << phase.message.toStdString() << "\"";
}

} // namespace vorlen

namespace vorlen::test {

// The synchronisable key the user's machines share.
inline const QByteArray userKey = QByteArray(32, '\x42');

// Now on the wall clock, in the machines' dates: blob collection compares
// the file system's times with the machine's clock.
inline Date wallClockNow()
{
    return Date::fromUnixSeconds(double(QDateTime::currentSecsSinceEpoch()));
}

// The user's own sync tool (a file-sync program, a network share): every
// machine has its own copy of the shared folder, and the tool carries files
// between the copies through a central copy, when the test says so and only
// the folders it names. It replaces files whole (a new inode, as such tools
// do), gives copies a skewed modification time, carries deletions, and keeps
// both versions of a file changed in two places, the second as a conflict
// copy beside the first.
class SimulatedSyncTool final {
public:
    SimulatedSyncTool();

    // A machine's copy of the shared folder (created empty).
    QString addReplica(const QString& machine, double modificationSkewSeconds = 0);
    QString replicaPath(const QString& machine) const;

    // Which files of the "Vorlen" tree a step carries: those whose path below
    // it starts with one of these (all when empty), e.g. "State/", "Payloads/".
    using Filter = QStringList;
    // Takes the machine's changes to the central copy (new, changed and
    // removed files).
    void upload(const QString& machine, const Filter& only = {});
    // Brings the machine's copy in line with the central one.
    void download(const QString& machine, const Filter& only = {});
    // Every upload, then every download.
    void round(const Filter& only = {});

    // Puts a copy of a central file beside it under a conflict name; `bytes`
    // replaces its content when given. Returns the copy's path below the root.
    QString addConflictCopy(const QString& relativePath, std::optional<QByteArray> bytes = std::nullopt);
    QStringList centralFiles(const QString& folder) const;
    QString centralPath() const;
    qint64 centralBytes() const;

private:
    struct Replica {
        QString path;
        double skew = 0;
        // What the tool last saw there, per path below the root: the content's digest.
        QHash<QString, QByteArray> base;
    };
    static QHash<QString, QByteArray> scan(const QString& root);
    static bool passes(const QString& relativePath, const Filter& only);
    static void replaceFile(const QString& from, const QString& to, std::optional<double> modifiedAt);

    QTemporaryDir m_dir;
    QHash<QString, Replica> m_replicas;
    int m_conflicts = 0;
};

// One machine of the user: a store over its own database file, vault and
// memory keychain, with its own manual clock and preferences, syncing through
// its copy of the shared folder with the real coordinator.
class SyncMachine final {
public:
    // `syncKey` is the user's synchronisable key; a machine given none makes
    // its own (one that has not imported the user's key yet).
    SyncMachine(QString name, QString syncFolder, std::optional<QByteArray> syncKey, Date start = Date { 800000000.0 });
    ~SyncMachine();

    // Opens (or opens again, as after a restart) the store and its coordinator.
    ClipStore& open();
    void close();

    // Runs every pass asked for until none is left, with the event loop
    // turning (the worker's answers arrive through it).
    void settle();
    // Asks for a pass and runs it to its end, with every rerun.
    void sync();

    // Local edits, each saved as the program saves them.
    ClipItemPtr copyText(const QString& text);
    ClipItemPtr copyBytes(const QString& type, const QByteArray& bytes, const QString& title);
    void rename(const ClipItemPtr& clip, const QString& title);
    void moveTo(const ClipItemPtr& clip, const QString& folderID);
    // Deletes a clip and returns what its undo restores.
    QList<ClipItemSnapshot> remove(const ClipItemPtr& clip);
    void undoRemove(const QList<ClipItemSnapshot>& snapshots);
    QString addFolder(const QString& name);
    void deleteFolder(const QString& folderID);

    // `count` text clips ("<prefix> <n>") written straight into the records,
    // as a long history or another machine's sync leaves them; into the
    // database file when the store is not open.
    void insertHistory(int count, const QString& prefix);

    ClipItemPtr clip(const QString& text) const;
    ClipItemPtr clipByID(const QUuid& id) const;
    // "folder/title/text" of every clip, sorted.
    QStringList contents() const;
    // The id and the plain payload bytes of every representation of every clip.
    QHash<QUuid, QList<QByteArray>> payloads() const;
    // Every journal entry's name and what it holds: its revision and its
    // body's digest, the same whether the entry is stored compact or whole.
    QHash<QString, QByteArray> journalWires() const;
    bool anyPending() const;

    ICloudDriveSyncCoordinator& coordinator() const;
    ICloudSyncPhase phase() const { return store->iCloudSyncPhase(); }
    QString stateFilePath() const;
    QString deviceID() const;

    // Makes `key` this machine's synchronisable key, as an import does.
    void importSyncKey(const QByteArray& key);
    QByteArray syncKey() const;

    QString name;
    QString syncFolder;
    ManualClock clock;
    QTemporaryDir home;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    MemoryDefaultsStore defaults;
    std::shared_ptr<PayloadVault> vault;
    std::unique_ptr<UserPreferences> preferences;
    std::unique_ptr<ClipStore> store;
    QList<ICloudSyncPhase> phases;
    // Runs on the worker's thread each time a pass takes the keys, its first
    // step in the folder: a test holds a pass there. Set before open().
    std::function<void()> beforeKeys;
};

} // namespace vorlen::test
