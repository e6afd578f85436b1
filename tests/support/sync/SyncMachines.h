#pragma once

#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "store/ClipStore.h"
#include "store/ClipSyncControls.h"
#include "sync/ICloudDriveSyncCoordinator.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/store/TestWorld.h"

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

// Bytes no one could predict: junk, another key.
QByteArray randomBytes(qsizetype size);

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
// do), gives copies a skewed modification time, carries deletions (of a
// folder too, once the files in it went, as such tools take a removed tree
// apart: a folder still holding something is left), and keeps
// both versions of a file changed in two places, the second as a conflict
// copy beside the first. Like a real tool it can also leave its temporary
// files in a machine's copy while it delivers, put an older version of a
// file back (a restored backup, a conflict resolved the other way), and hold
// back a file that keeps changing.
class SimulatedSyncTool final {
public:
    // How conflict copies are named: syncthing's, or the cloud clients' "conflicted copy".
    enum class ConflictNames { syncthing, cloudClient };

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
    QString addConflictCopy(const QString& relativePath, std::optional<QByteArray> bytes = std::nullopt,
        ConflictNames naming = ConflictNames::syncthing);
    // Puts the central file's version before the current one back in place,
    // as a new version the machines then download.
    void restoreOlderVersion(const QString& relativePath);
    // Leaves, in the machine's copy, the tool's temporary file of every
    // central file the copy lacks or holds otherwise: half its bytes under
    // the names syncthing and the cloud clients give files in transit.
    void leaveTemporaryFiles(const QString& machine);
    QStringList centralFiles(const QString& folder) const;
    QString centralPath() const;
    qint64 centralBytes() const;

    // The tool's own clock, for holding back changing files: an upload
    // carries a changed file only once it stood unchanged for `delay`
    // seconds, or `maximum` seconds after it first changed.
    void holdChangingFiles(double delay, double maximum);
    void advance(double seconds) { m_now += seconds; }
    double now() const { return m_now; }

private:
    struct Replica {
        QString path;
        double skew = 0;
        // What the tool last saw there, per path below the root: the content's digest.
        QHash<QString, QByteArray> base;
        // The folders below the root it last saw in both copies.
        QSet<QString> baseFolders;
        // Files changed and not carried yet: when first seen changed, when
        // last seen changing, and as what.
        struct Change {
            double since = 0;
            double last = 0;
            QByteArray digest;
        };
        QHash<QString, Change> changes;
    };
    static QHash<QString, QByteArray> scan(const QString& root);
    static QSet<QString> scanFolders(const QString& root);
    // Makes in `to` the folders new in `from`, and removes from `to` the
    // empty folders that both had before and `from` no longer has.
    static void carryFolders(const QString& from, const QString& to, QSet<QString>& base, const Filter& only);
    static bool passes(const QString& relativePath, const Filter& only);
    void replaceFile(const QString& from, const QString& to, std::optional<double> modifiedAt);
    bool settled(Replica& replica, const QString& path, const QByteArray& digest);

    QTemporaryDir m_dir;
    QHash<QString, Replica> m_replicas;
    // Earlier versions of central files, oldest first.
    QHash<QString, QList<QByteArray>> m_history;
    int m_conflicts = 0;
    double m_now = 0;
    double m_delay = 0;
    double m_maximumDelay = 0;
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
    ICloudSyncPhase phase() const { return store->syncControls().iCloudSyncPhase(); }
    QString stateFilePath() const;
    QString deviceID() const;

    // Makes `key` this machine's synchronisable key, as an import does.
    void importSyncKey(const QByteArray& key);
    QByteArray syncKey() const;

    QString name;
    QString syncFolder;
    TestWorld world;
    ManualClock& clock = world.clock;
    TempHome& home = world.home;
    std::shared_ptr<MemoryKeychain>& keychain = world.keychain;
    DefaultsStore& defaults = world.defaults;
    std::shared_ptr<PayloadVault>& vault = world.vault;
    std::unique_ptr<UserPreferences>& preferences = world.preferences;
    std::unique_ptr<ClipStore>& store = world.store;
    QList<ICloudSyncPhase> phases;
    // Runs on the worker's thread each time a pass takes the keys, its first
    // step in the folder: a test holds a pass there. Set before open().
    std::function<void()> beforeKeys;
};

// The user's machines and their sync tool.
struct SyncWorld {
    SimulatedSyncTool tool;
    std::vector<std::unique_ptr<SyncMachine>> machines;

    // The second machine's tool gives copies times three days old, the
    // third's two hours ahead.
    explicit SyncWorld(int count, const QList<double>& skews = { 0, -3 * 86400.0, 7200 });
    // The last machine goes first: each home gives back the paths the one before it held.
    ~SyncWorld()
    {
        while (!machines.empty())
            machines.pop_back();
    }
    // A machine set up now: its sync tool brings the folder as it stands
    // before the program's first pass.
    SyncMachine& add(const QString& name, double skew, std::optional<QByteArray> key);
    SyncMachine& operator[](int index) { return *machines.at(size_t(index)); }
    // Rounds of passes and deliveries until every machine has everything.
    void converge(int rounds = 3);
    void expectInStep();
};

} // namespace vorlen::test
