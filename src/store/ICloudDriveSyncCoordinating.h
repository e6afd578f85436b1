#pragma once

#include "platform/Error.h"
#include "store/ICloudSyncPhase.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vorlen {

class ClipItem;
class ModelContext;
class PayloadVault;
class UserPreferences;

// What the store needs of the drive sync coordinator: the object that keeps the
// sync journal and runs sync passes. The store creates it, owns it and calls it
// only from the main thread.
class ICloudDriveSyncCoordinating {
public:
    virtual ~ICloudDriveSyncCoordinating() = default;

    // Called on the main thread after a pass applied remote changes, with the ids
    // of the clips it created, changed or deleted (possibly none).
    virtual void setOnChange(std::function<void(const QSet<QUuid>&)> onChange) = 0;
    // Called on the main thread with each new phase.
    virtual void setOnPhase(std::function<void(const ICloudSyncPhase&)> onPhase) = 0;
    // Installed by the application state object: while it returns true the
    // periodic pass waits.
    virtual void setDefersPeriodicSync(std::function<bool()> defersPeriodicSync) = 0;

    // Applies up to `limit` journal entries that arrived from other machines but
    // are not yet in the local records; the result says whether more remain.
    virtual Expected<bool> applyRemoteEntries(qint64 limit) = 0;
    // Records every local clip, folder and tombstone whose content changed as a
    // pending journal entry. Does not save.
    virtual Expected<void> captureLocalChanges() = 0;
    // Returns at once; starts a pass, or marks that one more pass is to follow.
    // Does nothing while sync is switched off in the preferences.
    virtual void requestSync() = 0;
    // Resumes syncing when the preference allows it; safe to repeat.
    virtual QCoro::Task<> start() = 0;
    // Stops every pass and timer and reports the phase `off`.
    virtual void stop() = 0;
    // Whether the clip came from another machine without its content, which
    // has not arrived yet (as the last pass found).
    virtual bool isAwaitingContent(const QUuid& clipID) const
    {
        Q_UNUSED(clipID);
        return false;
    }
};

// What the coordinator is made over: the store's context, vault and preferences,
// whether sync is configured in this run and an optional root folder override.
struct CloudSyncCoordinatorSetup {
    ModelContext& context;
    PayloadVault& vault;
    UserPreferences& preferences;
    bool syncEnabled = false;
    std::optional<QString> rootFolder;
    // The store's own deletion of a clip row and its commit, so that a clip
    // removed by sync loses its payload files as a local deletion does: once
    // the removal has been saved. Without them sync removes the row alone and
    // saves the context itself.
    std::function<void(ClipItem&)> removeClip;
    std::function<Expected<void>()> commit;
};

// Makes the coordinator; a failure (a fetch or save of its records) leaves the
// store running without sync. A store given no factory has no sync at all.
//
// `upgradeRecords` is what the sync records of a file of an earlier layout
// need, run by the store right after it opened such a file for writing (the
// file recorded `fromSchemaVersion`), before anything reads them and before
// the rebuild that leaves nothing of the old rows in the file: whether or not
// a coordinator is made in that run, and over the recovery store too. It may
// leave changes in the context; the store saves them.
struct CloudSyncCoordinatorFactory {
    using Make = std::function<Expected<std::unique_ptr<ICloudDriveSyncCoordinating>>(const CloudSyncCoordinatorSetup&)>;
    using UpgradeRecords = std::function<Expected<void>(ModelContext& context, const QString& fromSchemaVersion)>;

    Make make;
    UpgradeRecords upgradeRecords;

    CloudSyncCoordinatorFactory() = default;
    template <class Maker>
        requires std::is_invocable_r_v<Expected<std::unique_ptr<ICloudDriveSyncCoordinating>>, Maker, const CloudSyncCoordinatorSetup&>
    CloudSyncCoordinatorFactory(Maker maker, UpgradeRecords upgrade = {})
        : make(std::move(maker))
        , upgradeRecords(std::move(upgrade))
    {
    }

    explicit operator bool() const { return bool(make); }
    Expected<std::unique_ptr<ICloudDriveSyncCoordinating>> operator()(const CloudSyncCoordinatorSetup& setup) const { return make(setup); }
};

} // namespace vorlen
