/*
 * Plays back scripted answers in place of a real sync coordinator, logging each call before acting
 * on it. The factory builds one, copies the setup's sync flag, lets the test prepare it, then
 * gives ownership away.
 */
#include "support/store/RecordingSyncCoordinator.h"

namespace vorlen::test {

Expected<bool> RecordingSyncCoordinator::applyRemoteEntries(qint64 limit)
{
    calls.append(QStringLiteral("applyRemoteEntries"));
    lastApplyLimit = limit;
    if (applyResults.empty())
        return false;
    Expected<bool> result = applyResults.front();
    applyResults.pop_front();
    return result;
}

Expected<void> RecordingSyncCoordinator::captureLocalChanges()
{
    calls.append(QStringLiteral("captureLocalChanges"));
    // The hook runs before the failure check, so a capture that is about to fail still runs it.
    if (onCapture)
        onCapture();
    if (captureError)
        return std::unexpected(*captureError);
    return {};
}

QCoro::Task<> RecordingSyncCoordinator::start()
{
    calls.append(QStringLiteral("start"));
    co_return;
}

CloudSyncCoordinatorFactory recordingCoordinatorFactory(RecordingSyncCoordinator** created, std::optional<Error> error,
    std::function<void(RecordingSyncCoordinator&)> prepare)
{
    return [created, error, prepare](const CloudSyncCoordinatorSetup& setup)
               -> Expected<std::unique_ptr<ICloudDriveSyncCoordinating>> {
        if (error)
            return std::unexpected(*error);
        auto coordinator = std::make_unique<RecordingSyncCoordinator>();
        coordinator->syncEnabledAtSetup = setup.syncEnabled;
        if (prepare)
            prepare(*coordinator);
        // Set only on success: with an error the factory returns earlier and leaves *created as it
        // was.
        if (created)
            *created = coordinator.get();
        return std::unique_ptr<ICloudDriveSyncCoordinating>(std::move(coordinator));
    };
}

} // namespace vorlen::test
