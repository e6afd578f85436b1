#include "sync/CloudSyncJournal.h"

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "platform/Log.h"
#include "platform/ModelContext.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudWireValues.h"
#include "sync/SortedJson.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <tuple>
#include <cmath>

namespace vorlen {

namespace {

// Byte equality that does not scan a buffer shared with itself: the journal
// compares every record's bytes with the copy it kept on each capture.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

CloudSyncJournal::CloudSyncJournal(ModelContext& context, const PayloadVault& vault, std::shared_ptr<CloudSyncCheckpoint> checkpoint)
    : m_context(context)
    , m_vault(vault)
    , m_checkpoint(std::move(checkpoint))
{
}

CloudSyncJournal::~CloudSyncJournal() = default;

Expected<std::unique_ptr<CloudSyncJournal>> CloudSyncJournal::load(ModelContext& context, const PayloadVault& vault)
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
    return journal;
}

CloudSyncEntry& CloudSyncJournal::hold(std::shared_ptr<CloudSyncEntry> entry)
{
    CloudSyncEntry& held = *entry;
    m_entries.insert(entry->name(), std::move(entry));
    return held;
}

// ---------------------------------------------------------------------------
// Capture

Expected<void> CloudSyncJournal::captureLocalChanges()
{
    if (m_applyingRemote)
        return {};
    ++m_capture;
    m_liveEntries.clear();

    const QList<std::shared_ptr<ClipItem>> clips = VORLEN_TRY(m_context.fetch<ClipItem>());
    m_liveEntries.reserve(m_entries.size());
    for (const std::shared_ptr<ClipItem>& clip : clips) {
        // Copies that came from another machine through the cross-device
        // clipboard are that machine's to sync.
        if (clip->isFromUniversalClipboard())
            continue;
        KnownClip& known = knownClip(clip->id());
        known.seenInCapture = m_capture;
        // A clip that cannot be journaled stays live: its entry is not
        // marked deleted for a failure here.
        if (Expected<void> captured = captureClip(*clip, known); !captured) {
            qCCritical(lcDriveSync, "Skipped unsyncable clip %s: %s", qUtf8Printable(known.name),
                qUtf8Printable(captured.error().description()));
        }
        if (known.entry)
            m_liveEntries.insert(known.entry.get());
    }
    m_knownClips.removeIf([&](const auto& known) { return known.value().seenInCapture != m_capture; });

    VORLEN_TRY(captureRecords<SyncedCategoryItem>(CloudRecordKind::folder(), m_knownFolders,
        [](const SyncedCategoryItem& folder) { return folder.id(); },
        [](const SyncedCategoryItem& folder) {
            return std::pair { CloudFolder { folder.category(), folder.sortOrder(), folder.sortKey(), folder.updatedAt() },
                folder.updatedAt() };
        }));
    VORLEN_TRY(captureRecords<DeletedClipFingerprint>(CloudRecordKind::fingerprintDeletion(), m_knownFingerprintDeletions,
        [](const DeletedClipFingerprint& tombstone) { return tombstone.fingerprintValue(); },
        [](const DeletedClipFingerprint& tombstone) {
            return std::pair { CloudLegacyDeletion { tombstone.fingerprintValue(), tombstone.deletedAt() }, tombstone.deletedAt() };
        }));
    VORLEN_TRY(captureRecords<DeletedCategoryItem>(CloudRecordKind::folderDeletion(), m_knownFolderDeletions,
        [](const DeletedCategoryItem& tombstone) { return tombstone.id(); },
        [](const DeletedCategoryItem& tombstone) {
            return std::pair { CloudLegacyDeletion { tombstone.id(), tombstone.deletedAt() }, tombstone.deletedAt() };
        }));
    return markVanishedRecords();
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

template <class Body>
std::shared_ptr<CloudSyncEntry> CloudSyncJournal::currentEntry(KnownRecord<Body>& known)
{
    if (!known.entry)
        known.entry = m_entries.value(known.name);
    return known.entry;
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

Expected<void> CloudSyncJournal::captureClip(const ClipItem& clip, KnownClip& known)
{
    const std::shared_ptr<CloudSyncEntry> entry = currentEntry(known);
    // The body last journaled is the one the entry carries as long as the
    // entry holds the bytes remembered with it.
    const bool journaledBodyKnown = known.body && entry && sameBytes(entry->wireData(), known.wire);
    // An unchanged clip makes the body it made last time, which is then the
    // one journaled: there is nothing to build or compare.
    if (journaledBodyKnown && known.capturedStamp == clip.changeStamp())
        return {};
    known.capturedStamp = 0;

    std::optional<ClipPayloadRef> sourceIcon;
    if (const std::optional<QByteArray> iconData = clip.sourceIconData())
        sourceIcon = VORLEN_TRY(iconPayload(known, *iconData));
    else if (journaledBodyKnown)
        sourceIcon = known.body->sourceIcon;
    else if (entry)
        sourceIcon = journaledSourceIcon(*entry);

    CloudClip body = CloudClip::initFromClipItem(clip, std::move(sourceIcon));
    if (!(journaledBodyKnown && CloudClip::isEqual(*known.body, body)))
        VORLEN_TRY(journalBody(known, CloudRecordKind::clip(), std::move(body), clip.updatedAt()));
    known.capturedStamp = clip.changeStamp();
    return {};
}

// Stages a record's body and remembers it with the entry's bytes; an entry
// waiting for a remote revision to be applied is not remembered, its bytes
// change when that revision is applied.
template <class Body>
Expected<void> CloudSyncJournal::journalBody(KnownRecord<Body>& known, const QString& kind, Body body, Date modifiedAt)
{
    const QByteArray encoded = VORLEN_TRY(encodeSortedJSONValue(body));
    VORLEN_TRY(stageLocalChange(known.name, kind, encoded, modifiedAt));
    const std::shared_ptr<CloudSyncEntry> entry = currentEntry(known);
    if (entry && entry->applied()) {
        known.body = std::move(body);
        known.wire = entry->wireData();
    } else {
        known.body.reset();
        known.wire.clear();
    }
    return {};
}

template <class Record, class Body, class IdOf, class MakeBody>
Expected<void> CloudSyncJournal::captureRecords(
    const QString& kind, QHash<QString, KnownRecord<Body>>& knownRecords, IdOf idOf, MakeBody makeBody)
{
    const QList<std::shared_ptr<Record>> records = VORLEN_TRY(m_context.fetch<Record>());
    for (const std::shared_ptr<Record>& record : records) {
        const QString id = idOf(*record);
        auto found = knownRecords.find(id);
        if (found == knownRecords.end()) {
            found = knownRecords.insert(id, KnownRecord<Body> {});
            found->name = recordName(kind, id);
        }
        KnownRecord<Body>& known = *found;
        known.seenInCapture = m_capture;
        const std::shared_ptr<CloudSyncEntry> entry = currentEntry(known);
        const bool journaledBodyKnown = known.body && entry && sameBytes(entry->wireData(), known.wire);
        if (!(journaledBodyKnown && known.capturedStamp == record->changeStamp())) {
            known.capturedStamp = 0;
            auto [body, modifiedAt] = makeBody(*record);
            if (!(journaledBodyKnown && *known.body == body))
                VORLEN_TRY(journalBody(known, kind, std::move(body), modifiedAt));
            known.capturedStamp = record->changeStamp();
        }
        if (known.entry)
            m_liveEntries.insert(known.entry.get());
    }
    knownRecords.removeIf([&](const auto& known) { return known.value().seenInCapture != m_capture; });
    return {};
}

Expected<void> CloudSyncJournal::markVanishedRecords()
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        CloudSyncEntry& entry = **it;
        if (!entry.applied() || m_liveEntries.contains(&entry) || entry.kind() == CloudRecordKind::asset())
            continue;
        // A quarantined entry's record may never have been made here: that
        // is no deletion to send to every machine. One that was here and is
        // gone was deleted here; the deletion carries the record as this
        // version knows it, so that every machine can tell which record goes.
        if (entry.quarantined()) {
            const auto base = m_quarantineBases.constFind(it.key());
            if (base == m_quarantineBases.cend())
                continue;
            const CloudRevision revision = VORLEN_TRY(nextRevision(0));
            entry.setWireData(VORLEN_TRY(encodeSortedJSON(CloudEnvelope { CloudEnvelope::currentVersion, revision, true, *base })));
            entry.setPending(true);
            entry.setQuarantined(false);
            m_quarantineBases.erase(base);
            m_deletedWires.insert(it.key(), entry.wireData());
            continue;
        }
        const QByteArray wire = entry.wireData();
        if (const auto known = m_deletedWires.constFind(it.key()); known != m_deletedWires.cend() && sameBytes(*known, wire))
            continue;
        CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(wire));
        if (!envelope.deleted) {
            // The last body goes with the deletion: the other machines find
            // the record's identity in it.
            envelope.deleted = true;
            envelope.revision = VORLEN_TRY(nextRevision(0));
            entry.setWireData(VORLEN_TRY(encodeSortedJSON(envelope)));
            entry.setPending(true);
        }
        m_deletedWires.insert(it.key(), entry.wireData());
    }
    return {};
}

// ---------------------------------------------------------------------------
// Staging and revisions

Expected<void> CloudSyncJournal::stageLocalChange(const QString& name, const QString& kind, const QByteArray& body, Date modifiedAt)
{
    if (const std::shared_ptr<CloudSyncEntry> existing = m_entries.value(name)) {
        CloudSyncEntry& entry = *existing;
        if (entry.quarantined())
            return stageOverQuarantined(entry, body);
        const QByteArray wire = entry.wireData();
        if (entry.applied()) {
            const auto upserted = m_upsertedBodies.constFind(name);
            if (upserted != m_upsertedBodies.cend() && sameBytes(upserted->wire, wire) && sameBytes(upserted->body, body))
                return {};
        }
        const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(wire));
        const bool changed = envelope.deleted || !sameBytes(envelope.body, body);
        if (changed && entry.applied()) {
            const CloudRevision revision = VORLEN_TRY(nextRevision(0));
            const QByteArray staged = VORLEN_TRY(encodeSortedJSON(CloudEnvelope { CloudEnvelope::currentVersion, revision, false, body }));
            entry.setWireData(staged);
            entry.setPending(true);
            m_upsertedBodies.insert(name, UpsertedBody { staged, body });
            return {};
        }
        // A remote deletion not yet applied wins over the local record; a
        // remote change not yet applied will overwrite the local record, and
        // later captures compare against what it brings.
        if (changed && envelope.deleted)
            return {};
        m_upsertedBodies.insert(name, UpsertedBody { wire, envelope.body });
        return {};
    }

    const CloudRevision revision = VORLEN_TRY(nextRevision(revisionFloor(modifiedAt)));
    const QByteArray staged = VORLEN_TRY(encodeSortedJSON(CloudEnvelope { CloudEnvelope::currentVersion, revision, false, body }));
    std::shared_ptr<CloudSyncEntry> entry = CloudSyncEntry::init(name, kind, staged);
    m_context.insert(entry);
    hold(std::move(entry));
    return {};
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

Expected<ClipPayloadRef> CloudSyncJournal::iconPayload(KnownClip& known, const QByteArray& pngData)
{
    if (known.icon && sameBytes(known.icon->data, pngData))
        return known.icon->ref;
    // Clips of one application carry the same icon in bytes of their own:
    // the digest is taken once per distinct icon.
    auto named = m_iconNames.constFind(pngData);
    if (named == m_iconNames.cend())
        named = m_iconNames.insert(pngData, QStringLiteral("source-") + sha256Hex(pngData) + QStringLiteral(".png"));
    const ClipPayloadRef ref { *named, pngData.size() };
    const std::optional<QString> path = m_vault.filePath(ref.fileName);
    if (!path || !QFileInfo::exists(*path))
        VORLEN_TRY(m_vault.writePayload(pngData, ref.fileName, ref.byteCount));
    known.icon = SourceIconRef { pngData, ref };
    return ref;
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
    if (!entry) {
        entry = CloudSyncEntry::init(name, kind, wireData);
        m_context.insert(entry);
        hold(entry);
    } else {
        entry->setKind(kind);
        entry->setWireData(wireData);
    }
    entry->setPending(false);
    entry->setApplied(false);
    entry->setQuarantined(false);
    return *entry;
}

void CloudSyncJournal::markApplied(const QString& name, bool quarantined)
{
    const std::optional<QByteArray> before = m_bodiesBeforeRemote.contains(name)
        ? std::optional<QByteArray>(m_bodiesBeforeRemote.take(name))
        : std::nullopt;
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
