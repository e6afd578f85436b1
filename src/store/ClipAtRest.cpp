#include "store/ClipAtRest.h"

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "platform/Log.h"
#include "platform/PasteboardTypes.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "store/database/ClipDatabase.h"
#include "store/ClipList.h"
#include "store/ClipPayloadAccess.h"

#include <QElapsedTimer>

// What the database keeps of a clip's content: its titles and preview texts
// (which the list shows) and nothing else. A text key finds a copy of a text
// under another flavour list; the row keeps only a keyed digest of the text
// compared (PayloadVault::textKeyDigest), so equal texts still meet and the
// file holds nothing of them. Builds before the digest kept "text:" and the
// whole text there: a launch seals those keys and rebuilds the file once.
// Deleted rows are zeroed as they go; after the user's deletions (and after
// other removals once much of the file is free) the free pages go back and
// the write-ahead log, whose older frames still hold what was deleted, is
// emptied.

namespace vorlen {

namespace {

// The name the file remembers the one move of packed payloads into rows by.
const QString payloadsHeldInRowsPass = QStringLiteral("payloadsHeldInRows");

bool isTextLike(const ClipRepresentation& representation)
{
    switch (representation.role) {
    case ClipRepresentationRole::plainText:
    case ClipRepresentationRole::richText:
    case ClipRepresentationRole::html:
    case ClipRepresentationRole::url:
    case ClipRepresentationRole::fileURL:
        return representation.typeIdentifier != PasteboardType::previewImage;
    default:
        return false;
    }
}

// A key an earlier build stored: the compared text behind "text:", "url:" or
// "fileURL:". A digest is 64 hexadecimal digits, so a key of another length,
// or with a colon where those prefixes end, is one of them; that test costs
// a launch over a large history next to nothing.
bool isEarlierTextKey(const QString& key)
{
    constexpr qsizetype digestLength = 64;
    constexpr qsizetype longestPrefix = 8;
    return !key.isEmpty() && (key.size() != digestLength || QStringView(key).first(longestPrefix).contains(u':'));
}

// Below this (a megabyte at the default page size) the room of removed rows
// other than the user's deletions stays with the file until more is free.
constexpr qint64 minimumFreePagesToReclaim = 256;

} // namespace

ClipAtRest::ClipAtRest(const ClipList& list, ClipDatabase& database, ClipPayloadAccess& payloads,
    PayloadVault& vault, ClipStoreHost& host)
    : m_host(host)
    , m_list(list)
    , m_database(database)
    , m_payloads(payloads)
    , m_vault(vault)
{
}

std::optional<QString> ClipAtRest::plainTextKey(const QList<ClipRepresentation>& representations) const
{
    for (const ClipRepresentation& representation : representations) {
        if (!isTextLike(representation))
            continue;
        Expected<QByteArray> bytes = m_vault.payloadData(representation.payload);
        if (!bytes)
            continue;
        if (std::optional<QString> text = textFingerprintComponent(representation.role, *bytes))
            return m_vault.textKeyDigest(*text);
    }
    return std::nullopt;
}

std::optional<QString> ClipAtRest::plainTextKeyOfStoredClip(ClipItem& clip)
{
    // Payload files are written once under fresh names, so a clip's key only
    // changes with its representations; it is stored with the row, and read
    // from the files only for a row that predates the column.
    if (const std::optional<QString>& stored = clip.plainTextKey()) {
        if (stored->isEmpty())
            return std::nullopt;
        if (!isEarlierTextKey(*stored))
            return stored;
        // The earlier key is the compared text itself: its digest is what the
        // files would give, without opening them.
        const QString digest = m_vault.textKeyDigest(*stored);
        clip.rememberPlainTextKey(digest);
        m_learntTextKeys.insert(clip.id());
        m_earlierTextKeysSealed = true;
        return digest;
    }

    // A missing file may be restored from the row's synced copy first.
    (void)m_payloads.verifyPayloadFiles(clip);
    const QList<ClipRepresentation> representations = clip.representations();
    bool everyReadSucceeded = true;
    std::optional<QString> key;
    for (const ClipRepresentation& representation : representations) {
        if (!isTextLike(representation))
            continue;
        Expected<QByteArray> bytes = m_vault.payloadData(representation.payload);
        if (!bytes) {
            everyReadSucceeded = false;
            continue;
        }
        if (std::optional<QString> text = textFingerprintComponent(representation.role, *bytes)) {
            key = m_vault.textKeyDigest(*text);
            break;
        }
    }
    // A missing file may come back (from a synced copy), so only a settled
    // answer is remembered.
    if (key || everyReadSucceeded) {
        clip.rememberPlainTextKey(key.value_or(QString()));
        m_learntTextKeys.insert(clip.id());
    }
    return key;
}

void ClipAtRest::saveLearntTextKeys()
{
    // The repair passes read the keys of rows that predate the column from
    // their files, and seal the keys of an earlier build, but never save;
    // the keys are saved here once, so that no later launch or capture opens
    // those files again. The key is this machine's own: no other machine is
    // told. The repairs see every live row; rows they passed over (none,
    // unless a pass changes) are sealed here.
    for (const ClipItemPtr& clip : m_list.all()) {
        if (clip->hasPlainTextKey() && !clip->plainTextKeyIsDigest() && isEarlierTextKey(*clip->plainTextKey()))
            plainTextKeyOfStoredClip(*clip);
    }
    const std::optional<ComparedRows> compared = std::exchange(m_comparedOnceKeysSaved, std::nullopt);
    if (m_learntTextKeys.isEmpty())
        return;
    for (const ClipItemPtr& clip : m_list.all()) {
        if (m_learntTextKeys.contains(clip->id()))
            clip->keepRememberedPlainTextKey();
    }
    m_learntTextKeys.clear();
    if (Expected<void> saved = m_host.commitContext(); !saved) {
        qCWarning(lcStore) << "saving the text keys of older clips failed:" << saved.error().description();
        return;
    }
    // The keys saved are the ones the repairs compared, so their note holds.
    if (compared) {
        if (Expected<void> noted = m_database.context().container().noteRowsComparedUpTo(ClipItem::recordType(), compared->comparedBy, compared->upTo);
            !noted)
            qCWarning(lcStore) << "that no stored clips share a fingerprint or a text could not be noted:" << noted.error().description();
    }
}

void ClipAtRest::holdPackedPayloadsInRows()
{
    // The recovery database's rows are not the history's: the pack's
    // payloads stay for the main file's.
    if (m_database.inMemory() || m_database.usesRecoveryStore())
        return;
    ModelContainer& container = m_database.context().container();
    const Expected<bool> done = container.hasCompletedPass(payloadsHeldInRowsPass);
    if (!done || *done)
        return;
    QElapsedTimer timer;
    timer.start();
    // Once per file, most clips take a payload: their boxes are opened
    // together on helper threads, and those of the others go back to their rows.
    QSet<const ClipItem*> inRows;
    for (const ClipItemPtr& clip : m_list.all()) {
        if (clip->hasSealedValuesPending())
            inRows.insert(clip.get());
    }
    if (!inRows.isEmpty()) {
        if (Expected<void> opened = m_database.context().openPendingBoxes(ClipItem::recordType()); !opened)
            qCWarning(lcStore) << "the clips' sealed fields could not be read:" << opened.error().description();
    }
    QStringList held;
    ClipItemList moved;
    for (const ClipItemPtr& clip : m_list.all()) {
        if (clip->holdPayloads([this](const ClipPayloadRef& ref) { return m_vault.packedPayload(ref.fileName, ref.byteCount); }, held))
            moved.append(clip);
        else if (inRows.contains(clip.get()))
            clip->letGoOfSealedFields();
    }
    if (!moved.isEmpty()) {
        // The rows first, in one transaction: a crash before it leaves the
        // pack as it was, and one after it a pack whose rows the next
        // launch drops, its rows holding them already.
        if (Expected<void> saved = m_host.commitContext(); !saved) {
            qCWarning(lcStore) << "the short payloads could not be moved into their rows:" << saved.error().description();
            return;
        }
        for (const ClipItemPtr& clip : std::as_const(moved)) {
            clip->letGoOfStoredRepresentations();
            clip->letGoOfSealedFields();
        }
        m_payloadsMovedIntoRows = true;
    }
    if (Expected<void> dropped = m_vault.dropPacked(held); !dropped) {
        qCWarning(lcStore) << "the pack's copies of payloads held in rows could not be dropped:" << dropped.error().description();
        return;
    }
    if (Expected<void> recorded = container.recordCompletedPass(payloadsHeldInRowsPass); !recorded)
        qCWarning(lcStore) << "moving short payloads into their rows could not be recorded as done:" << recorded.error().description();
    if (!moved.isEmpty())
        qCInfo(lcStore).noquote() << QStringLiteral("moved the short payloads of %1 clips from the pack into their rows in %2 ms")
                                         .arg(moved.size())
                                         .arg(timer.elapsed());
}

void ClipAtRest::rebuildDatabaseIfNeeded()
{
    ModelContainer& container = m_database.context().container();
    if (container.configuration().inMemory)
        return;
    const bool earlierKeysSealed = std::exchange(m_earlierTextKeysSealed, false) | std::exchange(m_payloadsMovedIntoRows, false);
    // A sealed key's text is still in the file (the page it was on, free
    // space of rows an earlier build deleted, the index), and a file made
    // before free pages could be given back switches only by a rebuild.
    // Rows converted to their compact form on opening leave their room
    // spread over every page, which only a rebuild gives back.
    if (!earlierKeysSealed && container.reclaimsFreePagesIncrementally() && container.rowsConvertedOnOpen() == 0)
        return;
    QElapsedTimer timer;
    timer.start();
    if (Expected<void> rebuilt = container.rebuild(); !rebuilt) {
        // The next launch tries again: the file still reports the old mode.
        qCWarning(lcStore) << "the database could not be rebuilt:" << rebuilt.error().description();
        return;
    }
    qCInfo(lcStore).noquote() << QStringLiteral("rebuilt the database, so that nothing an earlier version left or deleted stays in it, in %1 ms")
                                     .arg(timer.elapsed());
}

void ClipAtRest::reclaimDeletedRows()
{
    ModelContainer& container = m_database.context().container();
    if (!m_database.takeDeletionToReclaim()) {
        // A capture that trims the history removes a clip each time, whose
        // content is zeroed already; giving back a page or two and emptying
        // the log on every one would cost each capture more than it saves.
        const Expected<ModelContainer::PageCounts> counts = container.pageCounts();
        if (!counts || counts->freePages < minimumFreePagesToReclaim || 4 * counts->freePages < counts->pages)
            return;
    }
    if (Expected<void> reclaimed = container.reclaimFreePages(); !reclaimed)
        qCWarning(lcStore) << "the room of deleted clips could not be given back:" << reclaimed.error().description();
}

} // namespace vorlen
