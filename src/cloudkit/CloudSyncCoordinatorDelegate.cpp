// What the coordinator answers its engine, and the restore of portable files
// that the handling of fetched records runs.

#include "cloudkit/CloudSyncCoordinator.h"

#include "model/CloudSyncEntry.h"
#include "model/PayloadVault.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"

#include <QCoro/QCoroFuture>

namespace vorlen {

// Records are neither built nor taken in here yet: the engine sends no
// batch and what it reports changes nothing. The journal and the queue stay
// as the reconcile leaves them.
QCoro::Task<> CloudSyncCoordinator::handleEvent(CloudSyncEngineEvent, CloudSyncEngine&)
{
    co_return;
}

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> CloudSyncCoordinator::nextRecordZoneChangeBatch(CloudSyncEngineSendChangesContext,
    CloudSyncEngine&)
{
    co_return std::nullopt;
}

// Only the coordinator's own zone is ever read, whatever the engine would read.
QCoro::Task<CloudSyncEngineFetchChangesOptions> CloudSyncCoordinator::nextFetchChangesOptions(CloudSyncEngineFetchChangesContext,
    CloudSyncEngine&)
{
    co_return CloudSyncEngineFetchChangesOptions { CloudSyncEngineScope { QList<CloudRecordZoneID> { zoneID() } } };
}

QCoro::Task<Expected<void>> CloudSyncCoordinator::restorePortableFiles()
{
    const std::shared_ptr<CloudSyncCoordinator> self = shared_from_this();
    QList<CloudPortableFile> files;
    for (const std::shared_ptr<CloudSyncEntry>& entry : std::as_const(m_entries)) {
        if (entry->kind() != CloudRecordKind::clip())
            continue;
        const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(entry->wireData());
        if (!envelope)
            co_return std::unexpected(envelope.error());
        if (envelope->deleted)
            continue;
        const Expected<CloudClip> body = CloudClip::decode(envelope->body);
        if (!body)
            co_return std::unexpected(body.error());
        files.append(body->portableFiles);
    }
    for (const CloudPortableFile& file : std::as_const(files)) {
        // An archive still on its way is restored by a later pass.
        if (!m_vault->exists(file.archive.fileName))
            continue;
        QFuture<Expected<CloudAssetWorker::RestoreOutcome>> restoring = m_worker->restorePortableFile(file);
        const Expected<CloudAssetWorker::RestoreOutcome> restored = co_await restoring;
        if (!restored)
            co_return std::unexpected(restored.error());
    }
    co_return {};
}

} // namespace vorlen
