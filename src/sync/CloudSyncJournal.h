#pragma once

#include "model/ClipRepresentation.h"
#include "model/CloudSyncEntry.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/persistence/ModelContext.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRevision.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

class ClipItem;
class Clock;
class CloudSyncCheckpoint;
class PersistentModel;
class PayloadVault;

// The sync journal of one store: one entry per record name, each holding the
// record's last known wire form, whether it still has to go out (`pending`)
// and whether the local records reflect it (`applied`); and the checkpoint
// with this machine's writer id and revision clock.
//
// Capturing stamps a new revision on every local record whose body changed,
// is new, or vanished. It runs before every save of the store while sync is
// on, so it looks only at the records inserted, changed or removed since the
// last capture (the model context tells the journal of each). An entry whose
// body is its record's own is stored compact (its revision, the record's id
// and a digest of the body): its wire form is made again from the record
// when it is read, and a capture compares digests, not bodies.
//
// A deletion names its record and carries nothing else of it: whatever
// machine reads it, now or after joining later, learns which record went
// and not what it held. Deletions, and the tombstone records of clips and
// folders, are forgotten once `deletionLifetime` old (see outlived()).
//
// The first capture after a load compares the whole local store with the
// journal, unless the checkpoint says the journal was in step with every
// record when it was saved and nothing was written since: then it only
// learns which record each entry stands for. The first capture after remote
// entries were merged or applied (their records may or may not have
// changed), or after the stored rows were read again, compares everything.
//
// Main thread only. Nothing here saves: the caller saves the context after.
class CloudSyncJournal final : private CloudSyncWireSource {
public:
    CloudSyncJournal(ModelContext& context, const PayloadVault& vault, std::shared_ptr<CloudSyncCheckpoint> checkpoint);
    ~CloudSyncJournal();
    CloudSyncJournal(const CloudSyncJournal&) = delete;
    CloudSyncJournal& operator=(const CloudSyncJournal&) = delete;

    // The journal of a context: its first checkpoint (a new one is inserted
    // when there is none) and every entry held by name. Of two entries with
    // one name the greater revision stays (the first held on a tie) and the
    // other is removed; "asset" entries belong to the cloud record engine and
    // are removed. Held entries lose their cloud record system fields, and
    // when that engine left state behind, they are all marked pending so the
    // folder sync sends them. Of two entries of one name, one that cannot be
    // read is removed (both, when neither reads). Fails on a fetch error.
    // With a `clock`, deletions are stamped no earlier than their time and
    // forgotten once old enough (expireDeletions, run here first). A file
    // from before deletions named only their record has its deletions'
    // bodies taken out here, and the entries held for export again.
    static Expected<std::unique_ptr<CloudSyncJournal>> load(ModelContext& context, const PayloadVault& vault,
        Clock* clock = nullptr);
    // The upgrade of the journal's rows in a file of an earlier layout
    // (`fromSchemaVersion`): files before 1.2.0 kept each deletion with the
    // deleted record's last body (titles, fingerprint, links); it is made to
    // name its record only, under the same revision, and held for export so
    // that this computer's state file loses the body too. Changes are left
    // in the context. What the store runs right after opening such a file
    // (CloudSyncCoordinatorFactory::upgradeRecords); a journal loaded over
    // one runs it too.
    static Expected<void> upgradeEarlierLayout(ModelContext& context, const QString& fromSchemaVersion);

    // Whether a record in this form has outlived `deletionLifetime`: a
    // deletion, or a live tombstone record, whose counter lies before it.
    // Every machine reads the age from the record itself (a deletion is
    // stamped no earlier than its time in milliseconds; a tombstone's first
    // counter is no earlier than its date), so all forget it alike without
    // telling each other; a machine away longer may bring a deleted clip
    // back. Never without a clock.
    bool outlived(const QString& kind, const CloudEnvelope& envelope) const;
    // Forgets the deletions that outlived their lifetime and went out to the
    // sync folder; answers how many.
    qsizetype expireDeletions();

    CloudSyncCheckpoint& checkpoint() const { return *m_checkpoint; }
    const QHash<QString, std::shared_ptr<CloudSyncEntry>>& entries() const { return m_entries; }
    std::shared_ptr<CloudSyncEntry> entry(const QString& name) const { return m_entries.value(name); }

    // Set while remote entries are written into the local records; a capture
    // then does nothing, so remote content is never journaled back.
    bool applyingRemote() const { return m_applyingRemote; }
    void setApplyingRemote(bool applying) { m_applyingRemote = applying; }

    // Journals every local clip, folder and tombstone changed since the last
    // capture (every one, the first time), and a deleted revision for every
    // applied entry whose record is gone. A clip that cannot be
    // journaled is logged and skipped; a failed fetch, folder, tombstone or
    // deletion ends the capture with its error (what was staged stays).
    Expected<void> captureLocalChanges();
    // Records one body under a record name: a new entry, or a new revision
    // when the body changed. An entry holding a remote revision not yet
    // applied is left as it is. Over a quarantined revision (one this version
    // could not apply, mostly a newer version's) only what changed here goes
    // out, written into that revision's body: what this version cannot read
    // of it is kept for the machines that can.
    // `recordID` names the local record the body was made from, when the
    // record alone gives it: the entry is then stored compact.
    Expected<void> stageLocalChange(const QString& name, const QString& kind, const QByteArray& body, Date modifiedAt,
        const std::optional<QString>& recordID = std::nullopt);
    // What a compact entry keeps of its body.
    static QByteArray bodyDigest(const QByteArray& body);
    // Advances the clock to max(clock + 1, floor) and stamps this machine's
    // revision. Fails with invalidRecord once the clock stands at the counter
    // limit; a floor beyond it is lowered to it.
    Expected<CloudRevision> nextRevision(qint64 floor);
    // The same on any checkpoint: every sync of this program stamps its
    // revisions by this one rule.
    static Expected<CloudRevision> nextRevision(CloudSyncCheckpoint& checkpoint, qint64 floor);
    // A record's first counter is at least its modification time in whole
    // milliseconds since 1970, truncated; a date beyond the counters' range
    // (or not a number) is clamped into it.
    static qint64 revisionFloor(Date modifiedAt);

    QString clipRecordName(const QUuid& clipID);
    QString recordName(const QString& kind, const QString& id);
    // A deletion's body that names the record and holds nothing else, which
    // is all a machine needs to find what goes.
    static Expected<QByteArray> bodyNamingOnly(const QString& kind, const QString& recordID);
    // The vault file of a clip's source icon, content-addressed
    // ("source-<sha256>.png"): written once, shared by every clip with the
    // same icon, never rewritten.
    Expected<ClipPayloadRef> sourceIconPayload(const QUuid& clipID, const QByteArray& pngData);

    // The other moves of an entry's flags, made by the exchange with the other
    // machines. An export clears `pending` unless the entry changed since the
    // bytes exported were taken.
    void markExported(const QString& name, const QByteArray& exportedWireData);
    // A remote envelope merged into the journal: the entry (created when the
    // name has none) takes its kind and bytes, leaves quarantine and waits to
    // be applied.
    CloudSyncEntry& adoptRemote(const QString& name, const QString& kind, const QByteArray& wireData);
    // The entry was applied to the local records; quarantined when that
    // failed, so that capture does not speak over it.
    void markApplied(const QString& name, bool quarantined = false);
    // The entries this version keeps as they came because it could not apply them.
    qsizetype quarantinedCount() const;
    // The live local clip that a clip's entry was captured from; none when
    // no capture has seen one.
    const ClipItem* liveClip(const QUuid& clipID) const;

private:
    struct SourceIconRef {
        QByteArray data;
        ClipPayloadRef ref;
    };
    // What the last captures learnt about one local record: its name, its
    // entry once there is one (an entry, once held, stays held under its name
    // for the journal's life), and what the entry held when the record was
    // last captured (a compact entry's digest, another's wire form). While
    // the entry holds that and the record's stamp stands, there is nothing to do.
    template <class Body>
    struct KnownRecord {
        QString name;
        std::shared_ptr<CloudSyncEntry> entry;
        QByteArray journaled;
        quint64 seenInCapture = 0;
        // The live local records under this name (mostly one): once none is
        // left the record vanished.
        QSet<const PersistentModel*> records;
        // The record's change stamp when it was last captured.
        quint64 capturedStamp = 0;
    };
    struct KnownClip : KnownRecord<CloudClip> {
        std::optional<SourceIconRef> icon;
    };
    // Local records that can be read again, by the name of their entry.
    using LiveRecords = QList<std::weak_ptr<const PersistentModel>>;
    struct UpsertedBody {
        QByteArray wire;
        QByteArray body;
    };

    // More records touched than this between two captures (sync off): the
    // next capture looks at everything instead.
    static constexpr qsizetype touchedLimit = 4096;

    static bool isJournaled(const PersistentModel& record);
    void noteTouched(const std::shared_ptr<PersistentModel>& record, ModelContext::Change change);
    void noteOutOfStep();
    // Starts a capture that looks at every record: none is known live yet.
    void beginWalk();
    Expected<void> captureEverything();
    Expected<void> learnRecordsInStep();
    template <class Body>
    void learnInStep(KnownRecord<Body>& known, const std::shared_ptr<const PersistentModel>& record);
    static QByteArray journaledState(const CloudSyncEntry& entry);
    template <class Body>
    static bool stillJournaled(const KnownRecord<Body>& known, const std::shared_ptr<CloudSyncEntry>& entry);
    // Compact entries: their record's name and body, made again.
    QString nameOf(const PersistentModel& record);
    Expected<QByteArray> bodyOf(const PersistentModel& record);
    void noteLive(const QString& name, const std::shared_ptr<const PersistentModel>& record);
    void indexLiveRecords();
    QByteArray buildWire(const CloudSyncEntry& entry) override;
    // The record a body names: a clip's id, a folder's id, a tombstone's value.
    static std::optional<QString> identityOf(const QString& kind, const QByteArray& body);
    // The deleted envelope of a record, naming it and nothing else.
    static Expected<QByteArray> deletionNaming(const QString& kind, const std::optional<QString>& recordID, qint64 version,
        const CloudRevision& revision);
    // Writes a deletion of this machine into the entry.
    Expected<void> stampDeletion(const QString& name, CloudSyncEntry& entry, const std::optional<QString>& recordID, qint64 version);
    qint64 outlivedBefore() const;
    bool outlived(const QString& kind, bool deleted, qint64 counter) const;
    void forgetEntry(const QString& name);
    // Takes the bodies out of the deletions a file of an earlier version holds.
    static Expected<void> scrubDeletionBodies(const QList<std::shared_ptr<CloudSyncEntry>>& entries);
    Expected<void> captureTouched();
    KnownClip& knownClip(const QUuid& clipID);
    void seeClip(const std::shared_ptr<const ClipItem>& clip, KnownClip& known);
    template <class Record, class Body, class IdOf, class MakeBody>
    Expected<void> captureRecord(const std::shared_ptr<Record>& record, const QString& kind, QHash<QString, KnownRecord<Body>>& knownRecords,
        IdOf idOf, MakeBody makeBody);
    // Records whose last live record went: each gives its name and entry
    // once every touched record was seen, when the name is still gone.
    using Vanished = QList<std::function<std::optional<std::pair<QString, std::shared_ptr<CloudSyncEntry>>>()>>;
    template <class Key, class Known>
    void forgetRecord(QHash<Key, Known>& knownRecords, const Key& key, const PersistentModel& record, Vanished& vanished);
    Expected<void> markVanished(const QString& name, CloudSyncEntry& entry);
    Expected<ClipPayloadRef> iconPayload(KnownClip& known, const QByteArray& pngData);
    ClipPayloadRef iconReference(const QByteArray& pngData);
    Expected<void> captureClip(const ClipItem& clip, KnownClip& known);
    template <class Body>
    Expected<void> journalBody(KnownRecord<Body>& known, const QString& kind, const QByteArray& body, Date modifiedAt,
        const std::optional<QString>& recordID);
    template <class Body>
    std::shared_ptr<CloudSyncEntry> currentEntry(KnownRecord<Body>& known)
    {
        if (!known.entry)
            known.entry = m_entries.value(known.name);
        return known.entry;
    }
    Expected<void> markVanishedRecords();
    Expected<void> stageOverQuarantined(CloudSyncEntry& entry, const QByteArray& body);
    Expected<void> stageRevision(CloudSyncEntry& entry, const QByteArray& body, CloudRevision revision,
        const std::optional<QString>& recordID);
    CloudSyncEntry& hold(std::shared_ptr<CloudSyncEntry> entry);

    ModelContext& m_context;
    const PayloadVault& m_vault;
    Clock* m_clock = nullptr;
    // The clock time after which the next capture looks for deletions to forget.
    double m_nextExpiry = 0;
    std::shared_ptr<CloudSyncCheckpoint> m_checkpoint;
    QHash<QString, std::shared_ptr<CloudSyncEntry>> m_entries;
    bool m_applyingRemote = false;
    // Local records inserted, changed or removed since the last capture, and
    // whether the next capture must look at every record instead.
    struct Touched {
        quint64 sequence = 0;
        std::shared_ptr<PersistentModel> record;
    };
    QHash<const PersistentModel*, Touched> m_touched;
    quint64 m_touchSequence = 0;
    bool m_capturesEverything = true;
    // Whether the first capture may trust the checkpoint's in-step mark.
    bool m_inStepAtLoad = false;
    QHash<QString, LiveRecords> m_liveRecords;
    bool m_liveRecordsIndexed = false;

    // Every local record seen by the capture under way is marked with its
    // number; the entries of the records it did not see have vanished.
    quint64 m_capture = 0;
    QSet<const CloudSyncEntry*> m_liveEntries;
    QHash<QUuid, KnownClip> m_knownClips;
    QHash<QString, KnownRecord<CloudFolder>> m_knownFolders;
    QHash<QString, KnownRecord<CloudLegacyDeletion>> m_knownFingerprintDeletions;
    QHash<QString, KnownRecord<CloudLegacyDeletion>> m_knownFolderDeletions;
    QHash<QString, QString> m_otherRecordNames;
    // Vault file names of the source icons seen, by their bytes.
    QHash<QByteArray, QString> m_iconNames;
    QHash<QString, UpsertedBody> m_upsertedBodies;
    // Wire bytes of entries known to hold a deleted envelope, so that a record
    // long gone is not decoded again at every capture.
    QHash<QString, QByteArray> m_deletedWires;
    // Of a quarantined entry whose record is here: the record's body as it
    // stood when the entry was quarantined, or since last sent; what differs
    // from it was changed here. Memory only: after a restart the first
    // capture takes it (a change made before was captured then).
    QHash<QString, QByteArray> m_quarantineBases;
    // The local body an entry held before a remote revision replaced it: the
    // base, should the revision be quarantined.
    QHash<QString, QByteArray> m_bodiesBeforeRemote;
};

} // namespace vorlen
