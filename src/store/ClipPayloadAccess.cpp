// Reading the clips' payloads: their bytes, their text, their preview image,
// and the check of every payload file after a launch.
#include "store/ClipPayloadAccess.h"

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/ModelSchema.h"
#include "model/PayloadVault.h"
#include "model/TextDecoding.h"
#include "model/UserPreferences.h"
#include "platform/AppPaths.h"
#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/PasteboardTypes.h"
#include "store/database/ClipDatabase.h"
#include "store/ClipList.h"
#include "store/order/ClipOrdering.h"
#include "store/SecretScreening.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>


namespace vorlen {

ClipPayloadAccess::ClipPayloadAccess(const ClipList& list, ClipDatabase& database, PayloadVault& vault,
    Clock& clock, ClipStoreHost& host)
    : m_host(host)
    , m_list(list)
    , m_database(database)
    , m_vault(vault)
    , m_clock(clock)
{
}

Expected<QByteArray> ClipPayloadAccess::payloadData(const ClipRepresentation& representation)
{
    Expected<QByteArray> first = m_vault.payloadData(representation.payload);
    if (first)
        return first;
    ClipItemPtr owner;
    for (const ClipItemPtr& clip : m_list.all()) {
        const QList<ClipRepresentation> representations = clip->representations();
        const bool owns = std::any_of(representations.cbegin(), representations.cend(), [&](const ClipRepresentation& candidate) {
            return candidate.payload.fileName == representation.payload.fileName;
        });
        if (owns) {
            owner = clip;
            break;
        }
    }
    if (!owner)
        return first;
    m_database.payloadFiles().forgetVerified(owner->id());
    if (Expected<void> verified = verifyPayloadFiles(*owner); !verified)
        return std::unexpected(verified.error());
    return m_vault.payloadData(representation.payload);
}

Expected<void> ClipPayloadAccess::verifyPayloadFiles(const ClipItem& clip)
{
    return m_database.payloadFiles().verify(clip);
}

void ClipPayloadAccess::reverifyPayloadFiles(const ClipItem& clip)
{
    m_database.payloadFiles().reverify(clip);
}

const QHash<QUuid, QStringList>& ClipPayloadAccess::verifiedPayloadFileNames() const
{
    return m_database.payloadFiles().verifiedFileNames();
}

namespace {

// How long one step of the payload check may copy rows before it lets the
// event loop run: a copy arriving meanwhile waits this long at most.
constexpr qint64 payloadCheckStepNanoseconds = 2'000'000;
// The clock is looked at after this many rows, not after each.
constexpr qsizetype payloadCheckRowsBetweenClockReads = 64;
// The check reads at most this many clips a minute, so that over a large
// history it spreads its cost over the first minutes instead of taking a
// core for the first seconds; a history of ordinary size is read within its first.
constexpr qsizetype payloadCheckClipsPerMinute = 20'000;
constexpr double payloadCheckMinute = 60;

std::function<void()> beforeLookingAtFiles;

// The byte fields of a clip's row that name its files, in this order.
const QStringList& payloadListColumns()
{
    static const QStringList columns { QStringLiteral("representationsData"), QStringLiteral("syncedPayloadsData") };
    return columns;
}

// Adds the files a clip's lists name to the request, and gives its run of
// references to check: none when its row did not open.
std::optional<std::pair<quint32, quint32>> addClipLists(PayloadCheckRequest& request,
    const QList<ClipRepresentation>& representations, const QList<SyncedClipPayload>& synced, bool unopened)
{
    QList<ClipPayloadRef> payloads;
    for (const ClipRepresentation& representation : representations) {
        request.addNamedFile(representation.payload.fileName);
        // A payload held in the row has no file to look at: it opens with
        // the row's box, whose failure the row reports itself.
        if (!representation.payload.heldBytes) {
            payloads.append(representation.payload);
            payloads.last().boundForm = representation.typeIdentifier;
        }
    }
    for (const SyncedClipPayload& copy : synced)
        request.addNamedFile(copy.fileName);
    // A row whose lists did not open (sealed under a key this keyring
    // lacks) names files nobody can know: nothing may be judged an orphan
    // while one exists.
    if (unopened)
        return std::nullopt;
    return request.addRefs(payloads);
}

} // namespace

struct ClipPayloadAccess::PayloadCheckGathering {
    // What one clip's lists named when its row was copied, in that state of
    // the clip: its run of references in the request's pool. Found again by
    // the clip's object and revision, which together name one state of one clip.
    struct ReadClip {
        const ClipItem* clip = nullptr;
        quint64 revision = 0;
        quint64 changeStamp = 0;
        std::pair<quint32, quint32> payloads;
        bool unopened = false;
        friend bool operator<(const ReadClip& a, const ReadClip& b) { return a.clip < b.clip; }
    };
    // One step's rows as the file held them, for the worker: each piece's
    // place in `bytes` (a size below zero for none).
    struct CopiedRow {
        const ClipItem* clip = nullptr;
        quint64 revision = 0;
        quint64 changeStamp = 0;
        // Its box was opened before and did not open.
        bool unopenedBefore = false;
        // The binding, the box, then payloadListColumns().
        std::array<std::pair<qint32, qint32>, 4> pieces {};
    };
    struct Copies {
        QByteArray bytes;
        std::vector<CopiedRow> rows;
        // The walk's last rows: the worker then sorts what it read for the end.
        bool last = false;
    };

    // The main thread's.
    QSet<QString> alsoNamed;
    std::shared_ptr<QPromise<PayloadCheckReport>> answer;
    // The rows the list does not hold, when orphans are judged: walked with
    // the rest, and looked at again at the end if they changed meanwhile.
    QList<std::shared_ptr<ClipItem>> otherRows;
    bool sweeps = false;
    // The last row key copied; the walk is over once `walked`.
    qint64 walkedUpTo = 0;
    bool walked = false;
    // The clips copied in the current minute of the check, and when it began.
    qsizetype readThisMinute = 0;
    double minuteBegan = 0;
    std::shared_ptr<const ModelContext::BoxReader> reader;
    // The rows the current step copied, handed to the worker.
    Copies copying;

    // The worker's while it reads a step's copies, the main thread's after:
    // a step copies rows only once the worker has read the step before.
    std::shared_ptr<ClipItem> scratch;
    std::vector<ReadClip> read;
    // What the last worker is handed, filled as the rows are read: the
    // pooled references, and every file any row named (a clip changed or
    // removed since it was read keeps its earlier files named, which only
    // spares them this once).
    PayloadCheckRequest request;
    bool foundUnopened = false;

    // On the worker: opens and decodes one step's copies into `read` and `request`.
    void readCopies(const Copies& copies);
};

void ClipPayloadAccess::PayloadCheckGathering::readCopies(const Copies& copies)
{
    const auto piece = [&copies](std::pair<qint32, qint32> place) -> std::optional<QByteArrayView> {
        if (place.second < 0)
            return std::nullopt;
        return QByteArrayView(copies.bytes).sliced(place.first, place.second);
    };
    std::array<std::optional<QByteArray>, 2> lists;
    for (const CopiedRow& row : copies.rows) {
        const std::optional<QByteArrayView> binding = piece(row.pieces[0]);
        bool unopened = row.unopenedBefore;
        if (const std::optional<QByteArrayView> box = piece(row.pieces[1])) {
            scratch->clearSealedFields();
            unopened = unopened || !reader->open(*box, binding, *scratch);
        }
        for (size_t list = 0; list < lists.size(); ++list)
            unopened = !reader->openValue(payloadListColumns()[qsizetype(list)], piece(row.pieces[2 + list]), binding, lists[list]) || unopened;
        const std::optional<std::pair<quint32, quint32>> payloads = addClipLists(request,
            decodeRepresentations(lists[0].value_or(QByteArray())).value_or(QList<ClipRepresentation>()),
            decodeSyncedPayloads(lists[1].value_or(QByteArray())).value_or(QList<SyncedClipPayload>()), unopened);
        foundUnopened = foundUnopened || !payloads;
        read.push_back({ row.clip, row.revision, row.changeStamp, payloads.value_or(std::pair<quint32, quint32>()), !payloads });
    }
    if (copies.last)
        std::sort(read.begin(), read.end());
}

void ClipPayloadAccess::setBeforeLookingAtFilesForTests(std::function<void()> hook)
{
    beforeLookingAtFiles = std::move(hook);
}

QFuture<PayloadCheckReport> ClipPayloadAccess::checkPayloadFiles(const QSet<QString>& alsoNamed)
{
    auto gathering = std::make_shared<PayloadCheckGathering>();
    gathering->alsoNamed = alsoNamed;
    gathering->answer = std::make_shared<QPromise<PayloadCheckReport>>();
    gathering->answer->start();
    QFuture<PayloadCheckReport> answered = gathering->answer->future();
    beginPayloadCheckGathering(*gathering);
    gatherPayloadCheckStep(gathering);
    return answered;
}

void ClipPayloadAccess::beginPayloadCheckGathering(PayloadCheckGathering& gathering)
{
    gathering.readThisMinute = 0;
    gathering.minuteBegan = m_clock.now().secondsSinceReferenceDate;
    gathering.request = PayloadCheckRequest();
    gathering.request.namedFiles.emplace();
    gathering.otherRows.clear();
    gathering.scratch = std::make_shared<ClipItem>(StoredRowTag {});
    // Without a file there are no rows to walk: the end reads the list.
    gathering.walked = !m_database.isOpen() || m_database.inMemory();
    if (!gathering.walked)
        gathering.reader = m_database.context().boxReader(ClipItem::recordType());
    // Orphans are judged against every row of the user's own database. Over
    // the recovery or an in-memory database, with a fetch that failed, or with
    // unsaved changes (removals that a crash would take back), nothing may be judged.
    Expected<QList<std::shared_ptr<ClipItem>>> rows = m_database.context().fetch<ClipItem>();
    gathering.sweeps = !m_database.inMemory() && !m_database.usesRecoveryStore() && rows && !m_database.context().hasChanges();
    if (!gathering.sweeps)
        return;
    // The list holds every row but in another order; only rows it lacks are kept apart.
    QSet<const ClipItem*> listed;
    listed.reserve(m_list.all().size());
    for (const ClipItemPtr& clip : std::as_const(m_list.all()))
        listed.insert(clip.get());
    for (std::shared_ptr<ClipItem>& row : *rows) {
        if (!listed.contains(row.get()))
            gathering.otherRows.append(std::move(row));
    }
}

bool ClipPayloadAccess::copyPayloadCheckRows(PayloadCheckGathering& gathering, qsizetype rows)
{
    PayloadCheckGathering::Copies& copies = gathering.copying;
    const auto lay = [&copies](std::optional<QByteArrayView> piece) -> std::pair<qint32, qint32> {
        if (!piece)
            return { 0, -1 };
        const qint32 start = qint32(copies.bytes.size());
        copies.bytes.append(piece->data(), piece->size());
        return { start, qint32(piece->size()) };
    };
    const Expected<std::optional<qint64>> last = m_database.context().walkStoredValues(ClipItem::recordType(), payloadListColumns(),
        gathering.walkedUpTo, rows,
        [&](const PersistentModel& record, std::optional<QByteArrayView> box, const std::vector<std::optional<QByteArrayView>>& values,
            std::optional<QByteArrayView> binding) {
            const auto& clip = static_cast<const ClipItem&>(record);
            PayloadCheckGathering::CopiedRow& row = copies.rows.emplace_back();
            row.clip = &clip;
            row.revision = clip.revision();
            row.changeStamp = clip.changeStamp();
            // A box opened already says so without a read.
            row.unopenedBefore = !box && clip.holdsUnopenedSealedValues();
            row.pieces = { lay(binding), lay(box), lay(values[0]), lay(values[1]) };
        });
    if (!last) {
        // The end reads what the walk did not reach from the clips themselves.
        qCWarning(lcStore) << "the payload check could not read the clips' file lists:" << last.error().description();
        gathering.walked = true;
        return false;
    }
    if (!*last) {
        gathering.walked = true;
        return false;
    }
    gathering.walkedUpTo = **last;
    return true;
}

void ClipPayloadAccess::gatherPayloadCheckStep(const std::shared_ptr<PayloadCheckGathering>& shared)
{
    PayloadCheckGathering& gathering = *shared;
    if (gathering.walked) {
        finishPayloadCheckGathering(shared);
        return;
    }
    if (const double now = m_clock.now().secondsSinceReferenceDate; now - gathering.minuteBegan >= payloadCheckMinute) {
        gathering.minuteBegan = now;
        gathering.readThisMinute = 0;
    }
    // Only the rows are copied here, as the file holds them; the worker
    // opens and decodes them, the costly part, beside the main thread.
    gathering.copying = {};
    QElapsedTimer step;
    step.start();
    {
        const ModelContext::ReadBatch batch(m_database.context());
        while (gathering.readThisMinute < payloadCheckClipsPerMinute && step.nsecsElapsed() < payloadCheckStepNanoseconds) {
            const qsizetype rows = std::min(payloadCheckRowsBetweenClockReads, payloadCheckClipsPerMinute - gathering.readThisMinute);
            const qsizetype before = qsizetype(gathering.copying.rows.size());
            const bool more = copyPayloadCheckRows(gathering, rows);
            gathering.readThisMinute += more ? rows : qsizetype(gathering.copying.rows.size()) - before;
            if (!more)
                break;
        }
    }
    PayloadCheckGathering::Copies copies = std::exchange(gathering.copying, {});
    copies.last = gathering.walked;
    const auto next = [this, shared] {
        PayloadCheckGathering& gathering = *shared;
        if (gathering.walked || gathering.readThisMinute < payloadCheckClipsPerMinute) {
            QMetaObject::invokeMethod(&m_events, [this, shared] { gatherPayloadCheckStep(shared); }, Qt::QueuedConnection);
            return;
        }
        // The minute's rows filled the page cache; the next minute reads others.
        // The pages go back to the system too: for the rest of the minute the
        // check holds only what it gathered, and a large history's check
        // lasts several minutes.
        m_database.context().container().releaseCachedPages();
        returnFreedMemory();
        const double rest = gathering.minuteBegan + payloadCheckMinute - m_clock.now().secondsSinceReferenceDate;
        QPointer<QObject> weak(&m_events);
        m_clock.schedule(std::max(0.0, rest), [this, weak, shared] {
            if (weak)
                gatherPayloadCheckStep(shared);
        }).detach();
    };
    if (copies.rows.empty()) {
        next();
        return;
    }
    // The worker holds the gathering, not the store: a store that goes
    // meanwhile leaves it to end on its own, and hears nothing of it.
    auto* watcher = new QFutureWatcher<void>(&m_events);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &m_events, [watcher, next] {
        watcher->deleteLater();
        next();
    });
    watcher->setFuture(QtConcurrent::run([shared, copies = std::move(copies)] { shared->readCopies(copies); }));
}

void ClipPayloadAccess::finishPayloadCheckGathering(const std::shared_ptr<PayloadCheckGathering>& shared)
{
    PayloadCheckGathering& gathering = *shared;
    // A removal that is not saved yet would come back after a crash, naming
    // files a sweep had taken: with one pending, nothing is judged this time.
    if (m_database.context().hasChanges() || gathering.foundUnopened)
        gathering.sweeps = false;
    // The list may have changed while its rows were read: clips copied,
    // edited or restored since name files no copy held. Those alone are read
    // now, in one go, and the check counts the list as it is.
    if (!std::is_sorted(gathering.read.cbegin(), gathering.read.cend()))
        std::sort(gathering.read.begin(), gathering.read.end());
    const auto readAsItIs = [&gathering](const ClipItem& clip) -> const PayloadCheckGathering::ReadClip* {
        const auto found = std::lower_bound(gathering.read.cbegin(), gathering.read.cend(), PayloadCheckGathering::ReadClip { &clip });
        for (auto entry = found; entry != gathering.read.cend() && entry->clip == &clip; ++entry) {
            if (entry->revision == clip.revision() && entry->changeStamp == clip.changeStamp())
                return &*entry;
        }
        return nullptr;
    };
    const auto readNow = [&gathering](const ClipItem& clip) {
        const bool sealedInRow = clip.hasSealedValuesPending();
        const bool unopened = clip.holdsUnopenedSealedValues();
        const std::optional<std::pair<quint32, quint32>> payloads
            = addClipLists(gathering.request, clip.peekRepresentations(), clip.peekSyncedPayloads(), unopened);
        if (sealedInRow)
            clip.letGoOfSealedFields();
        return payloads;
    };
    std::vector<std::pair<quint32, quint32>> checked;
    checked.reserve(size_t(m_list.all().size()));
    std::vector<QUuid> checkedIDs;
    checkedIDs.reserve(size_t(m_list.all().size()));
    std::vector<quint64> checkedStamps;
    checkedStamps.reserve(size_t(m_list.all().size()));
    int unopenedRows = 0;
    {
        std::optional<ModelContext::ReadBatch> batch;
        for (const ClipItemPtr& clip : std::as_const(m_list.all())) {
            if (clip->isDeleted())
                continue;
            std::optional<std::pair<quint32, quint32>> payloads;
            if (const PayloadCheckGathering::ReadClip* found = readAsItIs(*clip)) {
                if (!found->unopened)
                    payloads = found->payloads;
            } else {
                if (!batch && m_database.isOpen())
                    batch.emplace(m_database.context());
                payloads = readNow(*clip);
            }
            if (payloads) {
                checked.push_back(*payloads);
                checkedIDs.push_back(clip->id());
                checkedStamps.push_back(clip->changeStamp());
            } else {
                ++unopenedRows;
                gathering.sweeps = false;
            }
        }
        // Rows the list lacks are not checked, but name their files.
        for (const std::shared_ptr<ClipItem>& row : std::as_const(gathering.otherRows)) {
            if (row->isDeleted() || readAsItIs(*row))
                continue;
            if (!batch)
                batch.emplace(m_database.context());
            if (!readNow(*row))
                gathering.sweeps = false;
        }
    }
    gathering.read = {};
    PayloadCheckRequest request = std::move(gathering.request);
    request.clips = std::move(checked);
    request.clipIDs = std::move(checkedIDs);
    request.clipStamps = std::move(checkedStamps);
    request.unopenedRows = unopenedRows;
    // Reading every row filled the page cache to its budget; nothing soon needs those pages.
    if (m_database.isOpen())
        m_database.context().container().releaseCachedPages();
    startPayloadCheckWork(gathering, std::move(request));
}

void ClipPayloadAccess::startPayloadCheckWork(PayloadCheckGathering& gathering, PayloadCheckRequest request)
{
    if (gathering.sweeps) {
        for (const QString& name : std::as_const(gathering.alsoNamed))
            request.addNamedFile(name);
        for (const QString& name : m_database.payloadFiles().awaitingRemoval())
            request.addNamedFile(name);
        request.sealNamedFiles();
        request.orphanCutoff = m_clock.now().addingSeconds(-orphanAge).toQDateTime();
        // Long past any write still under way.
        request.packFilesWrittenBefore = m_clock.now().addingSeconds(-600).toQDateTime();
    } else {
        request.namedFiles.reset();
    }
    // The lists are in the request now: the rows go back to whoever else holds them.
    gathering.otherRows.clear();

    const PayloadVault* vault = &m_vault;
    m_checkWork = QtConcurrent::run([vault, request = std::move(request)] {
        if (beforeLookingAtFiles)
            beforeLookingAtFiles();
        return PayloadFiles::check(*vault, request);
    });
    // A watcher, not a continuation on the store: this Qt can run a continuation
    // twice when the work ends while it is being attached, and the second run
    // finds its promise already spent.
    std::shared_ptr<QPromise<PayloadCheckReport>> answer = gathering.answer;
    auto* watcher = new QFutureWatcher<PayloadCheckReport>(&m_events);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &m_events, [this, watcher, answer] {
        watcher->deleteLater();
        PayloadCheckReport report = watcher->result();
        uncountClipsChangedMeanwhile(report);
        // The lists of every clip's files and of the payload folder are freed by now.
        returnFreedMemory();
        if (report.removedOrphans > 0)
            qCInfo(lcStore) << "removed" << report.removedOrphans << "payload files that no clip names";
        if (report.boundFiles > 0)
            qCInfo(lcStore) << "bound" << report.boundFiles << "payload files to their clips";
        if (report.packedFiles > 0)
            qCInfo(lcStore) << "moved" << report.packedFiles << "small payload files into the pack";
        if (const std::optional<QString> message = report.message()) {
            qCWarning(lcStore).noquote() << *message << QStringLiteral("(%1 of %2 clips: %3 missing, %4 damaged, %5 not opened)")
                                                          .arg(report.affectedClips())
                                                          .arg(report.checkedClips)
                                                          .arg(report.missingClips)
                                                          .arg(report.damagedClips)
                                                          .arg(report.unopenedClips);
            m_host.setLastErrorMessage(*message);
        }
        answer->addResult(report);
        answer->finish();
    });
    watcher->setFuture(m_checkWork);
}

void ClipPayloadAccess::uncountClipsChangedMeanwhile(PayloadCheckReport& report) const
{
    if (report.affected.empty())
        return;
    QHash<QUuid, const ClipItem*> current;
    for (const PayloadCheckReport::AffectedClip& affected : std::as_const(report.affected))
        current.insert(affected.clipID, nullptr);
    for (const ClipItemPtr& clip : std::as_const(m_list.all())) {
        if (const auto found = current.find(clip->id()); found != current.end() && !clip->isDeleted())
            *found = clip.get();
    }
    // A clip removed while its files were looked at, or whose lists no
    // longer name them, is not what the pass found wrong: its files went
    // with it, or it names others now.
    std::erase_if(report.affected, [&](const PayloadCheckReport::AffectedClip& affected) {
        const ClipItem* clip = current.value(affected.clipID);
        bool stands = clip && clip->changeStamp() == affected.changeStamp;
        if (clip && !stands) {
            const QStringList names = PayloadFiles::fileNames(clip->peekRepresentations());
            stands = std::all_of(affected.fileNames.cbegin(), affected.fileNames.cend(),
                [&names](const QString& name) { return names.contains(name); });
        }
        if (!stands)
            report.uncount(affected);
        return !stands;
    });
}

std::optional<QString> ClipPayloadAccess::representationText(const ClipRepresentation& representation)
{
    Expected<QByteArray> bytes = payloadData(representation);
    if (!bytes)
        return std::nullopt;
    std::optional<QString> text;
    switch (representation.role) {
    case ClipRepresentationRole::plainText:
    case ClipRepresentationRole::url:
        text = decodeUtf8Strict(*bytes);
        break;
    case ClipRepresentationRole::richText:
        text = rtfToPlainText(*bytes);
        break;
    case ClipRepresentationRole::html:
        text = htmlToPlainText(*bytes);
        break;
    default:
        break;
    }
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

QString ClipPayloadAccess::plainText(const ClipItem& clip)
{
    if (clip.isDeleted())
        return QString();
    const QList<ClipRepresentation> representations = clip.representations();
    for (ClipRepresentationRole role : { ClipRepresentationRole::plainText, ClipRepresentationRole::html,
             ClipRepresentationRole::richText, ClipRepresentationRole::url }) {
        const auto first = std::find_if(representations.cbegin(), representations.cend(),
            [role](const ClipRepresentation& representation) { return representation.role == role; });
        if (first == representations.cend())
            continue;
        if (std::optional<QString> text = representationText(*first))
            return *text;
    }
    return (clip.previewTitle() + u'\n' + clip.previewSubtitle()).trimmed();
}

bool ClipPayloadAccess::hasTextContent(const ClipItem& clip) const
{
    if (clip.isDeleted())
        return false;
    for (const ClipRepresentation& representation : clip.representations()) {
        switch (representation.role) {
        case ClipRepresentationRole::plainText:
        case ClipRepresentationRole::html:
        case ClipRepresentationRole::richText:
        case ClipRepresentationRole::url:
            return true;
        default:
            break;
        }
    }
    return !clip.previewTitle().trimmed().isEmpty() || !clip.previewSubtitle().trimmed().isEmpty();
}

void ClipPayloadAccess::storePreviewImage(const QByteArray& pngData, ClipItemPtr clip)
{
    // A preview is made for a clip a view shows: published now, whatever is still to come.
    const bool published = std::any_of(m_list.inHand().cbegin(), m_list.inHand().cend(),
        [&](const ClipItemPtr& candidate) { return candidate->id() == clip->id(); });
    if (!published)
        return;
    QList<ClipRepresentation> representations = clip->representations();
    const bool hasPreview = std::any_of(representations.cbegin(), representations.cend(),
        [](const ClipRepresentation& representation) { return representation.typeIdentifier == PasteboardType::previewImage; });
    if (hasPreview)
        return;
    Expected<ClipPayloadRef> stored = m_vault.storePayload(pngData, QStringLiteral("png"));
    if (!stored) {
        m_host.setLastErrorMessage(stored.error().description());
        return;
    }
    representations.append(ClipRepresentation { PasteboardType::previewImage, ClipRepresentationRole::png, *stored,
        QStringLiteral("preview.png") });
    // The preview image is no text: the key stays what it was.
    const std::optional<QString> key = clip->plainTextKey();
    clip->setRepresentations(representations);
    clip->setPlainTextKey(key);
    clip->setUpdatedAt(m_clock.now());
    m_host.flushPendingSave();
    m_host.saveContext();
    bindPayloadFiles(*clip);
    m_host.announceClipChanged(clip->id());
}

void ClipPayloadAccess::bindPayloadFiles(const ClipItem& clip)
{
    if (clip.isDeleted() || clip.persistentIdentifier() == 0)
        return;
    for (const ClipRepresentation& representation : clip.representations()) {
        const ClipPayloadRef& ref = representation.payload;
        // A larger file costs a pass over its bytes: the next launch's check binds it.
        if (ref.heldBytes || ref.byteCount > bindAtOnceLimit)
            continue;
        // A file found damaged here is told by the next read and the next check.
        if (const Expected<bool> bound = m_vault.bindPayload(ref); !bound)
            qCWarning(lcStore) << "a payload file could not be bound to its clip:" << bound.error().code;
    }
}

} // namespace vorlen
