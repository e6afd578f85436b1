#include "sync/CloudSyncJournal.h"

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/SyncedCategoryItem.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContext.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournalBodies.h"
#include "sync/CloudWireValues.h"

#include <QVersionNumber>
#include <algorithm>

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
