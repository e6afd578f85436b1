// Capture ingest: a parsed copy becomes a clip, an earlier copy of it comes
// to the top, and the published list is kept in order without a reload.
#include "store/ClipIngest.h"

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/ModelSchema.h"
#include "model/PayloadVault.h"
#include "model/TextDecoding.h"
#include "model/UserPreferences.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/PasteboardTypes.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipAtRest.h"
#include "store/database/ClipDatabase.h"
#include "store/database/ClipDuplicateFilter.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipList.h"
#include "store/order/ClipOrdering.h"
#include "store/ClipPayloadAccess.h"
#include "store/SecretScreening.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vorlen {

namespace {

constexpr double handoffWindowSeconds = 15.0;

bool isUnknownKind(const QString& kindRaw)
{
    const std::optional<ClipKind> kind = clipKindFromRaw(kindRaw);
    return !kind || *kind == ClipKind::unknown;
}

bool isLiveHistoryClip(const ClipItem& clip)
{
    return !clip.isDeleted() && clip.categoryRaw() == ClipCategory::historyID();
}

} // namespace

ClipIngest::ClipIngest(ClipList& list, ClipDatabase& database, ClipAtRest& atRest, ClipDeletion& deletion,
    ClipEdits& edits, ClipFolderRecords& folders, ClipPayloadAccess& payloads, PayloadVault& vault,
    UserPreferences& preferences, Clock& clock, QString ownBundleIdentifier, ClipStoreHost& host)
    : m_host(host)
    , m_list(list)
    , m_database(database)
    , m_atRest(atRest)
    , m_deletion(deletion)
    , m_edits(edits)
    , m_folders(folders)
    , m_payloads(payloads)
    , m_vault(vault)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_ownBundleIdentifier(std::move(ownBundleIdentifier))
{
}

// ---------------------------------------------------------------------------
// Capture ingest

ClipInsertOutcome ClipIngest::insertCapturedClip(const ParsedClip& parsed)
{
    m_host.crashPoint("capture-written");
    if (m_preferences.capturePaused()) {
        deleteParsedPayloadFiles(parsed);
        return ClipInsertOutcome::capturePaused();
    }
    if (parsed.source.bundleIdentifier && m_preferences.excludedAppBundleIDs().contains(*parsed.source.bundleIdentifier)) {
        deleteParsedPayloadFiles(parsed);
        return ClipInsertOutcome::ignoredApp(*parsed.source.bundleIdentifier);
    }
    if (m_preferences.sensitiveDetectionEnabled() && looksLikeSecret(parsed.previewTitle, parsed.previewSubtitle)) {
        deleteParsedPayloadFiles(parsed);
        return ClipInsertOutcome::likelySecret();
    }

    // Read once from the capture's own files: both the duplicate search and the new row use it.
    const std::optional<QString> parsedKey = m_atRest.plainTextKey(parsed.representations);
    if (ClipItemPtr existing = findExistingClip(parsed, parsedKey)) {
        deleteParsedPayloadFiles(parsed);
        const qsizetype liveHistoryCount = m_list.liveHistoryCount();
        // Its key is read with the clip still in the list, as the top of the
        // history may be the clip itself, and its place before the key moves;
        // the list keeps it there until the save is done.
        const double frontKey = m_list.nextSortKey(ClipCategory::historyID());
        const std::optional<qsizetype> place = m_list.placeOf(existing);
        adoptFingerprint(*existing);
        updateSourceApplication(*existing, parsed.source);
        existing->setSortKey(frontKey);
        existing->setUpdatedAt(m_clock.now());
        m_host.saveCaptureNow();
        m_list.publishMove(existing, place, liveHistoryCount);
        m_database.duplicates().noteCaptureEnded(ClipDuplicateFilter::WrittenRow { existing->fingerprintValue(), existing->plainTextKey() });
        return ClipInsertOutcome::movedToFront();
    }

    if (ClipItemPtr counterpart = findHandoffCounterpart(parsed)) {
        ClipInsertOutcome merged = mergeHandoffCopy(parsed, counterpart);
        m_database.duplicates().noteCaptureEnded(std::nullopt);
        return merged;
    }

    const Date now = m_clock.now();
    const qsizetype liveHistoryCount = m_list.liveHistoryCount() + 1;
    // The capture time alone would sort a new copy below a clip that was just
    // moved to the front or restored (their keys are one above the folder's top).
    const double sortKey = std::max(now.secondsSinceReferenceDate, m_list.nextSortKey(ClipCategory::historyID()));
    std::shared_ptr<ClipItem> clip = ClipItem::initFromParsedClip(parsed, ClipCategory::history(), now);
    clip->setSortKey(sortKey);
    if (parsedKey)
        clip->setPlainTextKey(*parsedKey);
    m_database.context().insert(clip);
    m_preferences.setLastICloudSyncPreparedAt(now);
    m_host.saveCaptureNow();
    m_host.crashPoint("capture-saved");
    m_payloads.bindPayloadFiles(*clip);
    // The published list already holds every other row in order: the new one
    // goes into its place, the trim takes the tail, and the list is
    // republished without reading the table again.
    m_list.insertInOrder(clip, liveHistoryCount);
    const ClipItemList trimmed = trimHistory(liveHistoryCount);
    m_list.publishCapture(clip, trimmed, liveHistoryCount);
    for (const ClipItemPtr& trimmedClip : trimmed)
        m_database.payloadFiles().forgetVerified(trimmedClip->id());
    m_folders.applySyncedFoldersToPreferences();
    m_host.scheduleCloudSyncStart();
    m_database.duplicates().noteCaptureEnded(ClipDuplicateFilter::WrittenRow { parsed.fingerprint.value, parsedKey });
    return ClipInsertOutcome::saved();
}

void ClipIngest::prepareForCaptures()
{
    m_vault.prepareForWrites();
    // The screening's patterns are compiled on their first match; this
    // text passes every stage.
    if (m_preferences.sensitiveDetectionEnabled())
        (void)looksLikeSecret(QStringLiteral("warmup-text-piece1"), QString());
    // The duplicate lookups' statements are prepared by a lookup no row
    // answers; it reads and keeps nothing.
    const auto none = [](const ClipItem&) { return false; };
    const QString nothing = QStringLiteral("\x01");
    (void)m_database.context().fetchWhere<ClipItem>(QStringLiteral("fingerprintValue"), nothing, none);
    (void)m_database.context().fetchWhere<ClipItem>(QStringLiteral("plainTextKey"), nothing, none);
    // The stored fingerprints' hashes are read by a ruling on a copy no row holds.
    (void)m_database.duplicates().rulesOutFingerprint(nothing, false);
}

Expected<void> ClipIngest::insertSeededClips(const QList<std::shared_ptr<ClipItem>>& clips)
{
    for (const std::shared_ptr<ClipItem>& clip : clips)
        m_database.context().insert(clip);
    return m_host.commitContext();
}

void ClipIngest::deleteParsedPayloadFiles(const ParsedClip& parsed)
{
    m_database.payloadFiles().removeNow(parsed.representations);
}

void ClipIngest::applyCapturedTitle(const QString& fingerprint, const QString& title)
{
    const DigestText digest(fingerprint);
    const auto found = std::find_if(m_list.all().cbegin(), m_list.all().cend(),
        [&](const ClipItemPtr& clip) { return clip->fingerprintDigest() == digest; });
    if (found != m_list.all().cend())
        m_edits.renameClip(*found, title);
}

bool ClipIngest::lastLookupReadStoredValues() const
{
    return m_database.duplicates().lastRulingReadTheFile();
}

bool ClipIngest::isDeletedContent(const QString& fingerprint)
{
    return m_deletion.hasFingerprintTombstone(fingerprint);
}

void ClipIngest::setLastErrorMessage(const QString& message)
{
    m_host.setLastErrorMessage(message);
}

ClipItemPtr ClipIngest::findExistingClip(const ParsedClip& parsed, const std::optional<QString>& parsedKey)
{
    // Looked up over the table's indexes rather than by walking the list; of
    // several matches the one nearest the top wins, as a walk would find it.
    // A fingerprint no stored row holds, told apart by the hashes of the
    // stored ones, and rows without a text key when there are none, are not
    // looked up: a new text reads no row.
    ClipDuplicateFilter& filter = m_database.duplicates();
    const bool noSameFingerprint = filter.rulesOutFingerprint(parsed.fingerprint.value, parsedKey.has_value());
    const QString& history = ClipCategory::historyID();
    auto first = [](const QList<std::shared_ptr<ClipItem>>& found) -> ClipItemPtr {
        const auto top = std::min_element(found.cbegin(), found.cend(),
            [](const ClipItemPtr& a, const ClipItemPtr& b) { return ClipOrdering::clipOrder(*a, *b); });
        return top == found.cend() ? nullptr : *top;
    };
    const QString& fingerprint = parsed.fingerprint.value;
    if (!noSameFingerprint) {
        if (auto found = m_database.context().fetchWhere<ClipItem>(QStringLiteral("fingerprintValue"), fingerprint,
                [&](const ClipItem& clip) { return clip.fingerprintValue() == fingerprint && clip.categoryRaw() == history; })) {
            if (ClipItemPtr clip = first(*found))
                return clip;
        }
    }
    if (!parsedKey)
        return nullptr;
    QList<std::shared_ptr<ClipItem>> sameText;
    if (auto found = m_database.context().fetchWhere<ClipItem>(QStringLiteral("plainTextKey"), *parsedKey,
            [&](const ClipItem& clip) { return clip.plainTextKey() == parsedKey && clip.categoryRaw() == history; }))
        sameText = *found;
    // Rows saved without a key (made before it was stored, or whose files
    // changed) are read once; the key goes with this capture's save.
    if (filter.knowsEveryRowHasATextKey())
        return first(sameText);
    if (auto unsaved = m_database.context().fetchWhere<ClipItem>(QStringLiteral("plainTextKey"), SqlValue(),
            [&](const ClipItem& clip) { return clip.categoryRaw() == history && (!clip.plainTextKey() || clip.plainTextKey() == parsedKey); })) {
        for (const std::shared_ptr<ClipItem>& clip : *unsaved) {
            const bool known = clip->plainTextKey().has_value();
            if (m_atRest.plainTextKeyOfStoredClip(*clip) == parsedKey && !sameText.contains(clip))
                sameText.append(clip);
            if (!known)
                clip->keepRememberedPlainTextKey();
        }
    }
    return first(sameText);
}

std::optional<QString> ClipIngest::storedFingerprint(const ClipItem& clip) const
{
    QList<QByteArray> components;
    for (const ClipRepresentation& representation : clip.representations()) {
        if (representation.typeIdentifier == PasteboardType::previewImage)
            continue;
        Expected<QByteArray> bytes = m_vault.payloadData(representation.payload);
        if (!bytes)
            continue;
        components.append(fingerprintComponent(representation.role, *bytes));
    }
    if (components.isEmpty())
        return std::nullopt;
    return makeFingerprint(components);
}

bool ClipIngest::adoptFingerprint(ClipItem& clip)
{
    const std::optional<QString> fingerprint = storedFingerprint(clip);
    if (!fingerprint || *fingerprint == clip.fingerprintValue())
        return false;
    // A clip that carried another fingerprint when this one was deleted
    // outlived that deletion; taking the fingerprint now would hand the clip
    // to its tombstone at the next launch, here and on every other machine.
    if (m_deletion.fingerprintTombstoneCovers(*fingerprint, clip))
        return false;
    clip.setFingerprintValue(*fingerprint);
    return true;
}

bool ClipIngest::updateSourceApplication(ClipItem& clip, const SourceApplication& source)
{
    if (!shouldReplaceSource(clip.sourceBundleIdentifier(), clip.sourceName(), source, m_ownBundleIdentifier))
        return false;
    clip.setSourceBundleIdentifier(source.bundleIdentifier);
    clip.setSourceName(source.name);
    if (!clip.isDeleted())
        clip.setSourceIcon(source.iconPNGData);
    return true;
}

bool isOwnApplication(const std::optional<QString>& bundleIdentifier, const QString& name, const QString& ownBundleIdentifier)
{
    if (bundleIdentifier) {
        if ((!ownBundleIdentifier.isEmpty() && *bundleIdentifier == ownBundleIdentifier)
            || *bundleIdentifier == u"com.kelmora.VorlenMacApp" || *bundleIdentifier == u"com.kelmora.Tamrix")
            return true;
    }
    return name.compare(u"Vorlen", Qt::CaseInsensitive) == 0 || name.compare(u"Tamrix", Qt::CaseInsensitive) == 0;
}

bool shouldReplaceSource(const std::optional<QString>& storedBundleIdentifier, const QString& storedName,
    const SourceApplication& incoming, const QString& ownBundleIdentifier)
{
    if (incoming.name == u"Unknown")
        return false;
    if (storedBundleIdentifier == incoming.bundleIdentifier && storedName == incoming.name)
        return false;
    const bool storedIsUniversal = SourceApplication::isUniversalClipboardSource(storedBundleIdentifier, storedName);
    const bool incomingIsUniversal = incoming.isUniversalClipboard();
    if (storedIsUniversal != incomingIsUniversal)
        return incomingIsUniversal;
    const bool storedIsOwn = isOwnApplication(storedBundleIdentifier, storedName, ownBundleIdentifier);
    const bool incomingIsOwn = isOwnApplication(incoming.bundleIdentifier, incoming.name, ownBundleIdentifier);
    if (storedIsOwn != incomingIsOwn)
        return storedIsOwn;
    return storedName == u"Unknown";
}

ClipItemPtr ClipIngest::findHandoffCounterpart(const ParsedClip& parsed) const
{
    if (parsed.kind != ClipKind::image && parsed.kind != ClipKind::screenshot && parsed.kind != ClipKind::file)
        return nullptr;
    const Date now = m_clock.now();
    for (const ClipItemPtr& clip : m_list.all()) {
        if (clip->categoryRaw() != ClipCategory::historyID() || !isUnknownKind(clip->kindRaw()))
            continue;
        if (!SourceApplication::isUniversalClipboardSource(clip->sourceBundleIdentifier(), clip->sourceName()))
            continue;
        if (now.secondsSince(clip->updatedAt()) <= handoffWindowSeconds)
            return clip;
    }
    return nullptr;
}

ClipInsertOutcome ClipIngest::mergeHandoffCopy(const ParsedClip& parsed, const ClipItemPtr& counterpart)
{
    m_deletion.deletePayloadFiles(*counterpart);
    counterpart->setKind(parsed.kind);
    counterpart->setFingerprintValue(parsed.fingerprint.value);
    counterpart->setPreviewTitle(parsed.previewTitle);
    counterpart->setPreviewSubtitle(parsed.previewSubtitle);
    counterpart->setPayloadByteCount(parsed.payloadByteCount);
    counterpart->setWidth(parsed.width);
    counterpart->setHeight(parsed.height);
    counterpart->setRepresentations(parsed.representations);
    if (std::optional<QString> key = m_atRest.plainTextKey(parsed.representations))
        counterpart->setPlainTextKey(*key);
    updateSourceApplication(*counterpart, parsed.source);
    counterpart->setSortKey(m_list.nextSortKey(ClipCategory::historyID()));
    counterpart->setUpdatedAt(m_clock.now());
    m_preferences.setLastICloudSyncPreparedAt(m_clock.now());
    m_host.saveNow();
    m_list.putInOrder(ClipListChange::of({}, {}, { counterpart->id() }));
    m_host.announceClipChanged(counterpart->id());
    m_host.announceCloudContentChanged({ counterpart->id() });
    return ClipInsertOutcome::movedToFront();
}

bool ClipIngest::foldDuplicateIntoKeeper(ClipItem& keeper, const ClipItem& duplicate)
{
    bool changed = false;
    if (keeper.syncedPayloads().isEmpty()) {
        const QList<SyncedClipPayload> copies = duplicate.syncedPayloads();
        if (!copies.isEmpty() && keeper.setSyncedPayloads(copies))
            changed = true;
    }
    if (shouldReplaceSource(keeper.sourceBundleIdentifier(), keeper.sourceName(),
            SourceApplication { duplicate.sourceBundleIdentifier(), duplicate.sourceName(), duplicate.sourceIconData() },
            m_ownBundleIdentifier)) {
        keeper.setSourceBundleIdentifier(duplicate.sourceBundleIdentifier());
        keeper.setSourceName(duplicate.sourceName());
        if (!keeper.isDeleted())
            keeper.setSourceIcon(duplicate.sourceIconData());
        changed = true;
    }
    if (!keeper.sourceIconData() && duplicate.sourceIconData()) {
        keeper.setSourceIcon(duplicate.sourceIconData());
        changed = true;
    }
    if (!keeper.customTitle() && duplicate.customTitle()) {
        keeper.setCustomTitle(duplicate.customTitle());
        changed = true;
    }
    return changed;
}

ClipItemList ClipIngest::trimHistory(qsizetype liveHistoryCount)
{
    const qsizetype limit = std::max<qint64>(1, m_preferences.maxClips());
    if (liveHistoryCount <= limit)
        return {};
    // The clips over the limit are the last live history clips of the list,
    // taken from its tail and deleted from the top down.
    ClipItemList over;
    for (auto it = m_list.all().crbegin(); it != m_list.all().crend() && over.size() < liveHistoryCount - limit; ++it) {
        if (isLiveHistoryClip(**it))
            over.append(*it);
    }
    std::reverse(over.begin(), over.end());
    // Each deletion group holds only clips that were live, and none twice.
    ClipItemList removed;
    for (const ClipItemPtr& clip : over) {
        if (!clip->isDeleted())
            removed.append(m_deletion.deleteHistoryClip(clip));
    }
    m_host.saveNow();
    return removed;
}

} // namespace vorlen
