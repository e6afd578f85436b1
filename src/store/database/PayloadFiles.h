#pragma once

#include "model/ClipRepresentation.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace vorlen {

class ClipItem;
class PayloadVault;

// What one pass over the payload files found (PayloadFiles::check).
struct PayloadCheckReport {
    int checkedClips = 0;
    // Clips counted once each, by their worst file.
    int missingClips = 0;
    int damagedClips = 0;
    int unopenedClips = 0;
    // Sealed payloads exist, but none of those tried opens with a key the keyring holds.
    bool keyringLacksSealingKey = false;
    bool swept = false;
    int removedOrphans = 0;
    // Payload files bound to their clips by this pass (files of earlier builds).
    int boundFiles = 0;
    // Small files an earlier build wrote, moved into the vault's pack.
    int packedFiles = 0;

    // Each clip counted above as missing, damaged or not opened (rows that
    // did not open aside), with its change stamp and the files looked at:
    // the store counts again the clips changed or removed while the pass ran.
    struct AffectedClip {
        enum class Kind { missing, damaged, unopened };
        QUuid clipID;
        quint64 changeStamp = 0;
        Kind kind = Kind::missing;
        QStringList fileNames;
    };
    std::vector<AffectedClip> affected;
    // Drops an entry of `affected` from the counts.
    void uncount(const AffectedClip& clip);

    int affectedClips() const { return missingClips + damagedClips + unopenedClips; }
    // The one sentence the error line shows, if anything is wrong.
    std::optional<QString> message() const;
};

// File names in a compact form, for lists over every clip: a name the vault
// made (an upper-case id and its extension) is kept as its 16 id bytes and
// the number of the rest, which many names share; any other name whole, by number.
class PayloadFileNamePool {
public:
    struct Name {
        QUuid id;
        quint32 text = 0;
        friend bool operator==(const Name&, const Name&) = default;
        friend bool operator<(const Name& a, const Name& b) { return a.id != b.id ? a.id < b.id : a.text < b.text; }
    };
    Name add(const QString& fileName);
    // The name as `add` would give it, if the pool could give it at all.
    std::optional<Name> find(const QString& fileName) const;
    QString fileName(const Name& name) const;

private:
    QStringList m_texts;
    QHash<QString, quint32> m_numbers;
};

// The input of that pass, gathered on the main thread over minutes at a large
// history, so held compactly: one pooled vector of references for all clips.
struct PayloadCheckRequest {
    struct Ref {
        PayloadFileNamePool::Name name;
        // The form it holds, by its number in `forms`.
        quint32 form = 0;
        qint64 byteCount = 0;
    };
    PayloadFileNamePool names;
    std::vector<Ref> refs;
    QStringList forms;
    QHash<QString, quint32> formNumbers;
    // The payloads of every clip whose row opened: each its run [first, end) of refs.
    std::vector<std::pair<quint32, quint32>> clips;
    // The id of each of those clips, which its files are bound to (PayloadVault::bindPayload).
    std::vector<QUuid> clipIDs;
    // The change stamp (PersistentModel::changeStamp) each was read at.
    std::vector<quint64> clipStamps;
    // Clips whose rows did not open with this keyring's key.
    int unopenedRows = 0;
    // Present for a sweep: every file name a record, an undo step or a
    // pending removal still names, sorted (sealNamedFiles). Files outside it
    // older than the cutoff go.
    std::optional<std::vector<PayloadFileNamePool::Name>> namedFiles;
    QDateTime orphanCutoff;
    // With a sweep, small files written before this move into the pack.
    QDateTime packFilesWrittenBefore;

    // Appends payloads to the pool and gives their run.
    std::pair<quint32, quint32> addRefs(const QList<ClipPayloadRef>& payloads);
    void addClip(const QList<ClipPayloadRef>& payloads) { clips.push_back(addRefs(payloads)); }
    // The run's references, bound to `clipID` and their forms when it is given.
    QList<ClipPayloadRef> clipPayloads(std::pair<quint32, quint32> run, const QUuid& clipID = QUuid()) const;
    void addNamedFile(const QString& fileName);
    void sealNamedFiles();
    bool namesFile(const QString& fileName) const;
};

// The store's side of the payload files, and the only store code that touches
// them (always through the vault): making sure a clip's files exist, restoring
// missing ones from the sealed copies its record carries, the sealed copies
// that undo and the record-borne sync keep, and the removal of the files of
// deleted clips. Main thread only.
class PayloadFiles final {
public:
    explicit PayloadFiles(PayloadVault& vault);

    // ---------------------------------------------------------------------------
    // Verification
    // Makes sure the clip's payload files exist, restoring missing ones from
    // its synced copies; missing files without a copy are not an error. A clip
    // found complete is not looked at again while its file names stay the same.
    Expected<void> verify(const ClipItem& clip);
    // Forgets the clip's entry and verifies again, ignoring a failure.
    void reverify(const ClipItem& clip);
    // Clip id to the payload file names last found complete, in representation order.
    const QHash<QUuid, QStringList>& verifiedFileNames() const { return m_verified; }
    void forgetVerified(const QUuid& clipID) { m_verified.remove(clipID); }
    void forgetAllVerified() { m_verified.clear(); }
    void keepVerifiedOnly(const QSet<QUuid>& clipIDs);

    // ---------------------------------------------------------------------------
    // Sealed copies
    // The stored bytes of one payload; nothing when its name is unsafe or the file cannot be read.
    std::optional<QByteArray> sealedCopy(const QString& fileName) const;
    // The readable payloads of these representations, by file name.
    QMap<QString, QByteArray> sealedCopies(const QList<ClipRepresentation>& representations) const;
    // Puts sealed bytes back under their name unless a file of that name
    // exists: what is there is never overwritten. Failures are ignored, as
    // for every restore that is only a convenience.
    void restoreIfMissing(const QString& fileName, const QByteArray& sealedBytes);

    // ---------------------------------------------------------------------------
    // Removal
    // The files of rows just removed from the context. They go only once the
    // save that removes the rows has committed: a crash in between must leave
    // each surviving row with its file. Every verified entry is forgotten now.
    void removeAfterSave(const QList<ClipRepresentation>& representations);
    // The same for files named outright (a sync's received chunks of a clip).
    void removeAfterSave(const QStringList& fileNames);
    // Call after every successful save of the context.
    void saveCommitted();
    // Files of a capture that never became a row: nothing names them, so they go at once.
    void removeNow(const QList<ClipRepresentation>& representations);
    // Names whose rows are gone but whose removal waits for a save.
    const QSet<QString>& awaitingRemoval() const { return m_awaitingRemoval; }

    static QStringList fileNames(const QList<ClipRepresentation>& representations);

    // Looks at every clip's files without opening large ones: missing, cut
    // short, bound to another clip, form or name, or (for the smallest
    // payload of each clip, when it is small) not opening; binds the intact
    // files of earlier builds to their clips; then sweeps orphans. Runs on
    // any thread.
    static PayloadCheckReport check(const PayloadVault& vault, const PayloadCheckRequest& request);
    // Payloads up to this size are opened by the check.
    static constexpr qint64 checkOpenLimit = 64 * 1024;

private:
    PayloadVault& m_vault;
    QHash<QUuid, QStringList> m_verified;
    QSet<QString> m_awaitingRemoval;
};

} // namespace vorlen
