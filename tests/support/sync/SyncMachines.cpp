/*
 * Simulates several machines of one user kept in step by a file-sync tool, inside one process.
 * Each SyncMachine runs a store with a sync coordinator over its own TestWorld and its own replica
 * folder, and SimulatedSyncTool copies files between the replicas and a central folder. SyncWorld
 * joins them: machines sync, the tool carries the files, and the machines sync again to read what
 * arrived. The tool tells edits, deletions and conflicts apart by the digests remembered in each
 * replica's base, so a replica has to be added before it is uploaded or downloaded.
 */
#include "support/store/TestWorld.h"
#include "support/sync/SyncMachines.h"
#include "store/ClipDeletion.h"

#include "model/ClipFingerprinting.h"
#include "model/ModelSchema.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/ParsedClip.h"
#include "model/PayloadKeys.h"
#include "platform/AppPaths.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Sha256.h"
#include "store/ClipEdits.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipIngest.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSyncControls.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudSyncJournal.h"
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <utime.h>

namespace vorlen::test {

namespace {

const QString rootName = QStringLiteral("Vorlen");

// A file that is missing or cannot be opened reads as empty bytes, so callers cannot tell it from
// an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QByteArray randomBytes(qsizetype size)
{
    // Left uninitialised because randombytes_buf overwrites the whole buffer.
    QByteArray bytes(size, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(size));
    return bytes;
}

// ---------------------------------------------------------------------------
// The sync tool

SimulatedSyncTool::SimulatedSyncTool()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("central/") + rootName);
}

// The new replica starts with an empty base, so the tool takes nothing as shared with the central
// copy yet. The path returned is the folder that holds Vorlen, not Vorlen itself.
QString SimulatedSyncTool::addReplica(const QString& machine, double modificationSkewSeconds)
{
    const QString path = m_dir.filePath(QStringLiteral("replica-") + machine);
    QDir().mkpath(path);
    m_replicas.insert(machine, Replica { path, modificationSkewSeconds, {} });
    return path;
}

QString SimulatedSyncTool::replicaPath(const QString& machine) const
{
    return m_replicas.value(machine).path;
}

QString SimulatedSyncTool::centralPath() const
{
    return m_dir.filePath(QStringLiteral("central/") + rootName);
}

// Maps each path relative to root to the hex SHA-256 of its contents. A digest is never empty, so
// callers can compare value() of a path, which is empty for a missing file, and test existence and
// content at once.
QHash<QString, QByteArray> SimulatedSyncTool::scan(const QString& root)
{
    QHash<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // A writer's temporary file is no file of the folder yet.
        const QString name = QFileInfo(path).fileName();
        // Only the file's own name is tested, so a file inside a hidden folder still counts. The
        // patterns cover the tool's own partial files and the three kinds that leaveTemporaryFiles
        // writes.
        if (name.contains(QStringLiteral(".tmp")) || name.startsWith(u'.') || name.endsWith(QStringLiteral(".part"))
            || name.endsWith(QStringLiteral(".tool-partial")))
            continue;
        files.insert(relative, sha256Hex(readAll(path)).toLatin1());
    }
    return files;
}

QSet<QString> SimulatedSyncTool::scanFolders(const QString& root)
{
    QSet<QString> folders;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.insert(QDir(root).relativeFilePath(it.next()));
    return folders;
}

// Base holds the folders both sides are known to have shared; comparing it with source and target
// tells a new folder from a removed one. Upload passes the local side as source and download the
// central side, both over the same base.
void SimulatedSyncTool::carryFolders(const QString& from, const QString& to, QSet<QString>& base, const Filter& only)
{
    const QSet<QString> source = scanFolders(from);
    const QSet<QString> target = scanFolders(to);
    for (const QString& folder : source) {
        // The added slash lets a prefix such as "State/" match the folder State itself, but not a
        // neighbour called StateOld.
        if (!passes(folder + QLatin1Char('/'), only))
            continue;
        // Seen in both before and gone there since: a removal, carried the
        // other way, not a folder to make again.
        if (!target.contains(folder) && base.contains(folder))
            continue;
        // Also reached when both sides have the folder: mkpath then changes nothing and the folder
        // is just noted as shared.
        QDir().mkpath(to + QLatin1Char('/') + folder);
        base.insert(folder);
    }
    QStringList gone;
    for (const QString& folder : base) {
        if (passes(folder + QLatin1Char('/'), only) && !source.contains(folder) && target.contains(folder))
            gone.append(folder);
    }
    // The deepest first; a folder that still holds something stays.
    std::sort(gone.begin(), gone.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : gone) {
        // rmdir refuses a folder that is not empty. The folder leaves base either way, so one that
        // stayed behind counts as new when folders are next carried in the other direction, and is
        // made again there.
        QDir(to).rmdir(folder);
        base.remove(folder);
    }
}

bool SimulatedSyncTool::passes(const QString& relativePath, const Filter& only)
{
    if (only.isEmpty())
        return true;
    return std::any_of(only.cbegin(), only.cend(), [&](const QString& prefix) { return relativePath.startsWith(prefix); });
}

// Copies to a temporary name beside the target and renames it into place, so a reader finds either
// the old file or the whole new one. The temporary lies in the same folder because a rename cannot
// cross file systems.
void SimulatedSyncTool::replaceFile(const QString& from, const QString& to, std::optional<double> modifiedAt)
{
    // The version replaced in the central copy is kept, as a tool's history is.
    if (to.startsWith(centralPath() + QLatin1Char('/')) && QFileInfo::exists(to))
        m_history[QDir(centralPath()).relativeFilePath(to)].append(readAll(to));
    QDir().mkpath(QFileInfo(to).path());
    const QString temporary = to + QStringLiteral(".tool-partial");
    // QFile::copy does not overwrite, so a leftover temporary would make the copy fail.
    QFile::remove(temporary);
    EXPECT_TRUE(QFile::copy(from, temporary)) << from.toStdString();
    // Done before the rename so that the file already has this time when it appears under its
    // final name. The cast drops fractions of a second.
    if (modifiedAt) {
        struct utimbuf times { time_t(*modifiedAt), time_t(*modifiedAt) };
        ::utime(QFile::encodeName(temporary).constData(), &times);
    }
    EXPECT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(to).constData()), 0);
}

void SimulatedSyncTool::holdChangingFiles(double delay, double maximum)
{
    m_delay = delay;
    m_maximumDelay = maximum;
}

// Tells whether a changed file may be uploaded yet. With a delay of 10 and a maximum of 60, a file
// first seen at 0 and changed again at 5 is held at 12 and goes at 15; one that changes every 5
// goes at 60, counted from the first sighting.
bool SimulatedSyncTool::settled(Replica& replica, const QString& path, const QByteArray& digest)
{
    if (m_delay <= 0)
        return true;
    auto change = replica.changes.find(path);
    if (change == replica.changes.end()) {
        replica.changes.insert(path, Replica::Change { m_now, m_now, digest });
        return false;
    }
    if (change->digest != digest) {
        change->digest = digest;
        change->last = m_now;
    }
    if (m_now - change->last >= m_delay || m_now - change->since >= m_maximumDelay) {
        // Forgotten once it may go, so the file's next change starts a new wait.
        replica.changes.erase(change);
        return true;
    }
    return false;
}

// Carries one replica's changes to the central copy. Each file is judged by three digests: the
// local one, the central one, and the one in base from when the two last agreed. Both scans are
// taken once at the start, so the decisions do not see files copied during the loop.
void SimulatedSyncTool::upload(const QString& machine, const Filter& only)
{
    Replica& replica = m_replicas[machine];
    const QString local = replica.path + QLatin1Char('/') + rootName;
    const QString central = centralPath();
    const QHash<QString, QByteArray> here = scan(local);
    const QHash<QString, QByteArray> there = scan(central);
    for (auto it = here.cbegin(); it != here.cend(); ++it) {
        // A file equal to its base has not changed here, so it is not sent even when the central
        // copy has moved on; that newer version is for download to fetch.
        if (!passes(it.key(), only) || replica.base.value(it.key()) == it.value())
            continue;
        // A held file keeps its old base, so the next upload considers it again and download does
        // not write over it.
        if (!settled(replica, it.key(), it.value()))
            continue;
        const QString target = central + QLatin1Char('/') + it.key();
        // With base X and Y here, a central X is a plain update and a central Y is the same edit
        // made twice; only a third version Z is a conflict. Without a base, any differing central
        // file is one.
        const bool changedThere = there.contains(it.key()) && there.value(it.key()) != replica.base.value(it.key())
            && there.value(it.key()) != it.value();
        if (changedThere) {
            // Changed here and elsewhere since this copy last met the central
            // one: both survive, this one as a conflict copy.
            const QFileInfo info(target);
            // On machine a, the first conflict over x.json gets a name ending in "-000001-A.json",
            // in the same folder as the original.
            const QString copy = info.path() + QLatin1Char('/') + info.completeBaseName()
                + QStringLiteral(".sync-conflict-20261214-%1-%2.").arg(++m_conflicts, 6, 10, QLatin1Char('0')).arg(machine.toUpper())
                + info.suffix();
            replaceFile(local + QLatin1Char('/') + it.key(), copy, std::nullopt);
            continue;
        }
        replaceFile(local + QLatin1Char('/') + it.key(), target, std::nullopt);
        replica.base.insert(it.key(), it.value());
    }
    // Files gone here that this copy had from the central one go there too.
    for (auto it = replica.base.begin(); it != replica.base.end();) {
        if (passes(it.key(), only) && !here.contains(it.key())) {
            // Removed only if the central copy is still the version this replica had. If another
            // machine changed it meanwhile, that version stays, and with the base entry gone the
            // next download brings it back here.
            if (there.value(it.key()) == it.value())
                QFile::remove(central + QLatin1Char('/') + it.key());
            it = replica.base.erase(it);
        } else {
            ++it;
        }
    }
    carryFolders(local, central, replica.baseFolders, only);
}

// Carries central changes into one replica, the mirror image of upload, except that a conflict is
// never written here: a file with a local change is left for upload to deal with.
void SimulatedSyncTool::download(const QString& machine, const Filter& only)
{
    Replica& replica = m_replicas[machine];
    const QString local = replica.path + QLatin1Char('/') + rootName;
    const QString central = centralPath();
    const QHash<QString, QByteArray> here = scan(local);
    const QHash<QString, QByteArray> there = scan(central);
    for (auto it = there.cbegin(); it != there.cend(); ++it) {
        if (!passes(it.key(), only) || here.value(it.key()) == it.value()) {
            // Equal bytes count as a meeting even if nothing was copied. Without this entry, a
            // later edit here would look like a conflict with a central file this replica already
            // had.
            if (here.value(it.key()) == it.value())
                replica.base.insert(it.key(), it.value());
            continue;
        }
        // Not over a change made here that the central copy has not seen.
        if (here.contains(it.key()) && replica.base.value(it.key()) != here.value(it.key()))
            continue;
        const QString source = central + QLatin1Char('/') + it.key();
        // The replica's skew shifts the file time it sees: a central time of 1000 with a skew of
        // -30 arrives as 970.
        const double modified = double(QFileInfo(source).lastModified().toSecsSinceEpoch()) + replica.skew;
        replaceFile(source, local + QLatin1Char('/') + it.key(), modified);
        replica.base.insert(it.key(), it.value());
    }
    for (auto it = here.cbegin(); it != here.cend(); ++it) {
        // Only a file still equal to its base follows the central deletion. One edited here since
        // then stays, and the next upload puts it back in the central copy.
        if (passes(it.key(), only) && !there.contains(it.key()) && replica.base.value(it.key()) == it.value()) {
            QFile::remove(local + QLatin1Char('/') + it.key());
            replica.base.remove(it.key());
        }
    }
    carryFolders(central, local, replica.baseFolders, only);
}

// All uploads come before the first download, so each replica receives what the others sent in the
// same round. Download alone would also fetch again a file deleted here whose deletion had not
// been uploaded. If two replicas changed one file, the one visited first gets the name and the
// other becomes a conflict copy.
void SimulatedSyncTool::round(const Filter& only)
{
    for (auto it = m_replicas.cbegin(); it != m_replicas.cend(); ++it)
        upload(it.key(), only);
    for (auto it = m_replicas.cbegin(); it != m_replicas.cend(); ++it)
        download(it.key(), only);
}

// Puts a conflict copy straight into the central folder, as if another device had caused it. Given
// bytes become its content; without them it repeats the current central file, which must then
// exist. The counter is shared with upload, so numbers are not reused.
QString SimulatedSyncTool::addConflictCopy(const QString& relativePath, std::optional<QByteArray> bytes, ConflictNames naming)
{
    const QString central = centralPath();
    const QFileInfo info(central + QLatin1Char('/') + relativePath);
    const QString name = naming == ConflictNames::syncthing
        ? info.completeBaseName() + QStringLiteral(".sync-conflict-20261214-%1-TOOL.").arg(++m_conflicts, 6, 10, QLatin1Char('0'))
            + info.suffix()
        : info.completeBaseName() + QStringLiteral(" (Tool's conflicted copy 2026-12-14 %1).").arg(++m_conflicts) + info.suffix();
    const QString copy = info.path() + QLatin1Char('/') + name;
    if (bytes) {
        QFile file(copy);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*bytes);
    } else {
        replaceFile(info.filePath(), copy, std::nullopt);
    }
    return QFileInfo(relativePath).path() + QLatin1Char('/') + name;
}

// Puts back the version that replaceFile last overwrote in the central copy. The version is taken
// off the history and the one it replaces is not added, so repeated calls step further back until
// none is left and the check fails.
void SimulatedSyncTool::restoreOlderVersion(const QString& relativePath)
{
    QList<QByteArray>& versions = m_history[relativePath];
    ASSERT_FALSE(versions.isEmpty()) << "no older version of " << relativePath.toStdString();
    const QByteArray older = versions.takeLast();
    const QString target = centralPath() + QLatin1Char('/') + relativePath;
    const QString temporary = target + QStringLiteral(".tool-partial");
    QFile file(temporary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(older);
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()), 0);
}

// Imitates downloads cut short: for each central file that this replica lacks or holds in another
// version, three partial files are left beside its place. The final name is not touched.
void SimulatedSyncTool::leaveTemporaryFiles(const QString& machine)
{
    const Replica& replica = m_replicas[machine];
    const QString local = replica.path + QLatin1Char('/') + rootName;
    const QHash<QString, QByteArray> here = scan(local);
    const QHash<QString, QByteArray> there = scan(centralPath());
    for (auto it = there.cbegin(); it != there.cend(); ++it) {
        if (here.value(it.key()) == it.value())
            continue;
        const QFileInfo info(local + QLatin1Char('/') + it.key());
        QDir().mkpath(info.path());
        const QByteArray bytes = readAll(centralPath() + QLatin1Char('/') + it.key());
        for (const QString& name : { QStringLiteral(".syncthing.%1.tmp").arg(info.fileName()), QStringLiteral(".%1.~1a2b").arg(info.fileName()),
                 info.fileName() + QStringLiteral(".part") }) {
            QFile partial(info.path() + QLatin1Char('/') + name);
            ASSERT_TRUE(partial.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Half the content, rounded down: 11 bytes leave 5.
            partial.write(bytes.left(bytes.size() / 2));
        }
    }
}

// Lists one folder without its subfolders, sorted by name; a folder that does not exist gives an
// empty list.
QStringList SimulatedSyncTool::centralFiles(const QString& folder) const
{
    return QDir(centralPath() + QLatin1Char('/') + folder).entryList(QDir::Files, QDir::Name);
}

// Conflict copies count too, but hidden files do not, since the filter lacks QDir::Hidden.
qint64 SimulatedSyncTool::centralBytes() const
{
    qint64 total = 0;
    QDirIterator it(centralPath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

// ---------------------------------------------------------------------------
// A machine

SyncMachine::SyncMachine(QString name, QString syncFolder, std::optional<QByteArray> syncKey, Date start)
    : name(std::move(name))
    , syncFolder(std::move(syncFolder))
    , world({
          .clockStart = start,
          .syncKey = std::move(syncKey),
          .presetDefaults =
              [this](DefaultsStore& defaults) {
                  // These run while world is being constructed, before its preferences first read
                  // the defaults. The syncFolder member must therefore be initialised before
                  // world; the parameter of the same name has been moved from by then, hence the
                  // explicit this.
                  defaults.setBool(QStringLiteral("hasCompletedOnboarding"), true);
                  defaults.setBool(QStringLiteral("iCloudSyncEnabled"), true);
                  if (!this->syncFolder.isEmpty())
                      defaults.setString(QStringLiteral("syncFolder"), this->syncFolder);
              },
      })
{
}

SyncMachine::~SyncMachine()
{
    close();
}

// Reopens over the same files if a store was open, and returns once the sync work of the launch
// has ended.
ClipStore& SyncMachine::open()
{
    close();
    const QString previousRoot = AppPaths::root();
    // The hook is copied here, so setting beforeKeys later takes effect only at the next open.
    DriveKeySource keys = [hook = beforeKeys, keys = keychainDriveKeys(keychain, PayloadKeys::defaultService())] {
        if (hook)
            hook();
        return keys();
    };
    world.openStore(false, ICloudDriveSyncCoordinator::factory(clock, std::move(keys), vault));
    // openStore points the process-wide root at this machine's home; putting the old one back
    // keeps the machines from disturbing each other's paths.
    AppPaths::setRoot(previousRoot);
    // Connected after the store is built, so phases signalled during its construction are not
    // recorded. The connection ends with the store that sends it.
    QObject::connect(store.get(), &ClipStore::iCloudSyncPhaseChanged, [this] { phases.append(store->syncControls().iCloudSyncPhase()); });
    settle();
    return *store;
}

// Does nothing without a store, so open and the destructor can call it at any time. Pending
// changes are saved after settling, which also catches what the last pass changed.
void SyncMachine::close()
{
    if (!store)
        return;
    // A pass under way ends before its store goes, as when the program quits.
    settle();
    store->savePendingChanges();
    store.reset();
}

// Turns the event loop until the coordinator holds no sync task. Without a store or a coordinator
// of this type there is nothing to wait for. Running out of time adds a test failure but does not
// throw.
void SyncMachine::settle()
{
    // Debounced saves and task starts wait on this machine's clock; the
    // worker's answers arrive through the event loop.
    const auto held = [this] {
        auto* coordinator = store ? dynamic_cast<ICloudDriveSyncCoordinator*>(store->syncControls().cloudSync()) : nullptr;
        return coordinator && coordinator->isSyncTaskHeld();
    };
    const bool ended = waitUntil([&] {
        clock.advance(0);
        if (held())
            return false;
        // One look is not enough: advancing by zero again gives work that has just fallen due a
        // chance to start, and the pass counts as ended only if no task is held after that too.
        clock.advance(0);
        return !held();
    }, 300000, 1);
    if (!ended)
        ADD_FAILURE() << name.toStdString() << ": the sync task did not end";
}

void SyncMachine::sync()
{
    // Debounced saves first, as time passes on a real machine.
    clock.advance(1.0);
    coordinator().requestSync();
    settle();
}

// Needs an open store. A store without sync, or with another kind of coordinator, ends in an
// exception instead of a null reference.
ICloudDriveSyncCoordinator& SyncMachine::coordinator() const
{
    auto* coordinator = dynamic_cast<ICloudDriveSyncCoordinator*>(store->syncControls().cloudSync());
    if (!coordinator)
        throw std::runtime_error("no sync coordinator");
    return *coordinator;
}

// Takes the same way into the store as a captured clip. Any type that does not begin with "text/"
// is treated as PNG: "text/plain" gives a text clip with a txt payload, "image/png" an image clip
// with a png one.
ClipItemPtr SyncMachine::copyBytes(const QString& type, const QByteArray& bytes, const QString& title)
{
    ParsedClip parsed;
    const bool isText = type.startsWith(QStringLiteral("text/"));
    parsed.kind = isText ? ClipKind::text : ClipKind::image;
    parsed.previewTitle = title;
    parsed.source = SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt };
    // As a capture keeps them: a short payload held in its clip's row.
    const Expected<ClipPayloadRef> ref = vault->holdOrStorePayload(bytes, isText ? QStringLiteral("txt") : QStringLiteral("png"));
    EXPECT_TRUE(ref.has_value());
    const ClipRepresentationRole role = isText ? ClipRepresentationRole::plainText : ClipRepresentationRole::png;
    parsed.representations.append(ClipRepresentation { type, role, ref.value_or(ClipPayloadRef {}), std::nullopt });
    parsed.payloadByteCount = bytes.size();
    parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(role, bytes) });
    store->ingest().insertCapturedClip(parsed);
    // Moves time on so that the next copy is distinctly newer.
    clock.advance(1.0);
    // Found by title, so the title should be one no other clip has; otherwise the first match is
    // returned.
    for (const ClipItemPtr& clip : store->clips()) {
        if (clip->previewTitle() == title)
            return clip;
    }
    ADD_FAILURE() << "no clip " << title.toStdString();
    return nullptr;
}

ClipItemPtr SyncMachine::copyText(const QString& text)
{
    return copyBytes(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8(), text);
}

void SyncMachine::rename(const ClipItemPtr& clip, const QString& title)
{
    store->edits().renameClip(clip, title);
    clock.advance(1.0);
}

void SyncMachine::moveTo(const ClipItemPtr& clip, const QString& folderID)
{
    const std::optional<ClipCategory> folder = preferences->category(folderID);
    // An unknown folder fails the test and returns from this method only; the caller's code goes
    // on.
    ASSERT_TRUE(folder.has_value()) << folderID.toStdString();
    store->edits().moveClipToFolder(clip, *folder);
    clock.advance(1.0);
}

QList<ClipItemSnapshot> SyncMachine::remove(const ClipItemPtr& clip)
{
    // Taken before the deletion, while the clip is still whole; undoRemove needs them to bring it
    // back.
    QList<ClipItemSnapshot> snapshots = store->deletion().makeSnapshots(clip);
    store->deletion().deleteClip(clip);
    clock.advance(1.0);
    return snapshots;
}

void SyncMachine::undoRemove(const QList<ClipItemSnapshot>& snapshots)
{
    store->deletion().restoreSnapshots(snapshots);
    clock.advance(1.0);
}

QString SyncMachine::addFolder(const QString& folderName)
{
    const ClipCategory folder = preferences->addCategory(folderName, ClipFolderColor::blue);
    // The preferences hold the new folder first; this hands their full list to the store's folder
    // records.
    store->folderRecords().syncFolders(preferences->categories(), true);
    clock.advance(1.0);
    return folder.id;
}

void SyncMachine::deleteFolder(const QString& folderID)
{
    store->deletion().deleteFolder(folderID);
    clock.advance(1.0);
}

// Writes clips straight into the database, past the ingest, to build a long history cheaply. It
// works on an open store through its context, and on a closed one through a context of its own
// over the same file.
void SyncMachine::insertHistory(int count, const QString& prefix)
{
    std::unique_ptr<ModelContext> ownContext;
    if (!store) {
        const QString previousRoot = AppPaths::root();
        // The database path follows the root, so it points at this machine's home only while the
        // path is worked out and the file opened.
        AppPaths::setRoot(home.path());
        QDir().mkpath(QFileInfo(AppPaths::mainDatabasePath()).path());
        ownContext = std::make_unique<ModelContext>(openClipDatabase(AppPaths::mainDatabasePath()).value());
        AppPaths::setRoot(previousRoot);
    }
    ModelContext& context = store ? store->context() : *ownContext;
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("%1 %2").arg(prefix).arg(i);
        const QByteArray bytes = text.toUtf8();
        auto clip = ClipItem::make();
        clip->setKind(ClipKind::text);
        // Each clip is a second newer than the one before: a count of 3 gives times ending in 0, 1
        // and 2, so the last inserted is the newest.
        clip->setCreatedAt(Date { 700000000.0 + i });
        clip->setUpdatedAt(Date { 700000000.0 + i });
        clip->setSortKey(700000000.0 + i);
        clip->setFingerprintValue(sha256Hex(bytes));
        clip->setPreviewTitle(text);
        clip->setCategoryRaw(QStringLiteral("history"));
        clip->setSourceName(QStringLiteral("Text Editor"));
        clip->setPayloadByteCount(bytes.size());
        clip->setRepresentations({ { QStringLiteral("text/plain;charset=utf-8"), ClipRepresentationRole::plainText,
            vault->storePayload(bytes, QStringLiteral("txt")).value(), std::nullopt } });
        context.insert(clip);
    }
    if (store) {
        store->savePendingChanges();
        // The clips went in behind the store's back, so its list has to be read again to show
        // them.
        store->reloadClips(false, false);
    } else if (Expected<void> saved = context.save(); !saved) {
        ADD_FAILURE() << saved.error().description().toStdString();
    }
}

// Matches the full text or the preview title. No match gives null without a test failure, so a
// test can also check that a clip is gone.
ClipItemPtr SyncMachine::clip(const QString& text) const
{
    for (const ClipItemPtr& clip : store->clips()) {
        if (store->payloadAccess().plainText(*clip) == text || clip->previewTitle() == text)
            return clip;
    }
    return nullptr;
}

ClipItemPtr SyncMachine::clipByID(const QUuid& id) const
{
    for (const ClipItemPtr& clip : store->clips()) {
        if (clip->id() == id)
            return clip;
    }
    return nullptr;
}

// One line per clip as category/display title/preview title, sorted so that two machines compare
// equal whatever order their stores list the clips in.
QStringList SyncMachine::contents() const
{
    QStringList result;
    for (const ClipItemPtr& clip : store->clips())
        result.append(clip->categoryRaw() + QLatin1Char('/') + clip->displayTitle() + QLatin1Char('/') + clip->previewTitle());
    result.sort();
    return result;
}

QHash<QUuid, QList<QByteArray>> SyncMachine::payloads() const
{
    QHash<QUuid, QList<QByteArray>> result;
    for (const ClipItemPtr& clip : store->clips()) {
        QList<QByteArray>& bytes = result[clip->id()];
        // An unreadable payload shows up as a marker, so a machine that lacks the bytes differs
        // from one that has them.
        for (const ClipRepresentation& representation : clip->representations())
            bytes.append(vault->payloadData(representation.payload).value_or(QByteArrayLiteral("<missing>")));
    }
    return result;
}

namespace {

// An entry's revision and body digest, whether it keeps its wire form or is
// compact; bytes this version would not write stand as they are.
QByteArray journaledForm(const CloudSyncEntry& entry)
{
    // Counter 3 by writer abc gives "3/abc", a space and the digest in hex, with " deleted" at the
    // end for a deletion.
    const auto form = [](qint64 counter, const QString& writer, const QByteArray& digest, bool deleted) {
        return QByteArray::number(counter) + '/' + writer.toUtf8() + ' ' + digest.toHex() + (deleted ? " deleted" : "");
    };
    if (const auto& compact = entry.compact())
        return form(compact->revisionCounter, compact->revisionWriter, compact->bodyDigest, false);
    const QByteArray wire = entry.wireData();
    const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(wire);
    // Encoding the decoded envelope again must give the same bytes. Otherwise the short form would
    // hide a difference between two machines, so the raw bytes are compared instead.
    if (!envelope || envelope->version != CloudEnvelope::currentVersion || encodeSortedJSON(*envelope).value_or(QByteArray()) != wire)
        return wire;
    return form(envelope->revision.counter, envelope->revision.writer, CloudSyncJournal::bodyDigest(envelope->body), envelope->deleted);
}

} // namespace

QHash<QString, QByteArray> SyncMachine::journalWires() const
{
    QHash<QString, QByteArray> wires;
    for (const std::shared_ptr<CloudSyncEntry>& entry : coordinator().journal().entries())
        wires.insert(entry->name(), journaledForm(*entry));
    return wires;
}

bool SyncMachine::anyPending() const
{
    const auto& entries = coordinator().journal().entries();
    return std::any_of(entries.cbegin(), entries.cend(), [](const auto& entry) { return entry->pending(); });
}

QString SyncMachine::deviceID() const
{
    return coordinator().journal().checkpoint().deviceID();
}

// The device's own state file inside this machine's replica; it needs an open store, since the ID
// comes from the journal's checkpoint.
QString SyncMachine::stateFilePath() const
{
    return syncFolder + QStringLiteral("/Vorlen/State/") + deviceID() + QStringLiteral(".json");
}

QByteArray SyncMachine::syncKey() const
{
    return PayloadKeys::loadSyncKey(*keychain, PayloadKeys::defaultService()).value();
}

// Replaces the key as an import does. The old key is saved first because syncKey() reads the
// keychain: after the update it would return the new one. The coordinator is told last, when both
// keys are in place.
void SyncMachine::importSyncKey(const QByteArray& key)
{
    PayloadKeys::saveLegacyKey(*keychain, PayloadKeys::defaultService(), syncKey());
    keychain->update(KeychainItem { PayloadKeys::defaultService(), PayloadKeys::syncKeyAccount(), std::nullopt, true,
        KeychainAccessibility::afterFirstUnlock, key });
    coordinator().syncKeyChanged();
}

// ---------------------------------------------------------------------------
// The user's machines

SyncWorld::SyncWorld(int count, const QList<double>& skews)
{
    // Names run a, b, c. A skew missing from the list counts as 0: three machines with skews 0 and
    // 5 get 0, 5 and 0. All share userKey.
    for (int i = 0; i < count; ++i)
        add(QString(QChar(u'a' + i)), skews.value(i), userKey);
}

SyncMachine& SyncWorld::add(const QString& name, double skew, std::optional<QByteArray> key)
{
    const QString folder = tool.addReplica(name, skew);
    // The replica is filled before the store opens, so a machine added late finds the existing
    // files at its first launch.
    tool.download(name);
    machines.push_back(std::make_unique<SyncMachine>(name, folder, key, wallClockNow()));
    machines.back()->open();
    // The machine lives on the heap, so this reference stays valid when more are added.
    return *machines.back();
}

// A change needs a sync to write it, a round to carry it and another sync to read it. Two rounds
// therefore mean three syncs on each machine.
void SyncWorld::converge(int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        for (auto& machine : machines)
            machine->sync();
        tool.round();
    }
    // Reads what the last round brought. Anything written during these syncs stays in the replicas
    // until the tool runs again.
    for (auto& machine : machines)
        machine->sync();
}

void SyncWorld::expectInStep()
{
    // The others are compared with the first machine, so there must be at least one. Compared with
    // itself the first passes trivially, but its pending entries and phase are still checked.
    SyncMachine& first = *machines.front();
    for (auto& machine : machines) {
        EXPECT_EQ(machine->contents(), first.contents()) << machine->name.toStdString();
        EXPECT_EQ(machine->payloads(), first.payloads()) << machine->name.toStdString();
        EXPECT_EQ(machine->journalWires(), first.journalWires()) << machine->name.toStdString();
        EXPECT_FALSE(machine->anyPending()) << machine->name.toStdString();
        EXPECT_EQ(machine->phase().kind, ICloudSyncPhase::Case::synced) << machine->name.toStdString();
    }
}

} // namespace vorlen::test
