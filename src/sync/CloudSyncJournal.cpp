#include "sync/CloudSyncJournal.h"

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/ModelContext.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournalBodies.h"
#include "sync/CloudWireValues.h"
#include "sync/SortedJson.h"

#include <QFileInfo>
#include <QSet>
#include <QVersionNumber>
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace vorlen {

using namespace journalbodies;

namespace {

// Files of schema 1.2.0 on hold deletions that name their record only.
bool needsDeletionScrub(const QString& fromSchemaVersion)
{
    const QVersionNumber version = QVersionNumber::fromString(fromSchemaVersion);
    return !version.isNull() && version < QVersionNumber(1, 2, 0);
}

} // namespace

CloudSyncJournal::CloudSyncJournal(ModelContext& context, const PayloadVault& vault, std::shared_ptr<CloudSyncCheckpoint> checkpoint)
    : m_context(context)
    , m_vault(vault)
    , m_checkpoint(std::move(checkpoint))
{
    m_context.setChangeObserver(
        [this](const std::shared_ptr<PersistentModel>& record, ModelContext::Change change) { noteTouched(record, change); });
}

CloudSyncJournal::~CloudSyncJournal()
{
    m_context.setChangeObserver({});
    for (const std::shared_ptr<CloudSyncEntry>& entry : std::as_const(m_entries))
        entry->setWireSource(nullptr);
}

bool CloudSyncJournal::isJournaled(const PersistentModel& record)
{
    const RecordType* type = &record.persistentType();
    return type == &ClipItem::recordType() || type == &SyncedCategoryItem::recordType()
        || type == &DeletedClipFingerprint::recordType() || type == &DeletedCategoryItem::recordType();
}

// The stored mark goes with the first change after a capture, in the save
// that writes the change, whether sync is on or not.
void CloudSyncJournal::noteOutOfStep()
{
    m_inStepAtLoad = false;
    m_checkpoint->setJournalInStep(false);
}

void CloudSyncJournal::noteTouched(const std::shared_ptr<PersistentModel>& record, ModelContext::Change)
{
    // The journal's own rows change as it captures: only the records it
    // journals matter.
    if (record && !isJournaled(*record))
        return;
    noteOutOfStep();
    if (m_capturesEverything)
        return;
    // Rows read again may hold anything; and a long time without a capture
    // (sync off) is cheaper to catch up on with one walk than to remember.
    if (!record || m_touched.size() >= touchedLimit) {
        m_capturesEverything = true;
        m_touched.clear();
        return;
    }
    if (!m_touched.contains(record.get()))
        m_touched.insert(record.get(), Touched { ++m_touchSequence, record });
}

Expected<std::unique_ptr<CloudSyncJournal>> CloudSyncJournal::load(ModelContext& context, const PayloadVault& vault, Clock* clock)
{
    const QList<std::shared_ptr<CloudSyncCheckpoint>> checkpoints = VORLEN_TRY(context.fetch<CloudSyncCheckpoint>());
    std::shared_ptr<CloudSyncCheckpoint> checkpoint;
    if (checkpoints.isEmpty()) {
        checkpoint = CloudSyncCheckpoint::make();
        context.insert(checkpoint);
    } else {
        checkpoint = checkpoints.first();
    }
    const QList<std::shared_ptr<CloudSyncEntry>> stored = VORLEN_TRY(context.fetch<CloudSyncEntry>());
    // State left by the cloud record engine: what it sent is not known to
    // have reached the sync folder, so every record goes out again.
    const bool resendAll = checkpoint->engineState().has_value()
        || std::any_of(stored.cbegin(), stored.cend(), [](const auto& entry) { return entry->systemFields().has_value(); });

    auto journal = std::make_unique<CloudSyncJournal>(context, vault, checkpoint);
    journal->m_clock = clock;
    // Records written before the journal was here (the store's repairs at
    // launch) were not seen by it.
    journal->m_inStepAtLoad = checkpoint->journalInStep() && !context.hasWritten(ClipItem::recordType())
        && !context.hasWritten(SyncedCategoryItem::recordType()) && !context.hasWritten(DeletedClipFingerprint::recordType())
        && !context.hasWritten(DeletedCategoryItem::recordType());
    // Duplicates are told apart by their wire forms, compact ones included.
    for (const std::shared_ptr<CloudSyncEntry>& entry : stored)
        entry->setWireSource(journal.get());
    for (const std::shared_ptr<CloudSyncEntry>& entry : stored) {
        if (entry->kind() == CloudRecordKind::asset()) {
            context.remove(*entry);
            continue;
        }
        const auto held = journal->m_entries.constFind(entry->name());
        if (held != journal->m_entries.cend()) {
            const Expected<CloudEnvelope> heldEnvelope = CloudEnvelope::decode((*held)->wireData());
            const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(entry->wireData());
            // One unreadable row must not keep sync off for good: it goes, and
            // when neither reads, both go; the other machines still hold the
            // record and bring it back.
            if (!heldEnvelope || !envelope) {
                qCCritical(lcDriveSync, "Removed unreadable duplicate journal entry %s: %s", qUtf8Printable(entry->name()),
                    qUtf8Printable((heldEnvelope ? envelope.error() : heldEnvelope.error()).description()));
                if (!envelope)
                    context.remove(*entry);
                if (!heldEnvelope) {
                    context.remove(**held);
                    journal->m_entries.erase(held);
                    if (envelope)
                        journal->hold(entry);
                }
                if (envelope && !heldEnvelope) {
                    CloudSyncEntry& kept = *entry;
                    kept.setSystemFields(std::nullopt);
                    if (resendAll)
                        kept.setPending(true);
                }
                continue;
            }
            if (!(heldEnvelope->revision < envelope->revision)) {
                context.remove(*entry);
                continue;
            }
            context.remove(**held);
        }
        CloudSyncEntry& kept = journal->hold(entry);
        kept.setSystemFields(std::nullopt);
        if (resendAll)
            kept.setPending(true);
    }
    for (const std::shared_ptr<CloudSyncEntry>& entry : stored) {
        if (journal->m_entries.value(entry->name()) != entry)
            entry->setWireSource(nullptr);
    }
    // The store ran the upgrade already when it opened the file; running it
    // again changes nothing, and a journal loaded over a context the store
    // did not open needs it.
    if (needsDeletionScrub(context.container().storedSchemaVersion()))
        VORLEN_TRY(scrubDeletionBodies(journal->m_entries.values()));
    journal->expireDeletions();
    return journal;
}

CloudSyncEntry& CloudSyncJournal::hold(std::shared_ptr<CloudSyncEntry> entry)
{
    CloudSyncEntry& held = *entry;
    held.setWireSource(this);
    m_entries.insert(entry->name(), std::move(entry));
    return held;
}

// ---------------------------------------------------------------------------
// Capture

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

Expected<void> CloudSyncJournal::stampDeletion(const QString& name, CloudSyncEntry& entry, const std::optional<QString>& recordID,
    qint64 version)
{
    // Stamped no earlier than now, so that its counter tells its age.
    const CloudRevision revision = VORLEN_TRY(nextRevision(m_clock ? revisionFloor(m_clock->now()) : 0));
    entry.setWireData(VORLEN_TRY(deletionNaming(entry.kind(), recordID, version, revision)));
    entry.setDeletionCounter(revision.counter);
    entry.setPending(true);
    m_deletedWires.insert(name, entry.wireData());
    return {};
}

qint64 CloudSyncJournal::outlivedBefore() const
{
    return revisionFloor(Date { m_clock->now().secondsSinceReferenceDate - deletionLifetime });
}

bool CloudSyncJournal::outlived(const QString& kind, bool deleted, qint64 counter) const
{
    if (!m_clock)
        return false;
    const bool tombstone = kind == CloudRecordKind::fingerprintDeletion() || kind == CloudRecordKind::folderDeletion();
    return (deleted || tombstone) && counter < outlivedBefore();
}

bool CloudSyncJournal::outlived(const QString& kind, const CloudEnvelope& envelope) const
{
    return outlived(kind, envelope.deleted, envelope.revision.counter);
}

qsizetype CloudSyncJournal::expireDeletions()
{
    if (!m_clock)
        return 0;
    m_nextExpiry = m_clock->now().secondsSinceReferenceDate + 60 * 60;
    const qint64 before = outlivedBefore();
    QStringList expired;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const CloudSyncEntry& entry = **it;
        // One not yet sent, or not yet applied here, is still news to someone.
        if (entry.deletionCounter() && *entry.deletionCounter() < before && !entry.pending() && entry.applied()
            && !entry.quarantined())
            expired.append(it.key());
    }
    for (const QString& name : std::as_const(expired))
        forgetEntry(name);
    return expired.size();
}

void CloudSyncJournal::forgetEntry(const QString& name)
{
    const std::shared_ptr<CloudSyncEntry> entry = m_entries.take(name);
    if (!entry)
        return;
    entry->setWireSource(nullptr);
    m_liveEntries.remove(entry.get());
    m_deletedWires.remove(name);
    m_upsertedBodies.remove(name);
    m_quarantineBases.remove(name);
    m_bodiesBeforeRemote.remove(name);
    m_context.remove(*entry);
}

Expected<void> CloudSyncJournal::upgradeEarlierLayout(ModelContext& context, const QString& fromSchemaVersion)
{
    if (!needsDeletionScrub(fromSchemaVersion))
        return {};
    return scrubDeletionBodies(VORLEN_TRY(context.fetch<CloudSyncEntry>()));
}

Expected<void> CloudSyncJournal::scrubDeletionBodies(const QList<std::shared_ptr<CloudSyncEntry>>& entries)
{
    for (const std::shared_ptr<CloudSyncEntry>& held : entries) {
        CloudSyncEntry& entry = *held;
        if (entry.isCompact())
            continue;
        const QByteArray wire = entry.wireData();
        const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(wire);
        if (!envelope || !envelope->deleted)
            continue;
        // The same revision, so that no machine takes it for news; held for
        // export, so that this machine's state file loses the bodies too.
        const QByteArray naming = VORLEN_TRY(
            deletionNaming(entry.kind(), identityOf(entry.kind(), envelope->body), envelope->version, envelope->revision));
        if (!sameBytes(naming, wire)) {
            entry.setWireData(naming);
            if (entry.applied())
                entry.setPending(true);
        }
        entry.setDeletionCounter(envelope->revision.counter);
    }
    return {};
}

// ---------------------------------------------------------------------------
// Staging and revisions

Expected<void> CloudSyncJournal::stageLocalChange(const QString& name, const QString& kind, const QByteArray& body,
    Date modifiedAt, const std::optional<QString>& recordID)
{
    if (const std::shared_ptr<CloudSyncEntry> existing = m_entries.value(name)) {
        CloudSyncEntry& entry = *existing;
        if (entry.quarantined())
            return stageOverQuarantined(entry, body);
        if (entry.isCompact() && entry.applied()) {
            if (entry.compact()->bodyDigest == bodyDigest(body))
                return {};
            return stageRevision(entry, body, VORLEN_TRY(nextRevision(0)), recordID);
        }
        const QByteArray wire = entry.wireData();
        if (entry.applied()) {
            const auto upserted = m_upsertedBodies.constFind(name);
            if (upserted != m_upsertedBodies.cend() && sameBytes(upserted->wire, wire) && sameBytes(upserted->body, body))
                return {};
        }
        const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(wire));
        const bool changed = envelope.deleted || !sameBytes(envelope.body, body);
        if (changed && entry.applied())
            return stageRevision(entry, body, VORLEN_TRY(nextRevision(0)), recordID);
        // A remote deletion not yet applied wins over the local record; a
        // remote change not yet applied will overwrite the local record, and
        // later captures compare against what it brings.
        if (changed && envelope.deleted)
            return {};
        // The record gives the body the entry carries: unless the entry's
        // bytes are not the ones this version would write for it, it need
        // not keep them.
        if (entry.applied() && recordID && envelope.version == CloudEnvelope::currentVersion) {
            if (const Expected<QByteArray> again = encodeSortedJSON(envelope); again && *again == wire) {
                entry.setCompactWire(wire, { envelope.revision.counter, envelope.revision.writer, *recordID, bodyDigest(body) });
                m_upsertedBodies.remove(name);
                return {};
            }
        }
        m_upsertedBodies.insert(name, UpsertedBody { wire, envelope.body });
        return {};
    }

    const CloudRevision revision = VORLEN_TRY(nextRevision(revisionFloor(modifiedAt)));
    std::shared_ptr<CloudSyncEntry> entry = CloudSyncEntry::init(name, kind, QByteArray());
    VORLEN_TRY(stageRevision(*entry, body, revision, recordID));
    m_context.insert(entry);
    hold(std::move(entry));
    return {};
}

Expected<void> CloudSyncJournal::stageRevision(CloudSyncEntry& entry, const QByteArray& body, CloudRevision revision,
    const std::optional<QString>& recordID)
{
    const QByteArray staged = VORLEN_TRY(encodeSortedJSON(CloudEnvelope { CloudEnvelope::currentVersion, revision, false, body }));
    if (recordID) {
        entry.setCompactWire(staged, { revision.counter, revision.writer, *recordID, bodyDigest(body) });
        m_upsertedBodies.remove(entry.name());
    } else {
        entry.setWireData(staged);
        m_upsertedBodies.insert(entry.name(), UpsertedBody { staged, body });
    }
    entry.setPending(true);
    return {};
}

QByteArray CloudSyncJournal::bodyDigest(const QByteArray& body)
{
    // Sixteen bytes tell a changed body from an unchanged one as surely as
    // the whole digest would, at half the room per row.
    return sha256(body).left(16);
}

// The remote revision that could not be applied stays as it came; the local
// record does not speak over it, but what the user changed here goes out in
// it, under a newer revision. A deletion this version could not apply is not
// undone by an edit here, and a body that is not an object takes no change.
Expected<void> CloudSyncJournal::stageOverQuarantined(CloudSyncEntry& entry, const QByteArray& body)
{
    const QString& name = entry.name();
    const auto base = m_quarantineBases.constFind(name);
    if (base == m_quarantineBases.cend()) {
        m_quarantineBases.insert(name, body);
        return {};
    }
    if (sameBytes(*base, body))
        return {};
    const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(entry.wireData()));
    if (envelope.deleted)
        return {};
    const std::optional<QByteArray> carried = SortedJson::carryMemberChanges(envelope.body, *base, body);
    if (!carried)
        return {};
    const CloudRevision revision = VORLEN_TRY(nextRevision(0));
    entry.setWireData(VORLEN_TRY(encodeSortedJSON(CloudEnvelope { CloudEnvelope::currentVersion, revision, false, *carried })));
    entry.setPending(true);
    m_quarantineBases.insert(name, body);
    return {};
}

Expected<CloudRevision> CloudSyncJournal::nextRevision(qint64 floor)
{
    return nextRevision(*m_checkpoint, floor);
}

Expected<CloudRevision> CloudSyncJournal::nextRevision(CloudSyncCheckpoint& checkpoint, qint64 floor)
{
    const qint64 clock = checkpoint.clock();
    if (clock >= CloudRevision::counterLimit)
        return std::unexpected(CloudSyncError::invalidRecord());
    const qint64 counter = std::max(clock + 1, std::min(floor, CloudRevision::counterLimit));
    checkpoint.setClock(counter);
    return CloudRevision { counter, checkpoint.deviceID() };
}

qint64 CloudSyncJournal::revisionFloor(Date modifiedAt)
{
    const double milliseconds = modifiedAt.unixSeconds() * 1000.0;
    if (std::isnan(milliseconds))
        return 0;
    constexpr double limit = double(CloudRevision::counterLimit);
    return qint64(std::trunc(std::clamp(milliseconds, -limit, limit)));
}

// ---------------------------------------------------------------------------
// Moves made by the exchange

void CloudSyncJournal::markExported(const QString& name, const QByteArray& exportedWireData)
{
    if (const std::shared_ptr<CloudSyncEntry> entry = m_entries.value(name); entry && sameBytes(entry->wireData(), exportedWireData))
        entry->setPending(false);
}

namespace {

// A body in the form this version writes it: decoding and writing it again
// gives the same bytes. Only such a body can stand for the local record.
bool isWrittenForm(const QString& kind, const QByteArray& body)
{
    const auto again = [&](auto decoded) {
        if (!decoded)
            return false;
        const Expected<QByteArray> encoded = encodeSortedJSONValue(*decoded);
        return encoded && *encoded == body;
    };
    if (kind == CloudRecordKind::clip())
        return again(CloudClip::decode(body));
    if (kind == CloudRecordKind::folder())
        return again(CloudFolder::decode(body));
    if (kind == CloudRecordKind::fingerprintDeletion() || kind == CloudRecordKind::folderDeletion())
        return again(CloudLegacyDeletion::decode(body));
    return false;
}

} // namespace

CloudSyncEntry& CloudSyncJournal::adoptRemote(const QString& name, const QString& kind, const QByteArray& wireData)
{
    std::shared_ptr<CloudSyncEntry> entry = m_entries.value(name);
    m_quarantineBases.remove(name);
    m_bodiesBeforeRemote.remove(name);
    // What the local record holds, should the revision be quarantined.
    if (entry && entry->applied() && !entry->quarantined()) {
        if (const Expected<CloudEnvelope> before = CloudEnvelope::decode(entry->wireData());
            before && !before->deleted && isWrittenForm(entry->kind(), before->body))
            m_bodiesBeforeRemote.insert(name, before->body);
    }
    // Another machine's deletion is kept naming its record only, whatever
    // an earlier version of it sent along, under the same revision.
    QByteArray kept = wireData;
    std::optional<qint64> deletionCounter;
    if (wireData.contains("\"deleted\":true")) {
        if (const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(wireData); envelope && envelope->deleted) {
            if (const Expected<QByteArray> naming
                = deletionNaming(kind, identityOf(kind, envelope->body), envelope->version, envelope->revision))
                kept = *naming;
            deletionCounter = envelope->revision.counter;
        }
    }
    if (!entry) {
        entry = CloudSyncEntry::init(name, kind, kept);
        m_context.insert(entry);
        hold(entry);
    } else {
        entry->setKind(kind);
        entry->setWireData(kept);
    }
    entry->setDeletionCounter(deletionCounter);
    entry->setPending(false);
    entry->setApplied(false);
    entry->setQuarantined(false);
    m_capturesEverything = true;
    m_touched.clear();
    noteOutOfStep();
    return *entry;
}

void CloudSyncJournal::markApplied(const QString& name, bool quarantined)
{
    const std::optional<QByteArray> before = m_bodiesBeforeRemote.contains(name)
        ? std::optional<QByteArray>(m_bodiesBeforeRemote.take(name))
        : std::nullopt;
    // The records the entry was applied to may or may not have changed: the
    // next capture compares them all.
    m_capturesEverything = true;
    m_touched.clear();
    noteOutOfStep();
    if (const std::shared_ptr<CloudSyncEntry> entry = m_entries.value(name)) {
        entry->setApplied(true);
        entry->setQuarantined(quarantined);
        if (quarantined && before)
            m_quarantineBases.insert(name, *before);
    }
}

qsizetype CloudSyncJournal::quarantinedCount() const
{
    return std::count_if(m_entries.cbegin(), m_entries.cend(), [](const auto& entry) { return entry->quarantined(); });
}

} // namespace vorlen
