#pragma once

#include "store/ICloudDriveSyncCoordinating.h"

#include <QStringList>
#include <deque>

namespace vorlen::test {

// A coordinator that records what the store asks of it, in one ordered log,
// and fails on request. It keeps no journal of its own.
class RecordingSyncCoordinator final : public ICloudDriveSyncCoordinating {
public:
    // The log: "applyRemoteEntries", "captureLocalChanges", "requestSync",
    // "start", "stop", in call order.
    QStringList calls;
    int count(const QString& call) const { return int(calls.count(call)); }

    // Results handed out by applyRemoteEntries, front first; when empty it
    // reports that nothing remains.
    std::deque<Expected<bool>> applyResults;
    // When set, captureLocalChanges fails with it (until cleared).
    std::optional<Error> captureError;
    // Runs inside captureLocalChanges, e.g. to look at the context before the save.
    std::function<void()> onCapture;

    std::function<void(const QSet<QUuid>&)> onChange;
    std::function<void(const ICloudSyncPhase&)> onPhase;
    std::function<bool()> defersPeriodicSync;

    void setOnChange(std::function<void(const QSet<QUuid>&)> handler) override { onChange = std::move(handler); }
    void setOnPhase(std::function<void(const ICloudSyncPhase&)> handler) override { onPhase = std::move(handler); }
    void setDefersPeriodicSync(std::function<bool()> handler) override { defersPeriodicSync = std::move(handler); }

    Expected<bool> applyRemoteEntries(qint64 limit) override;
    Expected<void> captureLocalChanges() override;
    void requestSync() override { calls.append(QStringLiteral("requestSync")); }
    QCoro::Task<> start() override;
    void stop() override { calls.append(QStringLiteral("stop")); }

    // The setup the factory was called with.
    bool syncEnabledAtSetup = false;
    qint64 lastApplyLimit = 0;
};

// A factory for a store under test: hands the store a recording coordinator
// and keeps a pointer to it in *created (the store owns it). With `error` set,
// the factory fails instead. `prepare` runs on the new coordinator before the
// store sees it (to queue results for the launch).
CloudSyncCoordinatorFactory recordingCoordinatorFactory(RecordingSyncCoordinator** created,
    std::optional<Error> error = std::nullopt, std::function<void(RecordingSyncCoordinator&)> prepare = {});

} // namespace vorlen::test
