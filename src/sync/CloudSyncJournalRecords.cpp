#include "sync/CloudSyncJournal.h"

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "platform/Log.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournalBodies.h"
#include "sync/CloudWireValues.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorlen {

using namespace journalbodies;

// ---------------------------------------------------------------------------
// Names and icons

QString CloudSyncJournal::clipRecordName(const QUuid& clipID)
{
    return knownClip(clipID).name;
}

QString CloudSyncJournal::recordName(const QString& kind, const QString& id)
{
    const QString key = kind + QChar(u'\0') + id;
    auto found = m_otherRecordNames.constFind(key);
    if (found == m_otherRecordNames.cend())
        found = m_otherRecordNames.insert(key, prefixedSha256Name(kind, id));
    return *found;
}

Expected<ClipPayloadRef> CloudSyncJournal::sourceIconPayload(const QUuid& clipID, const QByteArray& pngData)
{
    return iconPayload(knownClip(clipID), pngData);
}

ClipPayloadRef CloudSyncJournal::iconReference(const QByteArray& pngData)
{
    // Clips of one application carry the same icon in bytes of their own:
    // the digest is taken once per distinct icon.
    auto named = m_iconNames.constFind(pngData);
    if (named == m_iconNames.cend())
        named = m_iconNames.insert(pngData, QStringLiteral("source-") + sha256Hex(pngData) + QStringLiteral(".png"));
    return ClipPayloadRef { *named, pngData.size() };
}

Expected<ClipPayloadRef> CloudSyncJournal::iconPayload(KnownClip& known, const QByteArray& pngData)
{
    if (known.icon && sameBytes(known.icon->data, pngData))
        return known.icon->ref;
    const ClipPayloadRef ref = iconReference(pngData);
    if (!m_vault.exists(ref.fileName))
        VORLEN_TRY(m_vault.writePayload(pngData, ref.fileName, ref.byteCount));
    known.icon = SourceIconRef { pngData, ref };
    return ref;
}

// ---------------------------------------------------------------------------
// The records behind compact entries

QString CloudSyncJournal::nameOf(const PersistentModel& record)
{
    if (const auto* clip = dynamic_cast<const ClipItem*>(&record)) {
        if (const auto known = m_knownClips.constFind(clip->id()); known != m_knownClips.cend())
            return known->name;
        return prefixedSha256Name(CloudRecordKind::clip(), uuidString(clip->id()));
    }
    if (const auto* folder = dynamic_cast<const SyncedCategoryItem*>(&record))
        return recordName(CloudRecordKind::folder(), folderIdOf(*folder));
    if (const auto* tombstone = dynamic_cast<const DeletedClipFingerprint*>(&record))
        return recordName(CloudRecordKind::fingerprintDeletion(), fingerprintDeletionIdOf(*tombstone));
    if (const auto* folderTombstone = dynamic_cast<const DeletedCategoryItem*>(&record))
        return recordName(CloudRecordKind::folderDeletion(), folderDeletionIdOf(*folderTombstone));
    return {};
}

// The body a capture makes of the record when the record alone gives it.
Expected<QByteArray> CloudSyncJournal::bodyOf(const PersistentModel& record)
{
    if (const auto* clip = dynamic_cast<const ClipItem*>(&record)) {
        std::optional<ClipPayloadRef> icon;
        if (const std::optional<QByteArray> iconData = clip->sourceIconData())
            icon = iconReference(*iconData);
        return encodeSortedJSONValue(CloudClip::initFromClipItem(*clip, std::move(icon)));
    }
    if (const auto* folder = dynamic_cast<const SyncedCategoryItem*>(&record))
        return encodeSortedJSONValue(folderBodyOf(*folder).first);
    if (const auto* tombstone = dynamic_cast<const DeletedClipFingerprint*>(&record))
        return encodeSortedJSONValue(fingerprintDeletionBodyOf(*tombstone).first);
    if (const auto* folderTombstone = dynamic_cast<const DeletedCategoryItem*>(&record))
        return encodeSortedJSONValue(folderDeletionBodyOf(*folderTombstone).first);
    return std::unexpected(CloudSyncError::invalidRecord());
}

// A deletion's body: it names the record and holds nothing else, which is
// all a machine needs to find what goes.
Expected<QByteArray> CloudSyncJournal::bodyNamingOnly(const QString& kind, const QString& recordID)
{
    if (kind == CloudRecordKind::clip()) {
        CloudClip clip;
        clip.id = QUuid(recordID);
        return encodeSortedJSONValue(clip);
    }
    if (kind == CloudRecordKind::folder()) {
        CloudFolder folder;
        folder.category.id = recordID;
        return encodeSortedJSONValue(folder);
    }
    if (kind == CloudRecordKind::fingerprintDeletion() || kind == CloudRecordKind::folderDeletion())
        return encodeSortedJSONValue(CloudLegacyDeletion { recordID, Date {} });
    return std::unexpected(CloudSyncError::invalidRecord());
}

std::optional<QString> CloudSyncJournal::identityOf(const QString& kind, const QByteArray& body)
{
    // Read from the JSON alone: a body of another version names its record
    // the same way, whatever else it holds.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QJsonValue id;
    if (kind == CloudRecordKind::clip())
        id = object.value(QStringLiteral("id"));
    else if (kind == CloudRecordKind::folder())
        id = object.value(QStringLiteral("category")).toObject().value(QStringLiteral("id"));
    else if (kind == CloudRecordKind::fingerprintDeletion() || kind == CloudRecordKind::folderDeletion())
        id = object.value(QStringLiteral("value"));
    if (!id.isString())
        return std::nullopt;
    return id.toString();
}

Expected<QByteArray> CloudSyncJournal::deletionNaming(const QString& kind, const std::optional<QString>& recordID, qint64 version,
    const CloudRevision& revision)
{
    // A body that names nothing this version can read goes as an empty
    // object: what it held stays here, and the other machines pass it over.
    QByteArray body("{}");
    if (recordID) {
        if (Expected<QByteArray> naming = bodyNamingOnly(kind, *recordID))
            body = *naming;
    }
    return encodeSortedJSON(CloudEnvelope { version, revision, true, body });
}

void CloudSyncJournal::noteLive(const QString& name, const std::shared_ptr<const PersistentModel>& record)
{
    LiveRecords& live = m_liveRecords[name];
    live.removeIf([](const std::weak_ptr<const PersistentModel>& held) { return held.expired(); });
    for (const std::weak_ptr<const PersistentModel>& held : std::as_const(live)) {
        if (held.lock() == record)
            return;
    }
    live.append(record);
}

// Where a compact entry's record is found when no capture looked at it yet
// (sync off, or a wire form read before the first capture).
void CloudSyncJournal::indexLiveRecords()
{
    m_liveRecordsIndexed = true;
    const auto index = [this](const auto& records) {
        if (!records)
            return;
        for (const auto& record : *records) {
            if (!record->isDeleted())
                noteLive(nameOf(*record), record);
        }
    };
    index(m_context.fetch<ClipItem>());
    index(m_context.fetch<SyncedCategoryItem>());
    index(m_context.fetch<DeletedClipFingerprint>());
    index(m_context.fetch<DeletedCategoryItem>());
}

QByteArray CloudSyncJournal::buildWire(const CloudSyncEntry& entry)
{
    if (!entry.isCompact())
        return {};
    const CloudSyncEntry::Compact& compact = *entry.compact();
    const auto fromLiveRecords = [&]() -> QByteArray {
        const auto found = m_liveRecords.constFind(entry.name());
        if (found == m_liveRecords.cend())
            return {};
        for (const std::weak_ptr<const PersistentModel>& held : *found) {
            const std::shared_ptr<const PersistentModel> record = held.lock();
            if (!record || record->isDeleted())
                continue;
            // Of two records under one name, the one whose body was journaled.
            const Expected<QByteArray> body = bodyOf(*record);
            if (!body || bodyDigest(*body) != compact.bodyDigest)
                continue;
            const CloudEnvelope envelope { CloudEnvelope::currentVersion, { compact.revisionCounter, compact.revisionWriter }, false, *body };
            return encodeSortedJSON(envelope).value_or(QByteArray());
        }
        return {};
    };
    QByteArray wire = fromLiveRecords();
    if (wire.isEmpty() && !m_liveRecordsIndexed) {
        indexLiveRecords();
        wire = fromLiveRecords();
    }
    return wire;
}

// ---------------------------------------------------------------------------
// A launch over a journal in step

// The records as the last capture left them: each gets its name, its entry
// and its stamp, and nothing is built or compared.
Expected<void> CloudSyncJournal::learnRecordsInStep()
{
    beginWalk();
    m_liveRecordsIndexed = true;
    const QList<std::shared_ptr<ClipItem>> clips = VORLEN_TRY(m_context.fetch<ClipItem>());
    for (const std::shared_ptr<ClipItem>& clip : clips) {
        if (clip->isFromUniversalClipboard())
            continue;
        KnownClip& known = knownClip(clip->id());
        known.seenInCapture = m_capture;
        known.records.insert(clip.get());
        learnInStep(known, clip);
    }
    m_knownClips.removeIf([&](const auto& known) { return known.value().seenInCapture != m_capture; });

    const auto learn = [this](const QString& kind, auto& knownRecords, const auto& records, auto idOf) {
        for (const auto& record : records) {
            const QString id = idOf(*record);
            auto found = knownRecords.find(id);
            if (found == knownRecords.end()) {
                found = knownRecords.insert(id, {});
                found->name = recordName(kind, id);
            }
            found->seenInCapture = m_capture;
            found->records.insert(record.get());
            learnInStep(*found, record);
        }
        knownRecords.removeIf([&](const auto& known) { return known.value().seenInCapture != m_capture; });
    };
    learn(CloudRecordKind::folder(), m_knownFolders, VORLEN_TRY(m_context.fetch<SyncedCategoryItem>()), folderIdOf);
    learn(CloudRecordKind::fingerprintDeletion(), m_knownFingerprintDeletions,
        VORLEN_TRY(m_context.fetch<DeletedClipFingerprint>()), fingerprintDeletionIdOf);
    learn(CloudRecordKind::folderDeletion(), m_knownFolderDeletions, VORLEN_TRY(m_context.fetch<DeletedCategoryItem>()),
        folderDeletionIdOf);
    // A compact entry whose record is not here lost it where the journal
    // could not see (an older version): that much is told without reading
    // anything, and it goes out as a deletion.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        CloudSyncEntry& entry = **it;
        if (entry.isCompact() && entry.applied() && !m_liveEntries.contains(&entry))
            VORLEN_TRY(markVanished(it.key(), entry));
    }
    return {};
}

template <class Body>
void CloudSyncJournal::learnInStep(KnownRecord<Body>& known, const std::shared_ptr<const PersistentModel>& record)
{
    noteLive(known.name, record);
    const std::shared_ptr<CloudSyncEntry> entry = currentEntry(known);
    if (entry)
        m_liveEntries.insert(entry.get());
    known.journaled = entry ? journaledState(*entry) : QByteArray();
    known.capturedStamp = known.journaled.isEmpty() ? 0 : record->changeStamp();
}

const ClipItem* CloudSyncJournal::liveClip(const QUuid& clipID) const
{
    const auto known = m_knownClips.constFind(clipID);
    if (known == m_knownClips.cend() || known->records.isEmpty())
        return nullptr;
    return dynamic_cast<const ClipItem*>(*known->records.cbegin());
}

} // namespace vorlen
