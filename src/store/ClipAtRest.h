#pragma once

#include "model/ClipRepresentation.h"
#include "store/ClipList.h"
#include "store/ClipStoreHost.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QString>

#include <optional>

namespace vorlen {

class ClipDatabase;
class ClipPayloadAccess;
class PayloadVault;

// What the database keeps at rest: the keyed digests that stand for a clip's
// text (its text key), the launch's sealing of an earlier build's keys, and
// giving back the room of deleted rows.
//
// A part of the store, used by the store and its other parts.
class ClipAtRest {
public:
    ClipAtRest(const ClipList& list, ClipDatabase& database, ClipPayloadAccess& payloads,
        PayloadVault& vault, ClipStoreHost& host);
    ClipAtRest(const ClipAtRest&) = delete;
    ClipAtRest& operator=(const ClipAtRest&) = delete;

    // A text's key: the keyed digest of the text a copy's flavours give,
    // which finds a copy of it under another flavour list.
    std::optional<QString> plainTextKey(const QList<ClipRepresentation>& representations) const;
    std::optional<QString> plainTextKeyOfStoredClip(ClipItem& clip);
    // Saves the text keys that launch read from files or sealed from an
    // earlier build's form.
    void saveLearntTextKeys();
    // Once per file: the short payloads an earlier build packed go into
    // their clips' rows, then leave the pack.
    void holdPackedPayloadsInRows();
    // Rewrites the file once where an earlier build left text in it (in keys
    // or in the free space of deleted rows) or it cannot give free pages back.
    void rebuildDatabaseIfNeeded();
    // After a save that removed rows: after the user's deletions, and after
    // others once free pages make up much of the file, the free pages go
    // back and the log is emptied.
    void reclaimDeletedRows();

    // The repairs' note that they compared every stored row up to a key by
    // these columns and found nothing: held back while text keys learnt at
    // launch wait to be saved, as saving them would take a note written
    // before away; written once they are saved.
    struct ComparedRows {
        QStringList comparedBy;
        qint64 upTo = 0;
    };
    bool hasLearntTextKeys() const { return !m_learntTextKeys.isEmpty(); }
    void holdComparedNote(std::optional<ComparedRows> note) { m_comparedOnceKeysSaved = std::move(note); }

private:
    ClipStoreHost& m_host;
    const ClipList& m_list;
    ClipDatabase& m_database;
    ClipPayloadAccess& m_payloads;
    PayloadVault& m_vault;

    // Clips whose text key was read from their files (their row predates the
    // stored key) and not saved yet; the launch saves them.
    QSet<QUuid> m_learntTextKeys;
    std::optional<ComparedRows> m_comparedOnceKeysSaved;
    // A key of an earlier build (the text itself) was sealed into a digest:
    // the file still holds the text until it is rebuilt.
    bool m_earlierTextKeysSealed = false;
    // Short payloads moved from the pack into their rows: every row was
    // written anew, leaving its old room spread over the file.
    bool m_payloadsMovedIntoRows = false;
};

} // namespace vorlen
