#pragma once

#include "model/ClipCategory.h"
#include "model/ClipItemSnapshot.h"
#include "model/ClipKind.h"
#include "model/ClipRepresentation.h"
#include "model/InternedText.h"
#include "model/ParsedClip.h"
#include "platform/Date.h"
#include "platform/persistence/PersistentModel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

// The persistent record of one clip. Scalar fields are plain getters and
// setters (a setter that changes the value marks the record changed for the
// next save). The three byte fields are loaded from the database on first use
// and read through guards: a record that was removed, or whose row is gone,
// answers with the last bytes it knew.
class ClipItem final : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& persistentType() const override { return recordType(); }

    // A record with the schema's defaults (new id, now, "unknown", "history", ...).
    ClipItem();
    explicit ClipItem(StoredRowTag);
    static std::shared_ptr<ClipItem> make() { return std::make_shared<ClipItem>(); }
    // A new clip of `category` captured at `date`.
    static std::shared_ptr<ClipItem> initFromParsedClip(const ParsedClip& parsed, const ClipCategory& category, Date date);
    // The clip the snapshot describes, with the snapshot's id. The snapshot's
    // sealed payload files are not touched; the caller restores them.
    static std::shared_ptr<ClipItem> initFromSnapshot(const ClipItemSnapshot& snapshot);

    const QUuid& id() const { return m_id; }
    void setId(const QUuid& value);
    const QString& kindRaw() const { return m_kindRaw.text(); }
    void setKindRaw(const QString& value);
    Date createdAt() const { return m_createdAt; }
    void setCreatedAt(Date value);
    Date updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(Date value);
    double sortKey() const { return m_sortKey; }
    void setSortKey(double value);
    // Both digests are held compactly (DigestText): each read makes its text.
    QString fingerprintValue() const { return sealedFields().fingerprintValue.text(); }
    bool hasFingerprint(const QString& value) const { return sealedFields().fingerprintValue.holds(value); }
    // For comparing clips with each other without making texts.
    const DigestText& fingerprintDigest() const { return sealedFields().fingerprintValue; }
    void setFingerprintValue(const QString& value);
    // The text key that finds a copy of the same text under another flavour
    // list, a keyed digest of the text (never the text): unset until first
    // known, empty when the clip has none. Setting new representations unsets it.
    std::optional<QString> plainTextKey() const
    {
        return m_plainTextKey ? std::optional<QString>(m_plainTextKey->text()) : std::nullopt;
    }
    bool hasPlainTextKey() const { return m_plainTextKey.has_value(); }
    // The key as it is held, for comparing clips without making texts.
    const std::optional<DigestText>& plainTextKeyDigest() const { return m_plainTextKey; }
    // A key held as a digest is of this build's kind, never an earlier build's text.
    bool plainTextKeyIsDigest() const { return m_plainTextKey && m_plainTextKey->isDigest(); }
    void setPlainTextKey(const std::optional<QString>& value);
    // The same for a key read back from the files of an unchanged row: it is
    // not a change of its own (a repair pass that reads it writes nothing),
    // and is written with the row's next change or when kept.
    void rememberPlainTextKey(const QString& value) { m_plainTextKey = DigestText(value); }
    void keepRememberedPlainTextKey()
    {
        if (m_plainTextKey)
            noteChange();
    }
    const std::optional<QString>& customTitle() const { return sealedFields().customTitle; }
    void setCustomTitle(const std::optional<QString>& value);
    const QString& previewTitle() const { return sealedFields().previewTitle; }
    void setPreviewTitle(const QString& value);
    const QString& previewSubtitle() const { return sealedFields().previewSubtitle; }
    void setPreviewSubtitle(const QString& value);
    // Titles that reached the clip by another way than a capture (a peer's
    // record, an earlier build's row) may have been decoded twice: they are
    // set to their single decoding. Whether any changed.
    bool repairTitleEncoding();
    qint64 payloadByteCount() const { return m_payloadByteCount; }
    void setPayloadByteCount(qint64 value);
    qint64 width() const { return m_width; }
    void setWidth(qint64 value);
    qint64 height() const { return m_height; }
    void setHeight(qint64 value);
    const QString& categoryRaw() const { return m_categoryRaw.text(); }
    void setCategoryRaw(const QString& value);
    bool isFavorite() const { return m_isFavorite; }
    void setIsFavorite(bool value);
    const std::optional<QString>& sourceBundleIdentifier() const { return sealedFields().sourceBundleIdentifier; }
    void setSourceBundleIdentifier(const std::optional<QString>& value);
    const QString& sourceName() const { return sealedFields().sourceName; }
    void setSourceName(const QString& value);

    // Guarded reads of the stored byte fields (the last known bytes when the
    // row can no longer be read).
    std::optional<QByteArray> sourceIconPNGData() const;
    QByteArray representationsData() const;
    std::optional<QByteArray> syncedPayloadsData() const;

    // `unknown` when kindRaw names no kind.
    ClipKind kind() const;
    void setKind(ClipKind kind);

    // Decoded once per object; unreadable bytes read as an empty list.
    // Payloads held in the row come with their bytes (opening the row's box).
    QList<ClipRepresentation> representations() const;
    // Ignored on a removed record. A payload given with its bytes
    // (ClipPayloadRef::heldBytes) is held in the row's box; one given
    // without them that the clip holds already stays held.
    void setRepresentations(const QList<ClipRepresentation>& representations);
    // Takes into the row the short payloads that `packed` gives the bytes
    // of (those of an earlier build's pack), keeping the text key, which
    // the bytes do not change, and nothing decoded on the object. Whether
    // any was taken; the names the row holds (taken now or before) are
    // added to `held`.
    bool holdPayloads(const std::function<std::optional<QByteArray>(const ClipPayloadRef&)>& packed, QStringList& held);
    // The bytes of the payloads the row holds, by name, read without
    // keeping them (or the row's box) on the object.
    QHash<QString, QByteArray> heldPayloadsByName() const;
    // Once saved, the list goes back to the row until its next use.
    void letGoOfStoredRepresentations();
    QList<SyncedClipPayload> syncedPayloads() const;
    // true when it wrote; false on a removed record or an equal list.
    bool setSyncedPayloads(const QList<SyncedClipPayload>& payloads);
    // The same lists, read without keeping them on the object: for a pass
    // over the whole history, which would otherwise leave every clip holding
    // its stored and decoded lists for the rest of the run. A payload held
    // in the row is marked so, without its bytes: the row's box stays shut.
    QList<ClipRepresentation> peekRepresentations() const;
    QList<SyncedClipPayload> peekSyncedPayloads() const;
    std::optional<QByteArray> sourceIconData() const;
    // Ignored on a removed record.
    void setSourceIcon(const std::optional<QByteArray>& data);

    // The trimmed custom title, else the kind word ("Image", "Clip", ...).
    QString displayTitle() const;
    // Trims; an empty title or the kind word clears the custom title.
    void rename(const QString& title);
    bool isFromUniversalClipboard() const;
    // Its sealed fields did not open with this computer's keys: it was saved
    // under a key the keyring no longer holds (a keyring reset or replaced).
    // It is kept as it was; it shows nothing of its content, and nothing of
    // it can be pasted.
    bool isSealedWithAnotherKey() const { return holdsUnopenedSealedValues(); }

    // The fields every copy of the record carries.
    ClipRecordFields recordFields() const;
    // Every stored field; the sealed payload map is left empty for the caller.
    ClipItemSnapshot snapshotFields() const;

    // Counts changes of the fields a card shows (titles, kind, sizes, folder,
    // favourite, source, icon, representations), in memory only. Views hold on
    // to the record object, so its identity alone cannot tell them that it was
    // renamed or moved; a new revision does.
    // Revisions come from one counter shared by every clip object, so a
    // revision names one state of one object.
    quint64 revision() const { return m_revision; }
    // The highest revision given out so far: unchanged means no clip changed.
    static quint64 latestRevision();
    // Moves with every change of a field that places a clip in the list (id,
    // creation date, sort key, folder): unchanged means every clip kept its place.
    static quint64 latestPlacementRevision();

    // For a pass over the whole history that read the sealed fields of a
    // clip a launch left in its row (see RecordType::opensBoxOnUse): they go
    // back to the row unless they changed, and are opened again at their
    // next use, so that the pass does not leave every clip holding them.
    void letGoOfSealedFields() const;
    // For a scratch record in no context, filled from one row's box after
    // another (ModelContext::BoxReader): the fields of the row before go.
    void clearSealedFields() { m_sealed = std::make_unique<SealedFields>(); }
    // The title a card shows for these values.
    static QString displayTitleFor(const std::optional<QString>& customTitle, ClipKind kind);

protected:
    void didSave() override;

private:
    enum LazySlot { sourceIconSlot = 0, representationsSlot = 1, syncedPayloadsSlot = 2 };

    // The sealed columns of the record, in the order they stand among the others.
    static QList<RecordColumn> sealedTitleColumns();
    static QList<RecordColumn> sealedSourceColumns();

    std::optional<QByteArray> guardedRead(LazySlot slot, const std::optional<QByteArray>& dataCopy, bool keep = true) const;
    // noteChange() plus a new revision.
    void noteShownChange();
    void notePlacementChange();

    // First: it fits in the base's last word (PersistentModel's fields),
    // which a launch's hundred thousand records would otherwise pad.
    bool m_isFavorite = false;
    QUuid m_id;
    InternedText m_kindRaw { QStringLiteral("unknown") };
    InternedText m_categoryRaw { ClipCategory::historyID() };
    Date m_createdAt;
    Date m_updatedAt;
    double m_sortKey = 0;
    qint64 m_payloadByteCount = 0;
    qint64 m_width = 0;
    qint64 m_height = 0;
    quint64 m_revision = 0;
    std::optional<DigestText> m_plainTextKey;

    // The fields a row keeps in its sealed box. A launch leaves the boxes in
    // the file and each is opened at the first use of one of them, so a clip
    // never shown, searched or changed holds none of them.
    struct SealedFields {
        DigestText fingerprintValue;
        std::optional<QString> customTitle;
        QString previewTitle;
        QString previewSubtitle;
        std::optional<QString> sourceBundleIdentifier;
        QString sourceName = QStringLiteral("Unknown");
        // The payloads held in the row, in the order of the representations
        // that mark them held.
        QList<QByteArray> heldPayloads;
        // The row left the title out: it is the first held payload's text.
        bool previewTitleHeld = false;
    };
    // The held payloads' bytes into the marked references of `list`.
    void fillHeldPayloads(QList<ClipRepresentation>& list) const;
    // Names this clip and each form as what its payloads are bound to.
    void bindPayloadsToClip(QList<ClipRepresentation>& list) const;
    static QList<QByteArray> heldPayloadsOf(const QList<ClipRepresentation>& list);
    const SealedFields& sealedFields() const
    {
        openSealedValues();
        return m_sealed ? *m_sealed : emptySealedFields();
    }
    // Opened first: a change starts from the row's values.
    SealedFields& writableSealedFields()
    {
        openSealedValues();
        return storedSealedFields();
    }
    // For filling from the row itself, which must not open it again.
    SealedFields& storedSealedFields() const
    {
        if (!m_sealed)
            m_sealed = std::make_unique<SealedFields>();
        return *m_sealed;
    }
    static const SealedFields& emptySealedFields();
    mutable std::unique_ptr<SealedFields> m_sealed;

    // Memory only: decoded lists and the last known bytes behind them. Made
    // when a clip's bytes are first used, so the records a launch reads for
    // the list carry only the fields a list needs.
    struct Decoded {
        std::optional<QList<ClipRepresentation>> representations;
        std::optional<QByteArray> representationsData;
        std::optional<QList<SyncedClipPayload>> syncedPayloads;
        std::optional<QByteArray> syncedPayloadsData;
        std::optional<QByteArray> sourceIconPNGData;
    };
    Decoded& decoded() const;
    mutable std::unique_ptr<Decoded> m_decoded;
};

} // namespace vorlen
