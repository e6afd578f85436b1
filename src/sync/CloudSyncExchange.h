#pragma once

#include "model/ClipRepresentation.h"
#include "platform/Error.h"
#include "sync/DriveSnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace vorlen {

class ClipItem;
class Clock;
class CloudSyncEntry;
class CloudSyncJournal;
class ModelContext;
class PayloadVault;

// The way in for what other machines wrote: remote revisions are merged into
// the journal by revision order, then applied to the local records in
// batches, and the store is told which clips changed. An entry that cannot be
// applied is quarantined: logged, marked applied and left out of capture
// until a newer revision replaces it.
//
// Main thread only; nothing here saves, the caller saves between batches.
class CloudSyncExchange final {
public:
    struct ClipPayloads {
        QUuid clipID;
        QList<ClipPayloadRef> payloads;
    };

    CloudSyncExchange(ModelContext& context, const PayloadVault& vault, CloudSyncJournal& journal, Clock& clock);

    // Folds one remote revision into the journal: an identical entry changes
    // nothing (not even the clock); otherwise the clock rises to its counter
    // and it replaces an older stored revision, or makes a new entry. Fails
    // when either envelope does not read.
    Expected<void> mergeOperation(const DriveOperation& operation);
    // The payloads a clip entry names; nothing for a deletion. Cached while the
    // entry holds the same bytes.
    Expected<std::optional<ClipPayloads>> clipPayloads(const CloudSyncEntry& entry);
    // Applies up to `limit` unapplied entries; true when more remain. Fails
    // only when the local records cannot be fetched (no entry changes then).
    Expected<bool> applyRemoteEntries(qint64 limit);
    // Clips whose payloads arrived from the folder count as changed.
    void noteChangedClips(const QSet<QUuid>& clipIDs);
    bool remoteChanged() const { return m_remoteChanged; }
    // Hands the changed clips to `onChange` when anything changed since the
    // last time (possibly no clip, when only folders or tombstones did).
    void notifyChanges();
    void setOnChange(std::function<void(const QSet<QUuid>&)> onChange) { m_onChange = std::move(onChange); }
    // The store's routine for removing a clip row, which lets the clip's
    // payload files go once the removal is saved; without one the row alone
    // is removed.
    void setClipRemover(std::function<void(ClipItem&)> remove) { m_removeClip = std::move(remove); }

private:
    struct LocalRecords;
    Expected<void> applyEntry(const CloudSyncEntry& entry, LocalRecords& records);

    struct CachedPayloads {
        QByteArray wire;
        ClipPayloads payloads;
    };

    ModelContext& m_context;
    const PayloadVault& m_vault;
    CloudSyncJournal& m_journal;
    Clock& m_clock;
    QHash<QString, CachedPayloads> m_clipPayloadCache;
    QSet<QUuid> m_changedClipIDs;
    bool m_remoteChanged = false;
    std::function<void(const QSet<QUuid>&)> m_onChange;
    std::function<void(ClipItem&)> m_removeClip;
};

} // namespace vorlen
