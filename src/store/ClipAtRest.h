#pragma once

#include "model/ClipRepresentation.h"
#include "store/ClipStoreHost.h"

#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

struct ClipStoreState;

// What the database keeps at rest: the keyed digests that stand for a clip's
// text (its text key), the launch's sealing of an earlier build's keys, and
// giving back the room of deleted rows.
//
// A part of the store, used by the store and its other parts.
class ClipAtRest {
public:
    ClipAtRest(ClipStoreState& state, ClipStoreHost& host);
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

private:
    ClipStoreHost& m_host;
    ClipStoreState* d;
};

} // namespace vorlen
