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
#include "store/ClipOrdering.h"
#include "store/ClipStoreState.h"
#include "store/SecretScreening.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>


namespace vorlen {

ClipPayloadAccess::ClipPayloadAccess(ClipStoreState& state, ClipStoreHost& host)
    : m_host(host)
    , d(&state)
{
}

Expected<QByteArray> ClipPayloadAccess::payloadData(const ClipRepresentation& representation)
{
    Expected<QByteArray> first = d->vault.payloadData(representation.payload);
    if (first)
        return first;
    ClipItemPtr owner;
    for (const ClipItemPtr& clip : d->list.all()) {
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
    d->payloadFiles->forgetVerified(owner->id());
    if (Expected<void> verified = verifyPayloadFiles(*owner); !verified)
        return std::unexpected(verified.error());
    return d->vault.payloadData(representation.payload);
}

Expected<void> ClipPayloadAccess::verifyPayloadFiles(const ClipItem& clip)
{
    return d->payloadFiles->verify(clip);
}

void ClipPayloadAccess::reverifyPayloadFiles(const ClipItem& clip)
{
    d->payloadFiles->reverify(clip);
}

const QHash<QUuid, QStringList>& ClipPayloadAccess::verifiedPayloadFileNames() const
{
    return d->payloadFiles->verifiedFileNames();
}

namespace {

// How long one step of the payload check may read file lists before it
// lets the event loop run: a copy arriving meanwhile waits this long at most.
constexpr qint64 payloadCheckStepNanoseconds = 3'000'000;
// The clock is looked at after this many clips, not after each.
constexpr qsizetype payloadCheckClipsBetweenClockReads = 8;
// The check reads at most this many clips a minute, so that over a large
// history it spreads its cost over the first minutes instead of taking a
// core for the first seconds; a history of ordinary size is read within its first.
constexpr qsizetype payloadCheckClipsPerMinute = 20'000;
constexpr double payloadCheckMinute = 60;

} // namespace

struct ClipPayloadAccess::PayloadCheckGathering {
    // What one clip's lists named when it was read, at that revision: its
    // run of references in the request's pool. Kept by the clip's place in
    // `clips`, 24 bytes a clip, since the check holds one for every clip
    // until its last minute.
    struct ReadClip {
        quint64 revision = 0;
        std::pair<quint32, quint32> payloads;
        bool read = false;
        bool unopened = false;
    };

    QSet<QString> alsoNamed;
    std::shared_ptr<QPromise<PayloadCheckReport>> answer;
    // The list, and when orphans are judged every row the list does not
    // hold, as they stood when the reading began. A copy of its own: a list
    // sharing the store's would make every copy meanwhile copy the whole list.
    std::vector<ClipItemPtr> clips;
    QList<std::shared_ptr<ClipItem>> otherRows;
    bool sweeps = false;
    // The next clip to read, counting the other rows after the clips.
    qsizetype next = 0;
    // The clips read in the current minute of the check, and when it began.
    qsizetype readThisMinute = 0;
    double minuteBegan = 0;
    std::vector<ReadClip> read;
    // What the worker is handed, filled as the clips are read: the pooled
    // references, and every file any reading named (a clip changed or
    // removed since it was read keeps its earlier files named, which only
    // spares them this once).
    PayloadCheckRequest request;
};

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
    gathering.clips.assign(d->list.all().cbegin(), d->list.all().cend());
    gathering.next = 0;
    gathering.readThisMinute = 0;
    gathering.minuteBegan = d->clock.now().secondsSinceReferenceDate;
    // One entry for each clip read so far, by its place: room for a minute's
    // clips, not the whole history, which the check reads over minutes.
    gathering.read.clear();
    gathering.read.reserve(size_t(std::min(qsizetype(gathering.clips.size()), payloadCheckClipsPerMinute)));
    gathering.request = PayloadCheckRequest();
    gathering.request.namedFiles.emplace();
    gathering.otherRows.clear();
    // Orphans are judged against every row of the user's own database. Over
    // the recovery or an in-memory database, with a fetch that failed, or with
    // unsaved changes (removals that a crash would take back), nothing may be judged.
    Expected<QList<std::shared_ptr<ClipItem>>> rows = d->context->fetch<ClipItem>();
    gathering.sweeps = !d->inMemory && !d->usesRecoveryStore && rows && !d->context->hasChanges();
    if (!gathering.sweeps)
        return;
    // The list holds every row but in another order; only rows it lacks are read apart.
    QSet<const ClipItem*> listed;
    listed.reserve(qsizetype(gathering.clips.size()));
    for (const ClipItemPtr& clip : std::as_const(gathering.clips))
        listed.insert(clip.get());
    for (std::shared_ptr<ClipItem>& row : *rows) {
        if (!listed.contains(row.get()))
            gathering.otherRows.append(std::move(row));
    }
}

std::optional<std::pair<quint32, quint32>> ClipPayloadAccess::readPayloadCheckClip(PayloadCheckGathering& gathering, const ClipItem& clip)
{
    QList<ClipPayloadRef> payloads;
    for (const ClipRepresentation& representation : clip.peekRepresentations()) {
        gathering.request.addNamedFile(representation.payload.fileName);
        // A payload held in the row has no file to look at: it opens with
        // the row's box, whose failure the row reports itself.
        if (!representation.payload.heldBytes) {
            payloads.append(representation.payload);
            payloads.last().boundForm = representation.typeIdentifier;
        }
    }
    for (const SyncedClipPayload& copy : clip.peekSyncedPayloads())
        gathering.request.addNamedFile(copy.fileName);
    // A row whose lists did not open (sealed under a key this keyring
    // lacks) names files nobody can know: nothing may be judged an orphan
    // while one exists.
    const bool sealedInRow = clip.hasSealedValuesPending();
    const bool unopened = clip.holdsUnopenedSealedValues();
    if (sealedInRow)
        clip.letGoOfSealedFields();
    if (unopened) {
        gathering.sweeps = false;
        return std::nullopt;
    }
    return gathering.request.addRefs(payloads);
}

void ClipPayloadAccess::gatherPayloadCheckStep(const std::shared_ptr<PayloadCheckGathering>& shared)
{
    PayloadCheckGathering& gathering = *shared;
    const qsizetype clipCount = qsizetype(gathering.clips.size());
    const qsizetype total = clipCount + gathering.otherRows.size();
    if (const double now = d->clock.now().secondsSinceReferenceDate; now - gathering.minuteBegan >= payloadCheckMinute) {
        gathering.minuteBegan = now;
        gathering.readThisMinute = 0;
    }
    const qsizetype stepEnd = std::min(total, gathering.next + payloadCheckClipsPerMinute - gathering.readThisMinute);
    gathering.readThisMinute += stepEnd - gathering.next;
    QElapsedTimer step;
    step.start();
    {
        // Each clip's files are read from its row and not kept on the clip:
        // this pass over the whole history would otherwise leave every clip
        // holding its decoded lists for the rest of the run.
        const ModelContext::ReadBatch batch(*d->context);
        for (qsizetype sinceClock = 0; gathering.next < stepEnd; ++gathering.next) {
            if (++sinceClock == payloadCheckClipsBetweenClockReads) {
                sinceClock = 0;
                if (step.nsecsElapsed() >= payloadCheckStepNanoseconds)
                    break;
            }
            const bool listed = gathering.next < clipCount;
            const ClipItem& clip = listed ? *gathering.clips[size_t(gathering.next)] : *gathering.otherRows[gathering.next - clipCount];
            // A clip removed since the reading began is no longer checked;
            // its files went with it or wait in the undo history.
            if (listed && clip.isDeleted()) {
                gathering.read.emplace_back();
                continue;
            }
            const std::optional<std::pair<quint32, quint32>> payloads = readPayloadCheckClip(gathering, clip);
            if (listed)
                gathering.read.push_back({ clip.revision(), payloads.value_or(std::pair<quint32, quint32>()), true, !payloads });
        }
    }
    // What the step left of its share goes back to the minute.
    gathering.readThisMinute -= stepEnd - gathering.next;
    if (gathering.next < total) {
        if (gathering.readThisMinute < payloadCheckClipsPerMinute) {
            QMetaObject::invokeMethod(&m_events, [this, shared] { gatherPayloadCheckStep(shared); }, Qt::QueuedConnection);
        } else {
            // The minute's rows filled the page cache; the next minute reads others.
            d->context->container().releaseCachedPages();
            const double rest = gathering.minuteBegan + payloadCheckMinute - d->clock.now().secondsSinceReferenceDate;
            QPointer<QObject> weak(&m_events);
            d->clock.schedule(std::max(0.0, rest), [this, weak, shared] {
                if (weak)
                    gatherPayloadCheckStep(shared);
            }).detach();
        }
        return;
    }
    finishPayloadCheckGathering(shared);
}

void ClipPayloadAccess::finishPayloadCheckGathering(const std::shared_ptr<PayloadCheckGathering>& shared)
{
    PayloadCheckGathering& gathering = *shared;
    // A removal that is not saved yet would come back after a crash, naming
    // files a sweep had taken: with one pending, nothing is judged this time.
    if (d->context->hasChanges())
        gathering.sweeps = false;
    // The list may have changed while it was read: clips copied, edited or
    // restored since name files no step saw. Those alone are read now, in
    // one go, and the check counts the list as it is.
    // Each clip's place in the list read, found by its object.
    std::vector<std::pair<const ClipItem*, quint32>> places;
    places.reserve(gathering.clips.size());
    for (size_t place = 0; place < gathering.clips.size(); ++place)
        places.emplace_back(gathering.clips[place].get(), quint32(place));
    std::sort(places.begin(), places.end());
    std::vector<std::pair<quint32, quint32>> checked;
    checked.reserve(size_t(d->list.all().size()));
    std::vector<QUuid> checkedIDs;
    checkedIDs.reserve(size_t(d->list.all().size()));
    int unopenedRows = 0;
    {
        std::optional<ModelContext::ReadBatch> batch;
        for (const ClipItemPtr& clip : std::as_const(d->list.all())) {
            if (clip->isDeleted())
                continue;
            const auto place = std::lower_bound(places.cbegin(), places.cend(), std::pair<const ClipItem*, quint32>(clip.get(), 0));
            const bool wasListed = place != places.cend() && place->first == clip.get() && place->second < gathering.read.size();
            const PayloadCheckGathering::ReadClip* found = wasListed ? &gathering.read[place->second] : nullptr;
            std::optional<std::pair<quint32, quint32>> payloads;
            if (found && found->read && found->revision == clip->revision()) {
                if (!found->unopened)
                    payloads = found->payloads;
            } else {
                if (!batch)
                    batch.emplace(*d->context);
                payloads = readPayloadCheckClip(gathering, *clip);
            }
            if (payloads) {
                checked.push_back(*payloads);
                checkedIDs.push_back(clip->id());
            } else {
                ++unopenedRows;
            }
        }
    }
    places = {};
    gathering.read = {};
    PayloadCheckRequest request = std::move(gathering.request);
    request.clips = std::move(checked);
    request.clipIDs = std::move(checkedIDs);
    request.unopenedRows = unopenedRows;
    // Reading every row filled the page cache to its budget; nothing soon needs those pages.
    d->context->container().releaseCachedPages();
    startPayloadCheckWork(gathering, std::move(request));
}

void ClipPayloadAccess::startPayloadCheckWork(PayloadCheckGathering& gathering, PayloadCheckRequest request)
{
    if (gathering.sweeps) {
        for (const QString& name : std::as_const(gathering.alsoNamed))
            request.addNamedFile(name);
        for (const QString& name : d->payloadFiles->awaitingRemoval())
            request.addNamedFile(name);
        request.sealNamedFiles();
        request.orphanCutoff = d->clock.now().addingSeconds(-orphanAge).toQDateTime();
        // Long past any write still under way.
        request.packFilesWrittenBefore = d->clock.now().addingSeconds(-600).toQDateTime();
    } else {
        request.namedFiles.reset();
    }
    // The lists are in the request now: the clips go back to whoever else holds them.
    gathering.clips.clear();
    gathering.otherRows.clear();

    const PayloadVault* vault = &d->vault;
    d->payloadCheckWork = QtConcurrent::run([vault, request = std::move(request)] { return PayloadFiles::check(*vault, request); });
    // A watcher, not a continuation on the store: this Qt can run a continuation
    // twice when the work ends while it is being attached, and the second run
    // finds its promise already spent.
    std::shared_ptr<QPromise<PayloadCheckReport>> answer = gathering.answer;
    auto* watcher = new QFutureWatcher<PayloadCheckReport>(&m_events);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &m_events, [this, watcher, answer] {
        watcher->deleteLater();
        const PayloadCheckReport report = watcher->result();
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
    watcher->setFuture(d->payloadCheckWork);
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
    const bool published = std::any_of(d->list.inHand().cbegin(), d->list.inHand().cend(),
        [&](const ClipItemPtr& candidate) { return candidate->id() == clip->id(); });
    if (!published)
        return;
    QList<ClipRepresentation> representations = clip->representations();
    const bool hasPreview = std::any_of(representations.cbegin(), representations.cend(),
        [](const ClipRepresentation& representation) { return representation.typeIdentifier == PasteboardType::previewImage; });
    if (hasPreview)
        return;
    Expected<ClipPayloadRef> stored = d->vault.storePayload(pngData, QStringLiteral("png"));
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
    clip->setUpdatedAt(d->clock.now());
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
        if (const Expected<bool> bound = d->vault.bindPayload(ref); !bound)
            qCWarning(lcStore) << "a payload file could not be bound to its clip:" << bound.error().code;
    }
}

} // namespace vorlen
