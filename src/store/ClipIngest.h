#pragma once

#include "model/ParsedClip.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "store/ClipInsertOutcome.h"
#include "store/order/ClipItemList.h"
#include "store/ClipList.h"
#include "store/ClipStoreHost.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vorlen {

class ClipAtRest;
class ClipDatabase;
class ClipDeletion;
class ClipEdits;
class ClipFolderRecords;
class ClipPayloadAccess;
class PayloadVault;
class UserPreferences;

// The program's own desktop id, which copies made in its own windows carry as
// their source, unless the launch names another.
inline QString defaultOwnBundleIdentifier() { return QStringLiteral("vorlen"); }

// Where a copy enters the store: a parsed copy becomes a clip, an earlier copy
// of it comes to the top (by fingerprint or text key), a hand-off placeholder
// takes the content that followed it, and the history is trimmed to its
// limit. Capture keeps the published list in order through its steps
// (ClipList) instead of reading the table again.
//
// A part of the store, made with the parts it uses; the list and the
// reload are the only ones that replace the published list. It saves
// through its host. Reached as `ClipStore::ingest()`.
class ClipIngest {
public:
    ClipIngest(ClipList& list, ClipDatabase& database, ClipAtRest& atRest, ClipDeletion& deletion,
        ClipEdits& edits, ClipFolderRecords& folders, ClipPayloadAccess& payloads, PayloadVault& vault,
        UserPreferences& preferences, Clock& clock, QString ownBundleIdentifier, ClipStoreHost& host);
    ClipIngest(const ClipIngest&) = delete;
    ClipIngest& operator=(const ClipIngest&) = delete;

    ClipInsertOutcome insertCapturedClip(const ParsedClip& parsed);
    // What a launch's first capture would do once (the pack opened, the
    // screening's patterns compiled, the lookups' statements prepared),
    // done ahead at idle so that the first copy costs what any copy costs.
    // Changes nothing the user could see, and makes no file.
    void prepareForCaptures();
    // Clips made whole by their maker (the samples of a first start, a large
    // history made at once for a benchmark) go in as rows of their own,
    // without a capture's checks, duplicates or trim, in one save; the next
    // reload publishes them.
    Expected<void> insertSeededClips(const QList<std::shared_ptr<ClipItem>>& clips);
    // Removes the payload files of a capture that did not become a clip.
    void deleteParsedPayloadFiles(const ParsedClip& parsed);
    void applyCapturedTitle(const QString& fingerprint, const QString& title);
    // Whether a clip of this content was deleted (its tombstone is kept).
    bool isDeletedContent(const QString& fingerprint);
    // Whether the last capture's duplicate look-up had to read the stored
    // fingerprints' hashes again (another writer had saved rows meanwhile).
    bool lastLookupReadStoredValues() const;
    // Capture reports its failures on the store's error line, which the menu shows.
    void setLastErrorMessage(const QString& message);

    // Duplicates, shared with the repairs.
    // Takes the fingerprint the clip's files give now, unless a tombstone of
    // it would then remove the clip. True when it changed.
    bool adoptFingerprint(ClipItem& clip);
    // What a duplicate about to go leaves to the clip that stays. True when it changed.
    bool foldDuplicateIntoKeeper(ClipItem& keeper, const ClipItem& duplicate);

private:
    ClipItemPtr findExistingClip(const ParsedClip& parsed, const std::optional<QString>& parsedKey);
    std::optional<QString> storedFingerprint(const ClipItem& clip) const;
    ClipItemPtr findHandoffCounterpart(const ParsedClip& parsed) const;
    ClipInsertOutcome mergeHandoffCopy(const ParsedClip& parsed, const ClipItemPtr& counterpart);
    bool updateSourceApplication(ClipItem& clip, const SourceApplication& source);
    // Deletes the history clips over the limit; every clip it removed.
    ClipItemList trimHistory(qsizetype liveHistoryCount);

    ClipStoreHost& m_host;
    ClipList& m_list;
    ClipDatabase& m_database;
    ClipAtRest& m_atRest;
    ClipDeletion& m_deletion;
    ClipEdits& m_edits;
    ClipFolderRecords& m_folders;
    ClipPayloadAccess& m_payloads;
    PayloadVault& m_vault;
    UserPreferences& m_preferences;
    Clock& m_clock;
    QString m_ownBundleIdentifier;
};

// Whether a clip's stored source should give way to an incoming one.
bool shouldReplaceSource(const std::optional<QString>& storedBundleIdentifier, const QString& storedName,
    const SourceApplication& incoming, const QString& ownBundleIdentifier = defaultOwnBundleIdentifier());
// This program itself, under any of its names.
bool isOwnApplication(const std::optional<QString>& bundleIdentifier, const QString& name,
    const QString& ownBundleIdentifier = defaultOwnBundleIdentifier());

} // namespace vorlen
