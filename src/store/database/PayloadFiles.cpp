/*
 * Keeps payload files in step with the clip rows that name them, and examines the stored files in
 * a separate pass. A name queued by removeAfterSave waits in m_awaitingRemoval until saveCommitted
 * deletes its file, and verify or restoreIfMissing takes it out again when it is back in use. The
 * pass is static and uses no state of the object: check works from a PayloadCheckRequest and
 * returns its counts in a PayloadCheckReport. The request is filled through addRefs and
 * addNamedFile, which store names in the pool, and sealNamedFiles must sort those names before
 * check runs, because the orphan sweep finds them by binary search.
 */
#include "store/database/PayloadFiles.h"

#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <algorithm>

namespace vorlen {

// The vault is held by reference, so it must outlive this object.
PayloadFiles::PayloadFiles(PayloadVault& vault)
    : m_vault(vault)
{
}

QStringList PayloadFiles::fileNames(const QList<ClipRepresentation>& representations)
{
    QStringList names;
    names.reserve(representations.size());
    for (const ClipRepresentation& representation : representations)
        names.append(representation.payload.fileName);
    return names;
}

Expected<void> PayloadFiles::verify(const ClipItem& clip)
{
    // Going on with a removed clip would take its names out of m_awaitingRemoval, and its files
    // would stay after the save.
    if (clip.isDeleted())
        return {};
    const QList<ClipRepresentation> representations = clip.representations();
    const QStringList names = fileNames(representations);
    // The lists must match in names and order, so an added, replaced or reordered representation
    // makes the files be looked at again. This return also skips taking the names out of
    // m_awaitingRemoval, which is why removeAfterSave clears m_verified.
    if (auto verified = m_verified.constFind(clip.id()); verified != m_verified.cend() && *verified == names)
        return {};
    // A live row names these files again (an undo, a clip that came back
    // through sync): they must outlive the removal of the row that went.
    for (const QString& name : names)
        m_awaitingRemoval.remove(name);

    QList<ClipRepresentation> missing;
    for (const ClipRepresentation& representation : representations) {
        // A payload held in the row is there with it.
        if (!representation.payload.heldBytes && !m_vault.exists(representation.payload.fileName))
            missing.append(representation);
    }
    if (missing.isEmpty()) {
        m_verified.insert(clip.id(), names);
        return {};
    }

    // When a clip carries several copies under one name, the first one is used.
    QHash<QString, QByteArray> copies;
    for (const SyncedClipPayload& copy : clip.syncedPayloads()) {
        if (!copies.contains(copy.fileName))
            copies.insert(copy.fileName, copy.encryptedData);
    }
    // Two representations may name the same file: both are then in the list, and the second look
    // at the vault skips the one just restored. A name without a copy is passed over and the call
    // still succeeds.
    for (const ClipRepresentation& representation : missing) {
        const QString& name = representation.payload.fileName;
        auto copy = copies.constFind(name);
        // A name from a synced record could point outside the payload folder.
        if (!PayloadVault::isValidPayloadFileName(name) || copy == copies.cend() || m_vault.exists(name))
            continue;
        // The first failure ends the call: files restored before it stay, and later ones are not
        // tried.
        if (Expected<void> restored = m_vault.restoreSealed(name, *copy); !restored) {
            return std::unexpected(Error { restored.error().domain, restored.error().code,
                QStringLiteral("The payload file “%1” could not be restored: %2").arg(name, restored.error().message) });
        }
    }
    // Not remembered as complete: the next call looks at the files again.
    return {};
}

void PayloadFiles::reverify(const ClipItem& clip)
{
    if (clip.isDeleted())
        return;
    // With the entry still there, verify would return before it looked at a file.
    m_verified.remove(clip.id());
    (void)verify(clip);
}

void PayloadFiles::keepVerifiedOnly(const QSet<QUuid>& clipIDs)
{
    // erase gives the entry after the removed one, so the loop steps forward itself only when it
    // keeps one.
    for (auto it = m_verified.begin(); it != m_verified.end();) {
        if (clipIDs.contains(it.key()))
            ++it;
        else
            it = m_verified.erase(it);
    }
}

std::optional<QByteArray> PayloadFiles::sealedCopy(const QString& fileName) const
{
    Expected<QByteArray> bytes = m_vault.sealedBytes(fileName);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

QMap<QString, QByteArray> PayloadFiles::sealedCopies(const QList<ClipRepresentation>& representations) const
{
    // The map can hold fewer entries than there are representations: payloads that cannot be read
    // are left out, and a repeated name keeps its last copy.
    QMap<QString, QByteArray> copies;
    for (const ClipRepresentation& representation : representations) {
        // A held payload goes with its record's copy as a packed one would:
        // sealed, to be restored into the vault.
        if (const ClipPayloadRef& ref = representation.payload; ref.heldBytes) {
            if (PayloadVault::heldPayload(ref))
                copies.insert(ref.fileName, m_vault.seal(*ref.heldBytes));
        } else if (std::optional<QByteArray> bytes = sealedCopy(ref.fileName)) {
            copies.insert(ref.fileName, std::move(*bytes));
        }
    }
    return copies;
}

void PayloadFiles::restoreIfMissing(const QString& fileName, const QByteArray& sealedBytes)
{
    // This comes before the checks because a file that still exists may be queued for removal.
    // Returning first would let the next saveCommitted delete a file that is in use again.
    m_awaitingRemoval.remove(fileName);
    if (!PayloadVault::isValidPayloadFileName(fileName) || m_vault.exists(fileName))
        return;
    (void)m_vault.restoreSealed(fileName, sealedBytes);
}

void PayloadFiles::removeAfterSave(const QList<ClipRepresentation>& representations)
{
    removeAfterSave(fileNames(representations));
}

void PayloadFiles::removeAfterSave(const QStringList& fileNames)
{
    // An entry left here would let verify return early for a clip that comes back with the same
    // names. Its names would stay queued, and the next commit would delete the files of a live
    // row.
    m_verified.clear();
    for (const QString& name : fileNames) {
        // Companion files that other parts keep beside a payload are not ours to remove.
        if (PayloadVault::isValidPayloadFileName(name))
            m_awaitingRemoval.insert(name);
    }
}

void PayloadFiles::saveCommitted()
{
    if (m_awaitingRemoval.isEmpty())
        return;
    // The set is emptied before any file goes, so a failed removal is logged once and not tried
    // again by the next save. Such a file is left for an orphan sweep to find.
    const QSet<QString> names = std::exchange(m_awaitingRemoval, {});
    for (const QString& name : names) {
        if (Expected<void> removed = m_vault.remove(name); !removed)
            qCWarning(lcStore) << "a deleted clip's payload file stays:" << removed.error().description();
    }
}

// Works at once and leaves m_awaitingRemoval and m_verified as they are; a failed removal is
// ignored.
void PayloadFiles::removeNow(const QList<ClipRepresentation>& representations)
{
    for (const ClipRepresentation& representation : representations) {
        if (PayloadVault::isValidPayloadFileName(representation.payload.fileName))
            (void)m_vault.remove(representation.payload.fileName);
    }
}

std::optional<QString> PayloadCheckReport::message() const
{
    // This takes precedence over the counts, so clips that are missing or damaged for other
    // reasons are not mentioned beside it.
    if (keyringLacksSealingKey)
        return QStringLiteral("Clips saved earlier were sealed with a key this keyring does not hold; they are kept unopened.");
    const int affected = affectedClips();
    if (affected == 0)
        return std::nullopt;
    if (affected == 1)
        return QStringLiteral("1 clip could not be opened: its saved content is missing, damaged or sealed with a key this keyring does not hold.");
    return QStringLiteral("%1 clips could not be opened: their saved content is missing, damaged or sealed with a key this keyring does not hold.")
        .arg(affected);
}

// Changes only the one counter: the entry stays in the affected list and checkedClips keeps its
// value. Calling it twice for one entry would count the clip off twice.
void PayloadCheckReport::uncount(const AffectedClip& clip)
{
    switch (clip.kind) {
    case AffectedClip::Kind::missing:
        --missingClips;
        break;
    case AffectedClip::Kind::damaged:
        --damagedClips;
        break;
    case AffectedClip::Kind::unopened:
        --unopenedClips;
        break;
    }
}

namespace {

using FileState = PayloadVault::FileState;
using Ref = PayloadCheckRequest::Ref;

// Ranks states so that check can keep the worst one of a clip: with one damaged and one missing
// file, 3 beats 2 and the clip counts as missing only.
int severity(FileState state)
{
    switch (state) {
    case FileState::intact:
        return 0;
    case FileState::notOpened:
        return 1;
    case FileState::damaged:
        return 2;
    case FileState::missing:
        return 3;
    }
    return 0;
}

// Call only when the request has its namedFiles, sorted. Without the list namesFile answers false
// for each name, and every file older than the cutoff would be removed.
int sweepOrphans(const PayloadVault& vault, const PayloadCheckRequest& request, const QDateTime& cutoff)
{
    int removed = 0;
    for (const PayloadVault::StoredFile& file : vault.storedFiles()) {
        // A companion file is judged by the payload it belongs to: with its suffix cut off it is
        // kept as long as that payload is named, though its age is its own.
        QString owner = file.fileName;
        if (owner.endsWith(PayloadVault::companionSuffix()))
            owner.chop(PayloadVault::companionSuffix().size());
        // A young file may be a capture not yet saved, or one a sync pass is about to adopt.
        if (request.namesFile(owner) || !file.modified.isValid() || file.modified >= cutoff)
            continue;
        // A file that could not be removed is not counted.
        if (vault.remove(file.fileName))
            ++removed;
    }
    return removed;
}

} // namespace

namespace {

// The part of a vault-made name that is its id: 36 upper-case characters.
std::optional<QUuid> vaultNameId(const QString& fileName)
{
    if (fileName.size() < 36)
        return std::nullopt;
    // A QUuid keeps no letter case, so a name with lower-case digits could not be rebuilt exactly
    // from its id. Such a name is kept whole instead.
    const QStringView head = QStringView(fileName).left(36);
    if (std::any_of(head.cbegin(), head.cend(), [](QChar c) { return c >= u'a' && c <= u'f'; }))
        return std::nullopt;
    return parseUuid(head);
}

} // namespace

// The number of a text is its index in m_texts, taken before the text is appended. In an empty
// pool, two vault names with different ids and the ending .dat both get number 0, and a following
// name without an id, such as notes, is kept whole as number 1.
PayloadFileNamePool::Name PayloadFileNamePool::add(const QString& fileName)
{
    const std::optional<QUuid> id = vaultNameId(fileName);
    const QString text = id ? fileName.mid(36) : fileName;
    auto found = m_numbers.constFind(text);
    if (found == m_numbers.cend()) {
        found = m_numbers.insert(text, quint32(m_texts.size()));
        m_texts.append(text);
    }
    return { id.value_or(QUuid()), *found };
}

// A result shows only that the ending, or the whole text of a name without an id, is in the pool.
// Whether this very name was added must be looked up in a list of names, as namesFile does.
std::optional<PayloadFileNamePool::Name> PayloadFileNamePool::find(const QString& fileName) const
{
    const std::optional<QUuid> id = vaultNameId(fileName);
    const auto found = m_numbers.constFind(id ? fileName.mid(36) : fileName);
    if (found == m_numbers.cend())
        return std::nullopt;
    return Name { id.value_or(QUuid()), *found };
}

QString PayloadFileNamePool::fileName(const Name& name) const
{
    const QString& text = m_texts.at(name.text);
    // A null id marks a text that was kept whole.
    return name.id.isNull() ? text : uuidString(name.id) + text;
}

std::pair<quint32, quint32> PayloadCheckRequest::addRefs(const QList<ClipPayloadRef>& payloads)
{
    const quint32 first = quint32(refs.size());
    for (const ClipPayloadRef& payload : payloads) {
        auto form = formNumbers.constFind(payload.boundForm);
        if (form == formNumbers.cend()) {
            form = formNumbers.insert(payload.boundForm, quint32(forms.size()));
            forms.append(payload.boundForm);
        }
        refs.push_back({ names.add(payload.fileName), *form, payload.byteCount });
    }
    // The run is half open and made of indices, so it stays valid when refs grows. With 5
    // references present, two payloads give 5 and 7; a clip without payloads then gives 7 and 7.
    return { first, quint32(refs.size()) };
}

QList<ClipPayloadRef> PayloadCheckRequest::clipPayloads(std::pair<quint32, quint32> run, const QUuid& clipID) const
{
    QList<ClipPayloadRef> payloads;
    payloads.reserve(run.second - run.first);
    for (quint32 index = run.first; index < run.second; ++index) {
        ClipPayloadRef ref { names.fileName(refs[index].name), refs[index].byteCount };
        if (!clipID.isNull()) {
            ref.boundClip = clipID;
            ref.boundForm = forms.value(refs[index].form);
        }
        payloads.append(std::move(ref));
    }
    return payloads;
}

void PayloadCheckRequest::addNamedFile(const QString& fileName)
{
    // The list comes into being with the first name. A request that never gets one has no list,
    // and check then neither sweeps nor packs.
    if (!namedFiles)
        namedFiles.emplace();
    namedFiles->push_back(names.add(fileName));
}

void PayloadCheckRequest::sealNamedFiles()
{
    if (!namedFiles)
        return;
    // Equal names must be neighbours for unique to drop them, and namesFile searches in this same
    // order. A name added later needs another call before the next search.
    std::sort(namedFiles->begin(), namedFiles->end());
    namedFiles->erase(std::unique(namedFiles->begin(), namedFiles->end()), namedFiles->end());
    namedFiles->shrink_to_fit();
}

bool PayloadCheckRequest::namesFile(const QString& fileName) const
{
    // False here means that no list was gathered, not that the file is an orphan.
    if (!namedFiles)
        return false;
    const std::optional<PayloadFileNamePool::Name> name = names.find(fileName);
    return name && std::binary_search(namedFiles->cbegin(), namedFiles->cend(), *name);
}

PayloadCheckReport PayloadFiles::check(const PayloadVault& vault, const PayloadCheckRequest& request)
{
    PayloadCheckReport report;
    // These two count attempts to open a payload and the successes among them; together they
    // decide whether the keyring lacks the key.
    int sealedTried = 0;
    int sealedOpened = 0;
    std::optional<ClipPayloadRef> smallestPresent;
    // A file two clips name (none should) is bound to neither.
    QHash<QString, int> namings;
    for (const Ref& ref : request.refs)
        ++namings[request.names.fileName(ref.name)];
    for (size_t clip = 0; clip < request.clips.size(); ++clip) {
        const std::pair<quint32, quint32>& run = request.clips[clip];
        ++report.checkedClips;
        // clipIDs may be shorter than clips, as addClip adds a run without an id. Such a clip gets
        // references without a clip or form.
        const QList<ClipPayloadRef> payloads = request.clipPayloads(run, clip < request.clipIDs.size() ? request.clipIDs[clip] : QUuid());
        if (payloads.isEmpty())
            continue;
        // Opening proves the key, but costs a read of the whole file: one
        // small payload per clip tells enough.
        const auto smallest = std::min_element(payloads.cbegin(), payloads.cend(),
            [](const ClipPayloadRef& a, const ClipPayloadRef& b) { return a.byteCount < b.byteCount; });
        FileState worst = FileState::intact;
        for (auto ref = payloads.cbegin(); ref != payloads.cend(); ++ref) {
            // At most one payload per clip is opened here. Of 3 MB and 2 KB only the 2 KB one is;
            // a clip whose smallest payload has 100 KB is over the 64 KB limit and has none
            // opened.
            const bool open = ref == smallest && ref->byteCount <= checkOpenLimit;
            FileState state = vault.fileState(*ref, open);
            // The namings count references, so a file that one clip names twice is left unbound as
            // well.
            if (state == FileState::intact && namings.value(ref->fileName) == 1) {
                // Bound now, or found bound to this clip, form and name.
                if (const Expected<bool> bound = vault.bindPayload(*ref); !bound)
                    state = FileState::damaged;
                else if (*bound)
                    ++report.boundFiles;
            }
            // Damaged and missing files say nothing about the key, so they are no attempt. That
            // includes a file whose binding has just failed.
            if (open && (state == FileState::intact || state == FileState::notOpened)) {
                ++sealedTried;
                sealedOpened += state == FileState::intact ? 1 : 0;
            }
            // Kept across all clips, for the one trial after the loop.
            if (state == FileState::intact && (!smallestPresent || ref->byteCount < smallestPresent->byteCount))
                smallestPresent = *ref;
            if (severity(state) > severity(worst))
                worst = state;
        }
        using Kind = PayloadCheckReport::AffectedClip::Kind;
        std::optional<Kind> kind;
        switch (worst) {
        case FileState::intact:
            break;
        case FileState::notOpened:
            ++report.unopenedClips;
            kind = Kind::unopened;
            break;
        case FileState::damaged:
            ++report.damagedClips;
            kind = Kind::damaged;
            break;
        case FileState::missing:
            ++report.missingClips;
            kind = Kind::missing;
            break;
        }
        if (kind) {
            PayloadCheckReport::AffectedClip& affected = report.affected.emplace_back();
            affected.clipID = clip < request.clipIDs.size() ? request.clipIDs[clip] : QUuid();
            affected.changeStamp = clip < request.clipStamps.size() ? request.clipStamps[clip] : 0;
            affected.kind = *kind;
            for (const ClipPayloadRef& ref : payloads)
                affected.fileNames.append(ref.fileName);
        }
    }
    // Only large payloads: one of them settles whether the key is there.
    if (sealedTried == 0 && smallestPresent) {
        // The size limit does not hold here, but this is one read for the whole pass. Its result
        // goes only into the key counts and marks no clip as unopened.
        const FileState state = vault.fileState(*smallestPresent, true);
        if (state == FileState::intact || state == FileState::notOpened) {
            ++sealedTried;
            sealedOpened += state == FileState::intact ? 1 : 0;
        }
    }
    // One success is enough to clear this: 5 tried and 0 opened sets it, 5 tried and 1 opened does
    // not. With nothing tried it stays false.
    report.keyringLacksSealingKey = sealedTried > 0 && sealedOpened == 0;
    // A row that does not open names no payload to try: it counts as
    // unopened, and when no row opens the keyring lacks the key.
    report.checkedClips += request.unopenedRows;
    // These rows get no entry in the affected list, so affectedClips can be larger than that list.
    report.unopenedClips += request.unopenedRows;
    if (request.unopenedRows > 0 && request.clips.empty())
        report.keyringLacksSealingKey = true;

    if (request.namedFiles) {
        report.swept = true;
        // Sweeping comes first, so that an orphan it removes is not moved into the pack before.
        report.removedOrphans = sweepOrphans(vault, request, request.orphanCutoff);
        // A slice per transaction: the pack is shared with captures, which
        // wait only for one slice at most.
        constexpr int packSlice = 256;
        // Ends with the first slice that moves nothing: if the calls move 256, 256 and 88 files, a
        // fourth returns 0 and packedFiles is 600.
        for (int moved = 0; (moved = vault.packEarlierFiles(packSlice, request.packFilesWrittenBefore)) > 0;)
            report.packedFiles += moved;
    }
    return report;
}

} // namespace vorlen
