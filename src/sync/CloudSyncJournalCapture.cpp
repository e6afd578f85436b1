#include "sync/CloudSyncJournal.h"

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/SyncedCategoryItem.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Uuid.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournalBodies.h"
#include "sync/CloudWireValues.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

namespace vorlen {

using namespace journalbodies;

Expected<void> CloudSyncJournal::captureLocalChanges()
{
    if (m_applyingRemote)
        return {};
    if (m_clock && m_clock->now().secondsSinceReferenceDate >= m_nextExpiry)
        expireDeletions();
    // A capture that failed half-way leaves the rest to a walk of everything.
    const bool everything = std::exchange(m_capturesEverything, true);
    if (everything) {
        m_touched.clear();
        if (std::exchange(m_inStepAtLoad, false))
            VORLEN_TRY(learnRecordsInStep());
        else
            VORLEN_TRY(captureEverything());
    } else {
        VORLEN_TRY(captureTouched());
    }
    m_capturesEverything = false;
    // A clip that could not be journaled waits for the next capture: until
    // then the journal is not in step with it.
    m_checkpoint->setJournalInStep(m_touched.isEmpty());
    return {};
}

void CloudSyncJournal::beginWalk()
{
    ++m_capture;
    m_liveEntries.clear();
    m_liveRecords.clear();
    const auto forgetLive = [](auto& knownRecords) {
        for (auto& known : knownRecords)
            known.records.clear();
    };
    forgetLive(m_knownClips);
    forgetLive(m_knownFolders);
    forgetLive(m_knownFingerprintDeletions);
    forgetLive(m_knownFolderDeletions);
}

Expected<void> CloudSyncJournal::captureEverything()
{
    // The walk finds every live record anew.
    beginWalk();
    m_liveRecordsIndexed = false;

    const QList<std::shared_ptr<ClipItem>> clips = VORLEN_TRY(m_context.fetch<ClipItem>());
    m_liveEntries.reserve(m_entries.size());
    for (const std::shared_ptr<ClipItem>& clip : clips) {
        // Copies that came from another machine through the cross-device
        // clipboard are that machine's to sync.
        if (clip->isFromUniversalClipboard())
            continue;
        KnownClip& known = knownClip(clip->id());
        known.seenInCapture = m_capture;
        seeClip(clip, known);
        if (known.entry)
            m_liveEntries.insert(known.entry.get());
    }
    m_knownClips.removeIf([&](const auto& known) { return known.value().seenInCapture != m_capture; });

    const auto walk = [this](const QString& kind, auto& knownRecords, auto records, auto idOf, auto makeBody) -> Expected<void> {
        for (const auto& record : records)
            VORLEN_TRY(captureRecord(record, kind, knownRecords, idOf, makeBody));
        knownRecords.removeIf([&](const auto& known) { return known.value().seenInCapture != m_capture; });
        return {};
    };
    VORLEN_TRY(walk(CloudRecordKind::folder(), m_knownFolders, VORLEN_TRY(m_context.fetch<SyncedCategoryItem>()), folderIdOf,
        folderBodyOf));
    VORLEN_TRY(walk(CloudRecordKind::fingerprintDeletion(), m_knownFingerprintDeletions,
        VORLEN_TRY(m_context.fetch<DeletedClipFingerprint>()), fingerprintDeletionIdOf, fingerprintDeletionBodyOf));
    VORLEN_TRY(walk(CloudRecordKind::folderDeletion(), m_knownFolderDeletions, VORLEN_TRY(m_context.fetch<DeletedCategoryItem>()),
        folderDeletionIdOf, folderDeletionBodyOf));
    return markVanishedRecords();
}

namespace {

// The walk of everything journals clips, folders, clip tombstones and folder
// tombstones, each in stored order: the touched records go in that order
// too, so that both stamp the same revisions.
int journalOrderOf(const PersistentModel& record)
{
    const RecordType* type = &record.persistentType();
    if (type == &ClipItem::recordType())
        return 0;
    if (type == &SyncedCategoryItem::recordType())
        return 1;
    if (type == &DeletedClipFingerprint::recordType())
        return 2;
    return 3;
}

} // namespace

// The records touched since the last capture, each as the walk of everything
// would find it; one that is gone, or no longer synced, takes its entry with
// it when it was the last record under that name. Deletions are stamped
// last, as the walk stamps them.
Expected<void> CloudSyncJournal::captureTouched()
{
    std::vector<Touched> touched;
    touched.reserve(size_t(m_touched.size()));
    for (Touched& record : m_touched)
        touched.push_back(std::move(record));
    m_touched.clear();
    // Unsaved inserts come after the stored rows, in the order they were made.
    const auto orderKey = [](const Touched& touch) {
        const qint64 row = touch.record->persistentIdentifier();
        return std::tuple(journalOrderOf(*touch.record), row == 0 ? std::numeric_limits<qint64>::max() : row, touch.sequence);
    };
    std::sort(touched.begin(), touched.end(), [&](const Touched& a, const Touched& b) { return orderKey(a) < orderKey(b); });
    ++m_capture;
    Vanished vanished;
    for (const Touched& touch : touched) {
        const std::shared_ptr<PersistentModel>& record = touch.record;
        if (const auto* clip = dynamic_cast<const ClipItem*>(record.get())) {
            if (clip->isDeleted() || clip->isFromUniversalClipboard()) {
                forgetRecord(m_knownClips, clip->id(), *clip, vanished);
                continue;
            }
            KnownClip& known = knownClip(clip->id());
            known.seenInCapture = m_capture;
            seeClip(std::static_pointer_cast<const ClipItem>(record), known);
        } else if (const auto* folder = dynamic_cast<const SyncedCategoryItem*>(record.get())) {
            if (folder->isDeleted())
                forgetRecord(m_knownFolders, folderIdOf(*folder), *folder, vanished);
            else
                VORLEN_TRY(captureRecord(std::static_pointer_cast<const SyncedCategoryItem>(record), CloudRecordKind::folder(),
                    m_knownFolders, folderIdOf, folderBodyOf));
        } else if (const auto* tombstone = dynamic_cast<const DeletedClipFingerprint*>(record.get())) {
            if (tombstone->isDeleted())
                forgetRecord(m_knownFingerprintDeletions, fingerprintDeletionIdOf(*tombstone), *tombstone, vanished);
            else
                VORLEN_TRY(captureRecord(std::static_pointer_cast<const DeletedClipFingerprint>(record),
                    CloudRecordKind::fingerprintDeletion(), m_knownFingerprintDeletions, fingerprintDeletionIdOf,
                    fingerprintDeletionBodyOf));
        } else if (const auto* folderTombstone = dynamic_cast<const DeletedCategoryItem*>(record.get())) {
            if (folderTombstone->isDeleted())
                forgetRecord(m_knownFolderDeletions, folderDeletionIdOf(*folderTombstone), *folderTombstone, vanished);
            else
                VORLEN_TRY(captureRecord(std::static_pointer_cast<const DeletedCategoryItem>(record),
                    CloudRecordKind::folderDeletion(), m_knownFolderDeletions, folderDeletionIdOf, folderDeletionBodyOf));
        }
    }
    for (const auto& takeIfGone : vanished) {
        const std::optional<std::pair<QString, std::shared_ptr<CloudSyncEntry>>> gone = takeIfGone();
        if (gone && gone->second && gone->second->applied() && gone->second->kind() != CloudRecordKind::asset())
            VORLEN_TRY(markVanished(gone->first, *gone->second));
    }
    return {};
}

// A clip that cannot be journaled stays live: its entry is not marked deleted
// for a failure here, and the next capture tries it again.
void CloudSyncJournal::seeClip(const std::shared_ptr<const ClipItem>& clip, KnownClip& known)
{
    known.records.insert(clip.get());
    noteLive(known.name, clip);
    if (Expected<void> captured = captureClip(*clip, known); !captured) {
        qCCritical(lcDriveSync, "Skipped unsyncable clip %s: %s", qUtf8Printable(known.name),
            qUtf8Printable(captured.error().description()));
        m_touched.insert(clip.get(), Touched { ++m_touchSequence, std::const_pointer_cast<ClipItem>(clip) });
    }
}

template <class Key, class Known>
void CloudSyncJournal::forgetRecord(QHash<Key, Known>& knownRecords, const Key& key, const PersistentModel& record, Vanished& vanished)
{
    const auto found = knownRecords.find(key);
    if (found == knownRecords.end())
        return;
    found->records.remove(&record);
    if (!found->records.isEmpty())
        return;
    // Another record may take the name later in the same capture (a
    // tombstone removed and made again): whether the name is gone is
    // decided once every touched record was seen.
    vanished.append([&knownRecords, key, this]() -> std::optional<std::pair<QString, std::shared_ptr<CloudSyncEntry>>> {
        const auto known = knownRecords.find(key);
        if (known == knownRecords.end() || !known->records.isEmpty())
            return std::nullopt;
        std::pair<QString, std::shared_ptr<CloudSyncEntry>> gone { known->name, currentEntry(*known) };
        knownRecords.erase(known);
        return gone;
    });
}

CloudSyncJournal::KnownClip& CloudSyncJournal::knownClip(const QUuid& clipID)
{
    auto found = m_knownClips.find(clipID);
    if (found == m_knownClips.end()) {
        found = m_knownClips.insert(clipID, KnownClip {});
        found->name = prefixedSha256Name(CloudRecordKind::clip(), uuidString(clipID));
    }
    return *found;
}


namespace {

// A clip whose icon bytes are not here (not yet fetched from the machine that
// copied it) keeps the icon its journaled body names.
std::optional<ClipPayloadRef> journaledSourceIcon(const CloudSyncEntry& entry)
{
    const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(entry.wireData());
    if (!envelope)
        return std::nullopt;
    const Expected<CloudClip> body = CloudClip::decode(envelope->body);
    if (!body)
        return std::nullopt;
    return body->sourceIcon;
}

} // namespace

QByteArray CloudSyncJournal::journaledState(const CloudSyncEntry& entry)
{
    if (!entry.applied())
        return {};
    return entry.isCompact() ? entry.compact()->bodyDigest : entry.wireData();
}

// The entry holds what it held when the record was last captured.
template <class Body>
bool CloudSyncJournal::stillJournaled(const KnownRecord<Body>& known, const std::shared_ptr<CloudSyncEntry>& entry)
{
    if (!entry || known.journaled.isEmpty() || !entry->applied())
        return false;
    return sameBytes(entry->isCompact() ? entry->compact()->bodyDigest : entry->wireData(), known.journaled);
}

Expected<void> CloudSyncJournal::captureClip(const ClipItem& clip, KnownClip& known)
{
    const std::shared_ptr<CloudSyncEntry> entry = currentEntry(known);
    // An unchanged clip makes the body it made last time, which is then the
    // one journaled: there is nothing to build or compare.
    if (known.capturedStamp == clip.changeStamp() && stillJournaled(known, entry))
        return {};
    known.capturedStamp = 0;

    // A body whose icon comes from the journal, not the clip, cannot be made
    // again from the clip: its entry keeps its whole wire form.
    std::optional<ClipPayloadRef> sourceIcon;
    bool ownBody = true;
    if (const std::optional<QByteArray> iconData = clip.sourceIconData()) {
        sourceIcon = VORLEN_TRY(iconPayload(known, *iconData));
    } else if (entry && !entry->isCompact()) {
        sourceIcon = journaledSourceIcon(*entry);
        ownBody = !sourceIcon.has_value();
    }

    const QByteArray body = VORLEN_TRY(encodeSortedJSONValue(CloudClip::initFromClipItem(clip, std::move(sourceIcon))));
    VORLEN_TRY(journalBody(known, CloudRecordKind::clip(), body, clip.updatedAt(),
        ownBody ? std::optional<QString>(uuidString(clip.id())) : std::nullopt));
    known.capturedStamp = clip.changeStamp();
    return {};
}

// Stages a record's body and remembers what the entry then holds; an entry
// waiting for a remote revision to be applied is not remembered, it changes
// when that revision is applied.
template <class Body>
Expected<void> CloudSyncJournal::journalBody(KnownRecord<Body>& known, const QString& kind, const QByteArray& body,
    Date modifiedAt, const std::optional<QString>& recordID)
{
    VORLEN_TRY(stageLocalChange(known.name, kind, body, modifiedAt, recordID));
    const std::shared_ptr<CloudSyncEntry> entry = currentEntry(known);
    known.journaled = entry ? journaledState(*entry) : QByteArray();
    return {};
}

template <class Record, class Body, class IdOf, class MakeBody>
Expected<void> CloudSyncJournal::captureRecord(const std::shared_ptr<Record>& shared, const QString& kind,
    QHash<QString, KnownRecord<Body>>& knownRecords, IdOf idOf, MakeBody makeBody)
{
    const Record& record = *shared;
    const QString id = idOf(record);
    auto found = knownRecords.find(id);
    if (found == knownRecords.end()) {
        found = knownRecords.insert(id, KnownRecord<Body> {});
        found->name = recordName(kind, id);
    }
    KnownRecord<Body>& known = *found;
    known.seenInCapture = m_capture;
    known.records.insert(&record);
    noteLive(known.name, shared);
    const std::shared_ptr<CloudSyncEntry> entry = currentEntry(known);
    if (!(known.capturedStamp == record.changeStamp() && stillJournaled(known, entry))) {
        known.capturedStamp = 0;
        const auto [body, modifiedAt] = makeBody(record);
        VORLEN_TRY(journalBody(known, kind, VORLEN_TRY(encodeSortedJSONValue(body)), modifiedAt, id));
        known.capturedStamp = record.changeStamp();
    }
    if (known.entry)
        m_liveEntries.insert(known.entry.get());
    return {};
}

Expected<void> CloudSyncJournal::markVanishedRecords()
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        CloudSyncEntry& entry = **it;
        if (!entry.applied() || m_liveEntries.contains(&entry) || entry.kind() == CloudRecordKind::asset())
            continue;
        VORLEN_TRY(markVanished(it.key(), entry));
    }
    return {};
}

Expected<void> CloudSyncJournal::markVanished(const QString& name, CloudSyncEntry& entry)
{
    // A quarantined entry's record may never have been made here: that is no
    // deletion to send to every machine. One that was here and is gone was
    // deleted here; the deletion names the record as this version knows it.
    if (entry.quarantined()) {
        const auto base = m_quarantineBases.constFind(name);
        if (base == m_quarantineBases.cend())
            return {};
        VORLEN_TRY(stampDeletion(name, entry, identityOf(entry.kind(), *base), CloudEnvelope::currentVersion));
        entry.setQuarantined(false);
        m_quarantineBases.remove(name);
        return {};
    }
    if (entry.isCompact()) {
        // The record gave its body; whatever wire form was made of it
        // before it went is not what its deletion carries.
        const CloudSyncEntry::Compact& compact = *entry.compact();
        if (outlived(entry.kind(), false, compact.revisionCounter)) {
            forgetEntry(name);
            return {};
        }
        return stampDeletion(name, entry, compact.recordID, CloudEnvelope::currentVersion);
    }
    const QByteArray wire = entry.wireData();
    if (const auto known = m_deletedWires.constFind(name); known != m_deletedWires.cend() && sameBytes(*known, wire))
        return {};
    const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(wire));
    if (envelope.deleted) {
        m_deletedWires.insert(name, wire);
        return {};
    }
    // A tombstone record whose tombstone expired goes without a deletion:
    // every machine forgets it at the same age.
    if (outlived(entry.kind(), false, envelope.revision.counter)) {
        forgetEntry(name);
        return {};
    }
    return stampDeletion(name, entry, identityOf(entry.kind(), envelope.body), envelope.version);
}

} // namespace vorlen
