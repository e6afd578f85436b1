// What the coordinator hands its engine to send: the next batch of records
// built from the pending journal, and the portable archives of the files
// clips name, prepared before their clip's record is built.
//
// Every wait (an archive, a chunk staged) lets the rest of the program run,
// so whether sync may still go on is asked again after each one. A chunk's
// staged file lives only as long as the send of its batch: it is removed when
// the engine reports the batch sent (whatever became of each record), when
// the send ends, and when the builder gives up on the batch.

#include "cloudkit/CloudSyncCoordinator.h"

#include "cloudkit/CloudRecordKeys.h"
#include "cloudkit/CloudRecordLayout.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/PayloadVaultError.h"
#include "model/UserPreferences.h"
#include "platform/Log.h"
#include "sync/CloudChunk.h"
#include "sync/CloudRecordName.h"

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace vorlen {

namespace {

// At most this many pending changes go into one batch: at most this many
// chunks of 8 MiB are staged for it.
constexpr qsizetype batchChangeLimit = 12;

// A missing vault file means content that has not reached this machine yet.
Error batchFailureShown(const Error& error)
{
    if (error.is(PayloadVaultError::domain(), QStringLiteral("payloadMissing")))
        return CloudSyncError::missingAsset();
    return error;
}

} // namespace

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> CloudSyncCoordinator::nextRecordZoneChangeBatch(
    CloudSyncEngineSendChangesContext context, CloudSyncEngine& syncEngine)
{
    const std::shared_ptr<CloudSyncCoordinator> self = shared_from_this();
    if (!canSync())
        co_return std::nullopt;
    QList<CloudPendingRecordZoneChange> considered;
    qsizetype scoped = 0;
    for (const CloudPendingRecordZoneChange& change : syncEngine.state().pendingRecordZoneChanges()) {
        if (!context.options.scope.contains(change))
            continue;
        ++scoped;
        if (considered.size() < batchChangeLimit)
            considered.append(change);
    }
    qCInfo(lcCloudSync, "The record engine requested a record batch with %lld scoped engine changes", qlonglong(scoped));
    if (considered.isEmpty())
        co_return std::nullopt;

    CloudRecordZoneChangeBatch batch;
    QStringList stagedHere;
    std::optional<Error> firstFailure;
    bool gaveUp = false;
    for (const CloudPendingRecordZoneChange& change : std::as_const(considered)) {
        if (!canSync()) {
            gaveUp = true;
            break;
        }
        const QString& name = change.recordID.recordName;
        // Deletions travel inside envelopes: a queued record deletion is never sent.
        if (change.kind != CloudPendingRecordZoneChange::Kind::saveRecord || change.recordID.zoneID != zoneID())
            continue;
        const std::shared_ptr<CloudSyncEntry> entry = m_entries.value(name);
        if (!entry)
            continue;

        QCoro::Task<Expected<std::optional<CloudRecord>>> making = makeOutgoingRecord(entry, change.recordID);
        Expected<std::optional<CloudRecord>> record = co_await std::move(making);
        if (record && *record && (*record)->value(CloudRecordLayout::contentField()))
            stagedHere.append(name);
        if (!record) {
            // One change that cannot be built never holds up the others.
            m_blockedNames.insert(name);
            syncEngine.state().removePendingRecordZoneChanges({ change });
            if (!firstFailure)
                firstFailure = batchFailureShown(record.error());
            continue;
        }
        if (!*record || !canSync()) {
            gaveUp = true;
            break;
        }
        batch.recordsToSave.append(std::move(**record));
    }
    if (gaveUp) {
        // The gate closed meanwhile (sync switched off, suspended, another
        // account): nothing is sent or reported, and no staged chunk stays.
        QCoro::Task<> removed = removeStagedFiles(stagedHere);
        co_await std::move(removed);
        co_return std::nullopt;
    }
    for (const QString& name : std::as_const(stagedHere))
        m_stagedForSend.insert(name);
    if (firstFailure)
        reportFailure(*firstFailure);
    if (batch.recordsToSave.isEmpty())
        co_return std::nullopt;
    co_return batch;
}

// The record of one pending change, for an asset with its chunk staged;
// none when sync may no longer go on once the clip's files were prepared.
QCoro::Task<Expected<std::optional<CloudRecord>>> CloudSyncCoordinator::makeOutgoingRecord(std::shared_ptr<CloudSyncEntry> entry,
    CloudRecordID recordID)
{
    if (entry->kind() == CloudRecordKind::clip()) {
        QCoro::Task<Expected<void>> preparing = preparePortableFiles(entry);
        const Expected<void> prepared = co_await std::move(preparing);
        if (!prepared)
            co_return std::unexpected(prepared.error());
        if (!canSync())
            co_return std::nullopt;
    }
    Expected<CloudRecord> record = CloudRecordLayout::makeRecord(recordID, entry->kind(), entry->wireData(), entry->systemFields(), *m_keys);
    if (!record)
        co_return std::unexpected(record.error());
    if (entry->kind() == CloudRecordKind::asset()) {
        const Expected<CloudChunk> chunk = CloudChunk::decode(entry->wireData());
        if (!chunk)
            co_return std::unexpected(chunk.error());
        QFuture<Expected<CloudAssetWorker::StagedChunk>> staging = m_worker->stageChunk(*chunk);
        const Expected<CloudAssetWorker::StagedChunk> staged = co_await staging;
        if (!staged)
            co_return std::unexpected(staged.error());
        record->setValue(CloudRecordLayout::contentField(), CloudAsset { staged->filePath });
        CloudRecordLayout::setSha256(*record, staged->sha256, *m_keys);
    }
    std::optional<CloudRecord> made = std::move(*record);
    co_return made;
}

QCoro::Task<> CloudSyncCoordinator::removeStagedFiles(QStringList names)
{
    const std::shared_ptr<CloudSyncCoordinator> self = shared_from_this();
    for (const QString& name : std::as_const(names)) {
        m_stagedForSend.remove(name);
        QFuture<void> removed = m_worker->removeStagedFile(name);
        co_await removed;
    }
}

QCoro::Task<Expected<void>> CloudSyncCoordinator::preparePortableFiles(std::shared_ptr<CloudSyncEntry> entry)
{
    const std::shared_ptr<CloudSyncCoordinator> self = shared_from_this();
    const QByteArray kept = entry->wireData();
    Expected<CloudEnvelope> envelope = CloudEnvelope::decode(kept);
    if (!envelope)
        co_return std::unexpected(envelope.error());
    if (envelope->deleted)
        co_return {};
    Expected<CloudClip> clip = CloudClip::decode(envelope->body);
    if (!clip)
        co_return std::unexpected(clip.error());

    const QList<ClipRepresentation> representations = clip->representations;
    for (const ClipRepresentation& representation : representations) {
        if (representation.role != ClipRepresentationRole::fileURL)
            continue;
        const bool archived = std::any_of(clip->portableFiles.cbegin(), clip->portableFiles.cend(),
            [&](const CloudPortableFile& file) { return file.urlPayload == representation.payload; });
        if (archived)
            continue;
        // What the user lets the clipboard hold, and what a payload can be
        // cut into chunks up to: a larger file stays where it is.
        const qint64 limit = std::min(m_preferences.maxCapturedPayloadBytes(), cloudChunkablePayloadLimit);
        QFuture<Expected<std::optional<CloudPortableFile>>> archiving = m_worker->archivePortableFile(representation.payload, limit);
        const Expected<std::optional<CloudPortableFile>> file = co_await archiving;
        if (!file)
            co_return std::unexpected(file.error());
        // The entry moved on while the archive was made: its new body is
        // prepared when it is sent.
        if (entry->wireData() != kept)
            co_return {};
        if (!*file) {
            qCInfo(lcCloudSync, "A copied file over %lld bytes travels as a reference only", qlonglong(limit));
            continue;
        }
        clip->portableFiles.append(**file);
        const ClipPayloadRef& archive = (*file)->archive;
        const qint64 chunks = cloudChunkCount(archive.byteCount).value_or(0);
        for (qint64 index = 0; index < chunks; ++index) {
            const QString name = m_keys->assetName(archive, index);
            if (m_entries.contains(name))
                continue;
            const Expected<QByteArray> wire = encodeSortedJSONChunk(CloudChunk { archive, index });
            if (!wire)
                co_return std::unexpected(wire.error());
            insertEntry(name, CloudRecordKind::asset(), *wire);
        }
    }

    const Expected<QByteArray> body = encodeSortedJSONClip(*clip);
    if (!body)
        co_return std::unexpected(body.error());
    if (*body == envelope->body)
        co_return {};
    const Expected<CloudRevision> revision = nextRevision(0);
    if (!revision)
        co_return std::unexpected(revision.error());
    envelope->body = *body;
    envelope->revision = *revision;
    const Expected<QByteArray> wire = encodeSortedJSON(*envelope);
    if (!wire)
        co_return std::unexpected(wire.error());
    entry->setWireData(*wire);
    if (const Expected<void> saved = saveContext(); !saved)
        co_return std::unexpected(saved.error());
    reconcileEngineQueue();
    co_return {};
}

} // namespace vorlen
