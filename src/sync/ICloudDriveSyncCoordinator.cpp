/*
 * Runs the folder sync's passes one after another and decides when the next is due. The start, a
 * periodic tick, a settled folder notice and a key change lead to requestSync(), which sets up one
 * task or asks the running one for another pass; the task repeats while asked and reports a phase
 * after each pass. load() makes the journal, exchange and worker the other methods rely on, so a
 * coordinator is usable only once make() has succeeded. The object, the folder and the sync
 * setting can change while a pass or a folder look is awaited, so the code after a wait checks a
 * QPointer and then the cancel flag or folder generation. The texts shown for these phases are
 * composed here too.
 */
#include "sync/ICloudDriveSyncCoordinator.h"

#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContext.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncExchange.h"
#include "sync/CloudSyncJournal.h"
#include "sync/DriveFiles.h"
#include "sync/SortedJson.h"

#include <QCoro/QCoroFuture>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <coroutine>

namespace vorlen {

namespace {

// Whatever cannot be decoded gives an empty set, as if no operation file had been imported yet.
QSet<QString> decodeNames(const std::optional<QByteArray>& stored)
{
    QSet<QString> names;
    if (!stored)
        return names;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return names;
    for (const QJsonValue& value : document.array()) {
        // One entry that is no string discards the names already collected, so a damaged list is
        // not half believed.
        if (!value.isString())
            return {};
        names.insert(value.toString());
    }
    return names;
}

} // namespace

QString ICloudDriveSyncCoordinator::noFolderMessage()
{
    return QStringLiteral("Choose a sync folder in Settings.");
}

QString ICloudDriveSyncCoordinator::folderMissingMessage()
{
    return QStringLiteral("The sync folder is not available. Check that it is mounted, or choose another in Settings.");
}

namespace {

// The distinct keys a list of files names, as people compare them.
template <class File>
QStringList keyLabelList(const QList<File>& files)
{
    QStringList labels;
    for (const File& file : files) {
        // Files without a key id add no label. Labels show four of the id's bytes, so two ids that
        // agree in those appear once.
        if (!file.keyID.isEmpty() && !labels.contains(DriveKeys::keyLabel(file.keyID)))
            labels.append(DriveKeys::keyLabel(file.keyID));
    }
    return labels;
}

template <class File>
QString keyLabels(const QList<File>& files)
{
    return keyLabelList(files).join(QStringLiteral(", "));
}

template <class File>
QStringList namesOf(const QList<File>& files)
{
    QStringList names;
    for (const File& file : files)
        names.append(file.fileName);
    return names;
}

} // namespace

QString ICloudDriveSyncCoordinator::foreignKeyMessage(const QList<ICloudDriveWorker::UnreadableState>& files, const QByteArray& ownKeyID)
{
    const QString keys = keyLabels(files);
    QString message = QStringLiteral("The computers of this sync folder use a sync key this computer does not have");
    // There are no labels when none of the files named a key, as files without a header do not;
    // the parenthesis is then left out instead of shown empty.
    if (!keys.isEmpty())
        message += QStringLiteral(" (key %1; this computer's is %2)").arg(keys, DriveKeys::keyLabel(ownKeyID));
    message += QStringLiteral(". Export the key on one of them and import it here in Settings.");
    if (!files.isEmpty())
        message += QStringLiteral(" State files that do not open here: %1").arg(escapedFileNames(namesOf(files)));
    return message;
}

QString ICloudDriveSyncCoordinator::otherKeyMessage(const QList<ICloudDriveWorker::UnreadableState>& files, const QByteArray& ownKeyID)
{
    const QString keys = keyLabels(files);
    const QString names = escapedFileNames(namesOf(files));
    // The sentence is built in pieces around the optional key note, so the singular or plural
    // chosen here must agree with the one chosen for its ending below.
    QString message = files.size() == 1
        ? QStringLiteral("The computer that writes %1 uses another sync key").arg(names)
        : QStringLiteral("The computers that write %1 use another sync key").arg(names);
    if (!keys.isEmpty())
        message += QStringLiteral(" (key %1; this computer's is %2)").arg(keys, DriveKeys::keyLabel(ownKeyID));
    message += files.size() == 1 ? QStringLiteral(" and no longer syncs with this computer.")
                                 : QStringLiteral(" and no longer sync with this computer.");
    return message + QStringLiteral(" Import the same sync key on all your computers.");
}

QString ICloudDriveSyncCoordinator::strandedMessage(const QList<ICloudDriveWorker::ReplacedKeyState>& replaced,
    const QList<ICloudDriveWorker::UnreadableState>& otherKeys, const QByteArray& ownKeyID)
{
    const QStringList labels = keyLabelList(replaced) + keyLabelList(otherKeys);
    // Each list is distinct in itself, but the two can share a label: [A] and [A, B] join to three
    // labels and leave two, which also decides between "key" and "keys".
    QStringList distinct;
    for (const QString& label : labels) {
        if (!distinct.contains(label))
            distinct.append(label);
    }
    // What to do comes before the file names, which a short view cuts off.
    // The way out takes this computer's key to the others, never theirs to
    // this one: a file anyone can put in the folder names a key too, and a
    // key imported here would seal everything for whoever holds it.
    QString message = QStringLiteral("This computer's sync key (key %1) opens none of the other computers' files in the sync "
                                     "folder, so what is copied here reaches none of them. If they are yours, export this "
                                     "computer's sync key in Settings and import it on each of them.")
                          .arg(DriveKeys::keyLabel(ownKeyID));
    const QString names = escapedFileNames(namesOf(replaced) + namesOf(otherKeys));
    if (distinct.isEmpty())
        return message + QStringLiteral(" Their files: %1.").arg(names);
    // The three values go into one arg() call, which replaces the markers in a single pass: a file
    // name that contains "%1" is not taken for a marker.
    return message
        + QStringLiteral(" Their files use %1 %2: %3.")
              .arg(distinct.size() == 1 ? QStringLiteral("key") : QStringLiteral("keys"), distinct.join(QStringLiteral(", ")), names);
}

QString ICloudDriveSyncCoordinator::unreadableFileMessage(const QStringList& files)
{
    return QStringLiteral("A file in the sync folder cannot be read: %1").arg(escapedFileNames(files));
}

QString ICloudDriveSyncCoordinator::awaitingContentMessage(qsizetype clips)
{
    if (clips == 1)
        return QStringLiteral("The content of 1 clip has not arrived from your other computers yet.");
    return QStringLiteral("The content of %1 clips has not arrived from your other computers yet.").arg(clips);
}

QString ICloudDriveSyncCoordinator::contentsOwedMessage(qsizetype payloads)
{
    if (payloads == 1)
        return QStringLiteral("The content of 1 clip could not be written to the sync folder.");
    return QStringLiteral("The content of %1 clips could not be written to the sync folder.").arg(payloads);
}

QString ICloudDriveSyncCoordinator::keptFromNewerVersionMessage(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("1 item from a newer version is kept unchanged.");
    return QStringLiteral("%1 items from a newer version are kept unchanged.").arg(count);
}

ICloudDriveSyncCoordinator::ICloudDriveSyncCoordinator(const CloudSyncCoordinatorSetup& setup, Services services)
    : m_context(setup.context)
    , m_vault(setup.vault)
    , m_preferences(setup.preferences)
    , m_clock(services.clock)
    , m_keys(std::move(services.keys))
    , m_sharedVault(std::move(services.vault))
    , m_rootOverride(setup.rootFolder)
    , m_commit(setup.commit)
{
}

// The flag is shared with the task, so a pass that outlives this object can still see that it is
// to end. runSyncTask() then finds its QPointer null and touches no member.
ICloudDriveSyncCoordinator::~ICloudDriveSyncCoordinator()
{
    if (m_syncCancel)
        m_syncCancel->store(true);
}

Expected<std::unique_ptr<ICloudDriveSyncCoordinator>> ICloudDriveSyncCoordinator::make(const CloudSyncCoordinatorSetup& setup,
    Services services)
{
    // The constructor only stores what it is given; the steps that can fail are in load(), which
    // can return an error. If it does, the pointer destroys the half-made object and the caller
    // gets just the error.
    std::unique_ptr<ICloudDriveSyncCoordinator> coordinator(new ICloudDriveSyncCoordinator(setup, std::move(services)));
    VORLEN_TRY(coordinator->load(setup));
    return coordinator;
}

CloudSyncCoordinatorFactory ICloudDriveSyncCoordinator::factory(Clock& clock, DriveKeySource keys,
    std::shared_ptr<const PayloadVault> vault)
{
    // The clock is captured by reference and must outlive the factory and what it makes. Keys and
    // vault are held by value.
    return CloudSyncCoordinatorFactory(
        [&clock, keys = std::move(keys), vault = std::move(vault)](
            const CloudSyncCoordinatorSetup& setup) -> Expected<std::unique_ptr<ICloudDriveSyncCoordinating>> {
            // Keys and vault are copied, not moved out of the capture, so the factory can be
            // called again.
            std::unique_ptr<ICloudDriveSyncCoordinator> made = VORLEN_TRY(make(setup, Services { clock, keys, vault }));
            return std::unique_ptr<ICloudDriveSyncCoordinating>(std::move(made));
        },
        &CloudSyncJournal::upgradeEarlierLayout);
}

Expected<void> ICloudDriveSyncCoordinator::load(const CloudSyncCoordinatorSetup& setup)
{
    // The folder the worker is made for is remembered, so that syncFolderChanged() can tell a real
    // change from a repeated notice.
    m_workerFolder = m_preferences.syncFolder();
    m_worker = makeWorker();
    m_journal = VORLEN_TRY(CloudSyncJournal::load(m_context, m_vault, &m_clock));
    // The exchange is given the journal itself, so the journal has to be loaded first.
    m_exchange = std::make_unique<CloudSyncExchange>(m_context, m_vault, *m_journal, m_clock);
    m_exchange->setClipRemover(setup.removeClip);
    CloudSyncCheckpoint& checkpoint = m_journal->checkpoint();
    m_importedOperationFiles = decodeNames(checkpoint.importedDriveOperations());
    // The checkpoint's suspension mirrors the setting from the start, before a pass or a capture
    // can run, and is saved below with the cleared engine state.
    checkpoint.setSuspended(!setup.syncEnabled);
    checkpoint.setEngineState(std::nullopt);
    VORLEN_TRY(saveContext());
    // Connected last, when everything syncFolderChanged() uses exists.
    connect(&m_preferences, &UserPreferences::syncFolderChanged, this, &ICloudDriveSyncCoordinator::syncFolderChanged);
    return {};
}

std::unique_ptr<ICloudDriveWorker> ICloudDriveSyncCoordinator::makeWorker() const
{
    // A vault not shared with us lives as long as the store, which outlives
    // the coordinator and so the worker's thread.
    std::shared_ptr<const PayloadVault> vault = m_sharedVault ? m_sharedVault
                                                              : std::shared_ptr<const PayloadVault>(&m_vault, [](const PayloadVault*) { });
    return std::make_unique<ICloudDriveWorker>(std::move(vault), m_keys, m_preferences.syncFolder(), m_rootOverride);
}

void ICloudDriveSyncCoordinator::setOnChange(std::function<void(const QSet<QUuid>&)> onChange)
{
    m_exchange->setOnChange(std::move(onChange));
}

Expected<bool> ICloudDriveSyncCoordinator::applyRemoteEntries(qint64 limit)
{
    return m_exchange->applyRemoteEntries(limit);
}

Expected<void> ICloudDriveSyncCoordinator::captureLocalChanges()
{
    return m_journal->captureLocalChanges();
}

Expected<void> ICloudDriveSyncCoordinator::saveContext()
{
    // The store's commit removes the payload files of clips a remote
    // deletion removed, once the removal is saved, as for its own deletions.
    return m_commit ? m_commit() : m_context.save();
}

void ICloudDriveSyncCoordinator::report(const ICloudSyncPhase& phase)
{
    if (m_onPhase)
        m_onPhase(phase);
}

void ICloudDriveSyncCoordinator::reportFailure(const Error& error)
{
    qCCritical(lcDriveSync, "Folder sync failed: %s", qUtf8Printable(error.description()));
    report(ICloudSyncPhase::failed(error.description()));
}

// ---------------------------------------------------------------------------
// Lifecycle

QCoro::Task<> ICloudDriveSyncCoordinator::start()
{
    // Nothing is touched while sync is off: the journal stays suspended, no tick is scheduled, and
    // the phase says so.
    if (!m_preferences.iCloudSyncEnabled()) {
        report(ICloudSyncPhase::off());
        co_return;
    }
    m_journal->checkpoint().setSuspended(false);
    Expected<void> started = saveContext();
    // The steps form a chain: the first failure skips the rest and is the one reported. The
    // captured changes are saved before a pass is asked for, and after a failure neither the
    // monitor nor a pass starts.
    if (started)
        started = captureLocalChanges();
    if (started)
        started = saveContext();
    if (!started) {
        reportFailure(started.error());
        co_return;
    }
    startMonitoring();
    requestSync();
    // A tick schedules its successor, so one pending tick is enough; calling start() again while
    // it waits adds no second chain.
    if (!m_monitorTask.isPending())
        scheduleMonitorTick();
}

void ICloudDriveSyncCoordinator::stop()
{
    m_monitorTask.cancel();
    stopMonitoring();
    // The running pass is told to end but not waited for. m_syncTaskHeld stays set until
    // finishSyncTask(), so a new pass cannot overlap the old one even if start() follows at once.
    if (m_syncCancel)
        m_syncCancel->store(true);
    m_journal->checkpoint().setSuspended(true);
    if (Expected<void> saved = saveContext(); !saved)
        qCWarning(lcDriveSync, "Could not save the journal on stopping: %s", qUtf8Printable(saved.error().description()));
    report(ICloudSyncPhase::off());
}

void ICloudDriveSyncCoordinator::syncFolderChanged()
{
    if (m_preferences.syncFolder() == m_workerFolder)
        return;
    // Read before stop(), which clears m_monitoring. The held task counts as well, since a pass
    // can be under way without the monitor.
    const bool running = m_monitoring || m_syncTaskHeld;
    if (running)
        stop();
    // The names of operation files read belong to the old folder, and the new
    // one has none of this machine's files yet: everything goes out again.
    m_workerFolder = m_preferences.syncFolder();
    // A folder look that is still waiting compares this number when it resumes and drops an answer
    // about the old folder.
    ++m_folderGeneration;
    m_worker = makeWorker();
    // Cleared both here and in the checkpoint: load() fills the set from there, and the old
    // folder's names would come back with the next start of the program.
    m_importedOperationFiles.clear();
    m_journal->checkpoint().setImportedDriveOperations(std::nullopt);
    m_lastGarbageCollectionAt.reset();
    m_unfoldedSince.reset();
    m_foldedAt.reset();
    markEveryClipPending();
    if (Expected<void> saved = saveContext(); !saved)
        qCWarning(lcDriveSync, "Could not save the journal for the new sync folder: %s", qUtf8Printable(saved.error().description()));
    // The returned task can be dropped: start() awaits nothing, so it has run to its end when the
    // call returns.
    if (running)
        start();
}

void ICloudDriveSyncCoordinator::syncKeyChanged()
{
    // What the folder holds of this machine is sealed under the key before, so the clips go out
    // again. The key itself is not passed on, since the worker has the key source. A failed save
    // is reported, yet the pass is still asked for, as the marks stand in memory.
    markEveryClipPending();
    if (Expected<void> saved = saveContext(); !saved)
        reportFailure(saved.error());
    requestSync();
}

std::optional<QString> ICloudDriveSyncCoordinator::folderRoot() const
{
    // The override is the root itself, while a chosen folder gets a subfolder: "/home/me/Sync"
    // becomes "/home/me/Sync/Vorlen". An empty setting counts as no folder.
    if (m_rootOverride)
        return m_rootOverride;
    if (const std::optional<QString>& folder = m_preferences.syncFolder(); folder && !folder->isEmpty())
        return *folder + QStringLiteral("/Vorlen");
    return std::nullopt;
}

QString ICloudDriveSyncCoordinator::deviceID() const
{
    return m_journal->checkpoint().deviceID();
}

// Entries of other kinds keep their state. Nothing is saved here; both callers save right
// afterwards.
void ICloudDriveSyncCoordinator::markEveryClipPending()
{
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_journal->entries()) {
        if (entry->kind() == CloudRecordKind::clip())
            entry->setPending(true);
    }
}

// ---------------------------------------------------------------------------
// What asks for passes

void ICloudDriveSyncCoordinator::startMonitoring()
{
    // The folder watch begins once a pass has found the root.
    m_monitoring = true;
}

void ICloudDriveSyncCoordinator::stopMonitoring()
{
    m_monitoring = false;
    // A look already scheduled is dropped with the watcher. Without a watched root, one that still
    // runs ends at once, and the next watch() builds a new watcher.
    m_watcherRequest.cancel();
    m_watcher.reset();
    m_watchedRoot.reset();
}

void ICloudDriveSyncCoordinator::scheduleMonitorTick()
{
    QPointer<ICloudDriveSyncCoordinator> self(this);
    m_monitorTask = m_clock.schedule(monitorInterval, [self] {
        // With sync off nothing is asked for, so nothing wakes the program
        // either: start() sets the monitor going again.
        if (!self || !self->m_preferences.iCloudSyncEnabled())
            return;
        // Deferring skips the pass of this tick alone. The next tick is scheduled either way, so
        // passes resume by themselves when the reason has gone.
        if (!(self->m_defersPeriodicSync && self->m_defersPeriodicSync()))
            self->requestSync();
        self->scheduleMonitorTick();
    });
}

QStringList ICloudDriveSyncCoordinator::watchedFolders() const
{
    return m_watcher ? m_watcher->directories() : QStringList();
}

void ICloudDriveSyncCoordinator::watch(const QString& root)
{
    // A pass can finish after stop(); without this test it would bring back the watcher that
    // stop() removed.
    if (!m_monitoring)
        return;
    const QStringList folders { root + QStringLiteral("/State"), root + QStringLiteral("/Operations"),
        root + QStringLiteral("/Payloads") };
    if (m_watcher && m_watchedRoot == root) {
        // A folder removed stops being watched; the pass made it again.
        const QStringList watched = m_watcher->directories();
        for (const QString& folder : folders) {
            if (!watched.contains(folder))
                m_watcher->addPath(folder);
        }
        return;
    }
    m_watchedRoot = root;
    // Replacing the watcher drops the old root's folders and the old connection together, so
    // notices come from the new root only.
    m_watcher = std::make_unique<QFileSystemWatcher>();
    m_watcher->addPaths(folders);
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &ICloudDriveSyncCoordinator::folderChanged);
}

void ICloudDriveSyncCoordinator::folderChanged()
{
    // A sync tool delivers a batch of files in a burst: one look after it
    // settles for a moment covers them all.
    if (m_watcherRequest.isPending() || !m_preferences.iCloudSyncEnabled())
        return;
    QPointer<ICloudDriveSyncCoordinator> self(this);
    // The wait runs from the first notice and later ones do not extend it, so a steady stream of
    // files cannot put the look off for good.
    m_watcherRequest = m_clock.schedule(watcherDebounce, [self] {
        if (self)
            self->lookAtFolderChanges();
    });
}

// Most notices are the echo of this machine's own writes, which ask for no
// pass; the worker tells them by name from a file another machine delivered,
// which is taken at once, even while a pass runs (one more follows it).
QCoro::Task<> ICloudDriveSyncCoordinator::lookAtFolderChanges()
{
    if (!m_watchedRoot)
        co_return;
    QPointer<ICloudDriveSyncCoordinator> self(this);
    const quint64 generation = m_folderGeneration;
    // This copy keeps the worker alive across the wait, even if syncFolderChanged() replaces
    // m_worker meanwhile.
    const std::shared_ptr<ICloudDriveWorker> worker = m_worker;
    ++m_folderLooks;
    QFuture<bool> looking = worker->takeForeignChanges(*m_watchedRoot);
    const bool foreign = co_await looking;
    // The object may be gone after the wait, so this test has to come before the first use of a
    // member.
    if (!self)
        co_return;
    // Counted down before the tests below, so a look whose answer is dropped leaves no count
    // behind.
    --m_folderLooks;
    // An answer about a folder since replaced, or one that comes after stop(), asks for nothing.
    if (generation != m_folderGeneration || !m_monitoring)
        co_return;
    if (foreign)
        requestSync();
}

void ICloudDriveSyncCoordinator::requestSync()
{
    if (!m_preferences.iCloudSyncEnabled())
        return;
    // However many requests arrive during a pass, they leave one mark and lead to one more pass:
    // it starts after them and so covers them together.
    if (m_syncTaskHeld) {
        m_syncRequestedWhileRunning = true;
        return;
    }
    m_syncTaskHeld = true;
    m_syncCancel = ICloudDriveWorker::makeCancelFlag();
    QPointer<ICloudDriveSyncCoordinator> self(this);
    // The task carries its own copy of the flag, so it goes by the one it was made with when a
    // later request puts a new flag in m_syncCancel. The QPointer covers the time until the task
    // begins.
    m_clock.schedule(0, [self, cancel = m_syncCancel] {
        if (self)
            self->runSyncTask(cancel);
    }).detach();
}

// ---------------------------------------------------------------------------
// The sync task

QCoro::Task<> ICloudDriveSyncCoordinator::runSyncTask(CancelFlag cancel)
{
    QPointer<ICloudDriveSyncCoordinator> self(this);
    m_syncRequestedWhileRunning = false;
    report(ICloudSyncPhase::syncing());
    for (;;) {
        QCoro::Task<Expected<PassResult>> pass = runSyncPass(cancel);
        const Expected<PassResult> result = co_await std::move(pass);
        // Nothing of this object may be touched before this test: the coordinator can be destroyed
        // while the pass is awaited.
        if (!self)
            co_return;
        ++m_passesRun;
        const bool enabled = m_preferences.iCloudSyncEnabled();
        if (!result) {
            // A pass told to stop may end in an error of its own. That is the expected end, so it
            // shows as off and not as a failure.
            if (cancel->load() || !enabled) {
                report(ICloudSyncPhase::off());
            } else if (result.error().domain == ICloudDriveWorker::unavailableDomain()) {
                // exchange() stores the new text and returns the old, so the log gets a line only
                // when the text differs from the last one, while the phase below is reported each
                // time.
                if (std::exchange(m_lastUnavailable, result.error().message) != result.error().message)
                    qCWarning(lcDriveSync, "Folder sync unavailable: %s", qUtf8Printable(result.error().message));
                report(ICloudSyncPhase::unavailable(result.error().message));
            } else {
                reportFailure(result.error());
            }
            // An error ends the loop even if another pass was asked for; finishSyncTask() sees
            // that request and starts a new task for it.
            break;
        }
        // A pass can succeed although sync was stopped while it ran. Reporting its result would
        // overwrite the off that stop() has shown.
        if (!enabled || cancel->load()) {
            report(ICloudSyncPhase::off());
            break;
        }
        reportPassEnd(*result);
        if (m_syncRequestedWhileRunning && enabled) {
            // Cleared before the next pass and not after it, so that a request made during that
            // pass counts again.
            m_syncRequestedWhileRunning = false;
            report(ICloudSyncPhase::syncing());
            continue;
        }
        break;
    }
    finishSyncTask();
}

void ICloudDriveSyncCoordinator::reportPassEnd(const PassResult& result)
{
    // A pass every 5 s that found nothing to do is not worth a line.
    if (result.changed)
        qCInfo(lcDriveSync, "Folder sync pass finished; %lld records, waiting for downloads: %d", qlonglong(m_journal->entries().size()),
            int(result.waiting));
    // The pass itself succeeded here, but the folder could not be used. Its notes are joined to
    // the message, so a changed note also gets a new line in the log.
    if (result.unavailable) {
        const QString message = (QStringList { *result.unavailable } + result.notes).join(QLatin1Char(' '));
        if (std::exchange(m_lastUnavailable, message) != message)
            qCWarning(lcDriveSync, "Folder sync unavailable: %s", qUtf8Printable(message));
        report(ICloudSyncPhase::unavailable(message));
        return;
    }
    // Forgotten once a pass gets through, so that the same trouble is logged again if it returns.
    m_lastUnavailable.clear();
    QStringList notes;
    if (result.clipsAwaitingContent > 0)
        notes.append(awaitingContentMessage(result.clipsAwaitingContent));
    if (result.contentsOwed > 0)
        notes.append(contentsOwedMessage(result.contentsOwed));
    notes.append(result.notes);
    // Items kept from a newer version add a note but do not count against being settled: sync can
    // be complete with them.
    if (const qsizetype kept = m_journal->quarantinedCount(); kept > 0)
        notes.append(keptFromNewerVersionMessage(kept));
    // Not ready while a clip here lacks its content or the folder lacks one
    // of this machine's.
    const bool settled = !result.waiting && result.clipsAwaitingContent == 0 && result.contentsOwed == 0;
    // With nothing to wait for but two contents owed, the phase stays at syncing and its note
    // names the two.
    report(ICloudSyncPhase { settled ? ICloudSyncPhase::Case::synced : ICloudSyncPhase::Case::syncing, notes.join(QLatin1Char(' ')) });
}

void ICloudDriveSyncCoordinator::finishSyncTask()
{
    // Released before requestSync() is called, which would otherwise find the task held and merely
    // set the mark again.
    m_syncTaskHeld = false;
    // This also picks up after a cancelled pass: when the folder changes during one, start() can
    // only leave its mark, and the new task with a fresh flag begins here.
    if (m_syncRequestedWhileRunning && m_preferences.iCloudSyncEnabled()) {
        m_syncRequestedWhileRunning = false;
        requestSync();
    }
}

Expected<void> ICloudDriveSyncCoordinator::rememberImportedOperations(const QSet<QString>& processed)
{
    // The given names are added to those already known, and none is removed here; the set is
    // emptied when the folder changes.
    m_importedOperationFiles.unite(processed);
    SortedJson::Array names;
    names.reserve(m_importedOperationFiles.size());
    // A QSet has no fixed order, so the same names can be encoded in a different order another
    // time. decodeNames() reads them back into a set, where order does not matter.
    for (const QString& name : m_importedOperationFiles)
        names.push_back(SortedJson::string(name));
    const QByteArray encoded = VORLEN_TRY(SortedJson::array(std::move(names)).encode());
    // This changes the checkpoint in memory only: the caller has to save the context. If encoding
    // fails, the checkpoint keeps its former list although the set above has already grown.
    m_journal->checkpoint().setImportedDriveOperations(encoded);
    return {};
}

} // namespace vorlen
