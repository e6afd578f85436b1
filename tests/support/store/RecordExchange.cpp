/*
 * Passes clips, folders and tombstones between stores through four shared tables that hold one
 * latest record per key. On the way out, a peer compares its database with what it last knew and
 * writes the differences under its machine name with a fresh revision. On the way in, it skips its
 * own records and revisions it has seen, writes the others into its context, and notes them as
 * known so that they are not sent back. runPass ties the two halves together, then saves and tells
 * the store.
 */
#include "support/store/RecordExchange.h"

#include "model/ClipItem.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "platform/persistence/ModelContext.h"

#include <QFile>
#include <QSaveFile>
#include <limits>
#include <utility>

namespace vorlen::test {

namespace {

// The four kinds share the one m_seen table, so the prefix keeps equal IDs apart: a folder "a" is
// tracked as "folder:a" and its tombstone as "folderDeletion:a".
QString clipKey(const QUuid& id) { return QStringLiteral("clip:") + id.toString(); }
QString folderKey(const QString& id) { return QStringLiteral("folder:") + id; }
QString fingerprintKey(const QString& value) { return QStringLiteral("fingerprintDeletion:") + value; }
QString folderDeletionKey(const QString& id) { return QStringLiteral("folderDeletion:") + id; }

// Publishes every local record whose content differs from what this machine
// knows, and a deleted revision for every known record that is gone here.
template <class Key, class Content>
void publish(RecordExchange& exchange, const QString& machine, QHash<Key, RecordExchange::Record<Content>>& records,
    QHash<Key, std::optional<Content>>& known, const QHash<Key, Content>& local,
    const std::function<Content(const Key&)>& published = {})
{
    for (auto it = local.cbegin(); it != local.cend(); ++it) {
        // A known entry without content marks a deletion and never counts as equal, so a record
        // that comes back is published again.
        const auto knownContent = known.constFind(it.key());
        if (knownContent != known.constEnd() && *knownContent && **knownContent == it.value())
            continue;
        // What is sent may carry more than what is remembered: known keeps the plain local value,
        // because that is what the next comparison sees.
        records[it.key()] = { published ? published(it.key()) : it.value(), exchange.nextRevision(), machine };
        known[it.key()] = it.value();
    }
    // The entry is emptied, not erased, so a deletion goes out once. With A and B known and only A
    // local, B gets an empty record; on the next call B has no value and is skipped.
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (!it.value() || local.contains(it.key()))
            continue;
        records[it.key()] = { std::nullopt, exchange.nextRevision(), machine };
        it.value().reset();
    }
}

} // namespace

CloudSyncCoordinatorFactory RecordExchange::factory(const QString& machine, Peer** created)
{
    // The factory keeps the exchange and `created` by address, so both must still exist when a
    // store calls it.
    return [this, machine, created](const CloudSyncCoordinatorSetup& setup)
               -> Expected<std::unique_ptr<ICloudDriveSyncCoordinating>> {
        auto peer = std::make_unique<Peer>(*this, machine, setup.context, setup.vault);
        if (created)
            *created = peer.get();
        return std::unique_ptr<ICloudDriveSyncCoordinating>(std::move(peer));
    };
}

RecordExchange::Peer::Peer(RecordExchange& exchange, QString machine, ModelContext& context, PayloadVault& vault)
    : m_exchange(exchange)
    , m_machine(std::move(machine))
    , m_context(context)
    , m_vault(vault)
{
}

QCoro::Task<> RecordExchange::Peer::start()
{
    // Nothing runs in the background; records from other peers arrive when applyRemoteEntries or
    // runPass is called.
    co_return;
}

Expected<void> RecordExchange::Peer::captureLocalChanges()
{
    QHash<QUuid, ClipItemSnapshot> localClips;
    QHash<QUuid, std::shared_ptr<ClipItem>> clipsByID;
    for (const auto& clip : VORLEN_TRY(m_context.fetch<ClipItem>())) {
        // A clip skipped here looks absent to publish: it is not sent, and if it was known before,
        // it goes out as deleted.
        if (clip->isFromUniversalClipboard())
            continue;
        localClips.insert(clip->id(), clip->snapshotFields());
        clipsByID.insert(clip->id(), clip);
    }
    // The sealed payload files ride along with every published clip.
    std::function<ClipItemSnapshot(const QUuid&)> withPayloads = [&](const QUuid& id) {
        // The payload bytes go into a copy, so localClips stays free of them. A file whose sealed
        // bytes can't be read is left out, and the clip is still published.
        ClipItemSnapshot snapshot = localClips.value(id);
        for (const ClipRepresentation& representation : clipsByID.value(id)->representations()) {
            if (Expected<QByteArray> sealed = m_vault.sealedBytes(representation.payload.fileName))
                snapshot.encryptedPayloadsByFileName.insert(representation.payload.fileName, std::move(*sealed));
        }
        return snapshot;
    };
    publish(m_exchange, m_machine, m_exchange.clips, m_knownClips, localClips, withPayloads);

    QHash<QString, FolderContent> localFolders;
    // The date is part of the comparison, so a folder with nothing but a newer updatedAt is
    // published again.
    for (const auto& record : VORLEN_TRY(m_context.fetch<SyncedCategoryItem>()))
        localFolders.insert(record->id(), { record->category(), record->sortOrder(), record->sortKey(), record->updatedAt() });
    publish(m_exchange, m_machine, m_exchange.folders, m_knownFolders, localFolders);

    QHash<QString, Date> localFingerprints;
    // Rows with the same fingerprint collapse to the latest date: dates 10 and 30 first store 10,
    // compared with itself, then 30.
    for (const auto& row : VORLEN_TRY(m_context.fetch<DeletedClipFingerprint>()))
        localFingerprints.insert(row->fingerprintValue(), std::max(row->deletedAt(), localFingerprints.value(row->fingerprintValue(), row->deletedAt())));
    publish(m_exchange, m_machine, m_exchange.fingerprintDeletions, m_knownFingerprintDeletions, localFingerprints);

    QHash<QString, Date> localFolderDeletions;
    for (const auto& row : VORLEN_TRY(m_context.fetch<DeletedCategoryItem>()))
        localFolderDeletions.insert(row->id(), std::max(row->deletedAt(), localFolderDeletions.value(row->id(), row->deletedAt())));
    publish(m_exchange, m_machine, m_exchange.folderDeletions, m_knownFolderDeletions, localFolderDeletions);
    return {};
}

Expected<bool> RecordExchange::Peer::applyRemoteEntries(qint64)
{
    // The limit is ignored and everything unseen is applied. Only clips report IDs; folders and
    // tombstones change without being listed.
    m_pendingChanges.unite(applyClips());
    applyFolders();
    applyTombstones();
    return false;
}

QSet<QUuid> RecordExchange::Peer::applyClips()
{
    QSet<QUuid> changed;
    for (auto it = m_exchange.clips.cbegin(); it != m_exchange.clips.cend(); ++it) {
        const QString key = clipKey(it.key());
        // Revisions start at 1 and an unseen key reads as 0, so a first record passes. After
        // revision 5 is applied, the record is skipped until another machine publishes a higher
        // one.
        if (it->author == m_machine || m_seen.value(key) >= it->revision)
            continue;
        m_seen[key] = it->revision;
        changed.insert(it.key());
        // A clip is replaced whole: local copies go first, for a deletion as well as for new
        // content.
        auto existing = m_context.fetch<ClipItem>({ [&](const ClipItem& clip) { return clip.id() == it.key(); } });
        if (existing) {
            for (const auto& clip : *existing)
                m_context.remove(*clip);
        }
        if (!it->content) {
            // Noting the deletion as known keeps publish from announcing it again under this
            // machine's name.
            m_knownClips[it.key()].reset();
            continue;
        }
        const ClipItemSnapshot& snapshot = *it->content;
        // The sealed files are restored before the item that refers to them is inserted.
        for (auto payload = snapshot.encryptedPayloadsByFileName.cbegin();
             payload != snapshot.encryptedPayloadsByFileName.cend(); ++payload) {
            (void)m_vault.restoreSealed(payload.key(), payload.value());
        }
        m_context.insert(ClipItem::initFromSnapshot(snapshot));
        // captureLocalChanges compares snapshots without payload bytes. Keeping the bytes here
        // would make the clip look changed and send it back.
        ClipItemSnapshot fields = snapshot;
        fields.encryptedPayloadsByFileName.clear();
        m_knownClips[it.key()] = fields;
    }
    return changed;
}

void RecordExchange::Peer::applyFolders()
{
    for (auto it = m_exchange.folders.cbegin(); it != m_exchange.folders.cend(); ++it) {
        const QString key = folderKey(it.key());
        if (it->author == m_machine || m_seen.value(key) >= it->revision)
            continue;
        m_seen[key] = it->revision;
        auto existing = m_context.fetch<SyncedCategoryItem>({ [&](const SyncedCategoryItem& r) { return r.id() == it.key(); } });
        if (!it->content) {
            if (existing) {
                for (const auto& record : *existing)
                    m_context.remove(*record);
            }
            m_knownFolders[it.key()].reset();
            continue;
        }
        const FolderContent& content = *it->content;
        // Unlike a clip, an existing folder record is updated in place.
        if (existing && !existing->isEmpty()) {
            const auto& record = existing->first();
            record->apply(content.category, content.sortOrder, content.sortKey, content.updatedAt);
            // The record must end up with the published date, or the next comparison would find a
            // difference and publish the folder back.
            record->setUpdatedAt(content.updatedAt);
        } else {
            m_context.insert(SyncedCategoryItem::initFromCategory(content.category, content.sortOrder, content.sortKey,
                content.updatedAt));
        }
        m_knownFolders[it.key()] = content;
    }
}

void RecordExchange::Peer::applyTombstones()
{
    for (auto it = m_exchange.fingerprintDeletions.cbegin(); it != m_exchange.fingerprintDeletions.cend(); ++it) {
        const QString key = fingerprintKey(it.key());
        if (it->author == m_machine || m_seen.value(key) >= it->revision)
            continue;
        m_seen[key] = it->revision;
        auto rows = m_context.fetch<DeletedClipFingerprint>(
            { [&](const DeletedClipFingerprint& row) { return row.fingerprintValue() == it.key(); } });
        // No content here means that the tombstone itself was withdrawn, so its rows are removed.
        if (!it->content) {
            for (const auto& row : rows.value_or(QList<std::shared_ptr<DeletedClipFingerprint>> {}))
                m_context.remove(*row);
        } else if (rows && !rows->isEmpty()) {
            rows->first()->touch(*it->content);
        } else {
            m_context.insert(DeletedClipFingerprint::make(it.key(), *it->content));
        }
        // Copies the date or its absence, which covers all three branches above.
        m_knownFingerprintDeletions[it.key()] = it->content;
    }
    for (auto it = m_exchange.folderDeletions.cbegin(); it != m_exchange.folderDeletions.cend(); ++it) {
        const QString key = folderDeletionKey(it.key());
        if (it->author == m_machine || m_seen.value(key) >= it->revision)
            continue;
        m_seen[key] = it->revision;
        auto rows = m_context.fetch<DeletedCategoryItem>({ [&](const DeletedCategoryItem& row) { return row.id() == it.key(); } });
        if (!it->content) {
            for (const auto& row : rows.value_or(QList<std::shared_ptr<DeletedCategoryItem>> {}))
                m_context.remove(*row);
        } else if (rows && !rows->isEmpty()) {
            rows->first()->touch(*it->content);
        } else {
            m_context.insert(DeletedCategoryItem::make(it.key(), *it->content));
        }
        m_knownFolderDeletions[it.key()] = it->content;
    }
}

// Local changes go out first so that unpublished edits survive. If another machine's revision 4 of
// a clip is waiting and the clip was also edited here, this machine overwrites it with revision 5
// and then skips it as its own; applying first would replace the local edit.
void RecordExchange::Peer::runPass()
{
    (void)captureLocalChanges();
    // Drops IDs left by calls made outside a pass.
    m_pendingChanges.clear();
    (void)applyRemoteEntries(std::numeric_limits<qint64>::max());
    (void)m_context.save();
    // The set is emptied before the handler runs, so a nested call starts clean. The handler comes
    // after the save and is called even when no clip changed.
    const QSet<QUuid> changed = std::exchange(m_pendingChanges, {});
    if (m_onChange)
        m_onChange(changed);
}

} // namespace vorlen::test
