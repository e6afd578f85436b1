// Reading the clips' payloads: their bytes, their text, their preview image,
// and the check of every payload file after a launch.
#include "store/ClipStore.h"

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
#include "platform/ModelContainer.h"
#include "platform/ModelContext.h"
#include "platform/PasteboardTypes.h"
#include "store/ClipOrdering.h"
#include "store/ClipStorePrivate.h"
#include "store/SecretScreening.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>


namespace vorlen {

// ---------------------------------------------------------------------------
// Payload access

Expected<QByteArray> ClipStore::payloadData(const ClipRepresentation& representation)
{
    Expected<QByteArray> first = d->vault.payloadData(representation.payload);
    if (first)
        return first;
    ClipItemPtr owner;
    for (const ClipItemPtr& clip : d->clips) {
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

Expected<void> ClipStore::verifyPayloadFiles(const ClipItem& clip)
{
    return d->payloadFiles->verify(clip);
}

void ClipStore::reverifyPayloadFiles(const ClipItem& clip)
{
    d->payloadFiles->reverify(clip);
}

const QHash<QUuid, QStringList>& ClipStore::verifiedPayloadFileNames() const
{
    return d->payloadFiles->verifiedFileNames();
}

namespace {

// Clips whose file lists one step of the payload check reads: a copy that
// arrives meanwhile waits for one step at most, not for the whole history.
constexpr qsizetype payloadCheckStepSize = 250;
// A list that keeps changing under the reading starts it over this many
// times; the last reading then takes the whole list in one go.
constexpr int payloadCheckReadings = 3;

} // namespace

struct ClipStore::PayloadCheckGathering {
    QSet<QString> alsoNamed;
    std::shared_ptr<QPromise<PayloadCheckReport>> answer;
    int readingsLeft = payloadCheckReadings;
    // The list, and when orphans are judged every row the list does not
    // hold, as they stood when this reading began.
    ClipItemList clips;
    QList<std::shared_ptr<ClipItem>> otherRows;
    quint64 clipsGeneration = 0;
    quint64 latestRevision = 0;
    bool sweeps = false;
    int unopenedRows = 0;
    // The next clip to read, counting the other rows after the clips.
    qsizetype next = 0;
    QList<QList<ClipPayloadRef>> clipPayloads;
    QSet<QString> named;
};

QFuture<PayloadCheckReport> ClipStore::checkPayloadFiles(const QSet<QString>& alsoNamed)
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

void ClipStore::beginPayloadCheckGathering(PayloadCheckGathering& gathering)
{
    --gathering.readingsLeft;
    gathering.clips = d->clips;
    gathering.clipsGeneration = d->clipsGeneration;
    gathering.latestRevision = ClipItem::latestRevision();
    gathering.next = 0;
    gathering.unopenedRows = 0;
    gathering.clipPayloads.clear();
    gathering.clipPayloads.reserve(gathering.clips.size());
    gathering.named.clear();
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
    listed.reserve(gathering.clips.size());
    for (const ClipItemPtr& clip : std::as_const(gathering.clips))
        listed.insert(clip.get());
    for (std::shared_ptr<ClipItem>& row : *rows) {
        if (!listed.contains(row.get()))
            gathering.otherRows.append(std::move(row));
    }
}

bool ClipStore::payloadCheckListChanged(const PayloadCheckGathering& gathering) const
{
    return gathering.clipsGeneration != d->clipsGeneration || gathering.latestRevision != ClipItem::latestRevision()
        || (gathering.sweeps && d->context->hasChanges());
}

void ClipStore::gatherPayloadCheckStep(const std::shared_ptr<PayloadCheckGathering>& shared)
{
    PayloadCheckGathering& gathering = *shared;
    // What was read may name the files of another state of the list: a
    // clip restored meanwhile names files no step read. Read it again.
    if (payloadCheckListChanged(gathering))
        beginPayloadCheckGathering(gathering);
    const qsizetype clipCount = gathering.clips.size();
    const qsizetype total = clipCount + gathering.otherRows.size();
    const qsizetype end = gathering.readingsLeft > 0 ? std::min(total, gathering.next + payloadCheckStepSize) : total;
    {
        // Each clip's files are read from its row and not kept on the clip:
        // this pass over the whole history would otherwise leave every clip
        // holding its decoded lists for the rest of the run.
        const ModelContext::ReadBatch batch(*d->context);
        for (; gathering.next < end; ++gathering.next) {
            const bool listed = gathering.next < clipCount;
            const ClipItem& clip = listed ? *gathering.clips[gathering.next] : *gathering.otherRows[gathering.next - clipCount];
            if (listed && clip.isDeleted())
                continue;
            QList<ClipPayloadRef> payloads;
            for (const ClipRepresentation& representation : clip.peekRepresentations())
                payloads.append(representation.payload);
            if (gathering.sweeps) {
                for (const ClipPayloadRef& payload : std::as_const(payloads))
                    gathering.named.insert(payload.fileName);
                for (const SyncedClipPayload& copy : clip.peekSyncedPayloads())
                    gathering.named.insert(copy.fileName);
            }
            // A row whose lists did not open (sealed under a key this
            // keyring lacks) names files nobody can know: nothing may be
            // judged an orphan while one exists.
            if (clip.holdsUnopenedSealedValues()) {
                gathering.sweeps = false;
                if (listed)
                    ++gathering.unopenedRows;
                continue;
            }
            if (listed)
                gathering.clipPayloads.append(std::move(payloads));
        }
    }
    if (gathering.next < total) {
        QMetaObject::invokeMethod(this, [this, shared] { gatherPayloadCheckStep(shared); }, Qt::QueuedConnection);
        return;
    }
    startPayloadCheckWork(gathering);
}

void ClipStore::startPayloadCheckWork(PayloadCheckGathering& gathering)
{
    PayloadCheckRequest request;
    request.clips = std::move(gathering.clipPayloads);
    request.unopenedRows = gathering.unopenedRows;
    if (gathering.sweeps) {
        QSet<QString> named = std::move(gathering.named);
        named.unite(gathering.alsoNamed);
        named.unite(d->payloadFiles->awaitingRemoval());
        request.namedFiles = std::move(named);
        request.orphanCutoff = d->clock.now().addingSeconds(-orphanAge).toQDateTime();
        // Long past any write still under way.
        request.packFilesWrittenBefore = d->clock.now().addingSeconds(-600).toQDateTime();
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
    auto* watcher = new QFutureWatcher<PayloadCheckReport>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, answer] {
        watcher->deleteLater();
        const PayloadCheckReport report = watcher->result();
        // The lists of every clip's files and of the payload folder are freed by now.
        returnFreedMemory();
        if (report.removedOrphans > 0)
            qCInfo(lcStore) << "removed" << report.removedOrphans << "payload files that no clip names";
        if (report.packedFiles > 0)
            qCInfo(lcStore) << "moved" << report.packedFiles << "small payload files into the pack";
        if (const std::optional<QString> message = report.message()) {
            qCWarning(lcStore).noquote() << *message << QStringLiteral("(%1 of %2 clips: %3 missing, %4 damaged, %5 not opened)")
                                                          .arg(report.affectedClips())
                                                          .arg(report.checkedClips)
                                                          .arg(report.missingClips)
                                                          .arg(report.damagedClips)
                                                          .arg(report.unopenedClips);
            setLastErrorMessage(*message);
        }
        answer->addResult(report);
        answer->finish();
    });
    watcher->setFuture(d->payloadCheckWork);
}

std::optional<QString> ClipStore::representationText(const ClipRepresentation& representation)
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

QString ClipStore::plainText(const ClipItem& clip)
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

bool ClipStore::hasTextContent(const ClipItem& clip) const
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

void ClipStore::storePreviewImage(const QByteArray& pngData, ClipItemPtr clip)
{
    const bool published = std::any_of(d->clips.cbegin(), d->clips.cend(),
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
        setLastErrorMessage(stored.error().description());
        return;
    }
    representations.append(ClipRepresentation { PasteboardType::previewImage, ClipRepresentationRole::png, *stored,
        QStringLiteral("preview.png") });
    // The preview image is no text: the key stays what it was.
    const std::optional<QString> key = clip->plainTextKey();
    clip->setRepresentations(representations);
    clip->setPlainTextKey(key);
    clip->setUpdatedAt(d->clock.now());
    if (attachSyncedPayloadCopies(*clip)) {
        d->preferences.setLastICloudSyncPreparedAt(d->clock.now());
        refreshICloudSyncPhase();
    }
    flushPendingSave();
    saveContext();
    emit clipChanged(clip->id());
}

void ClipStore::updatePreviewText(ClipItemPtr clip, const QString& title, const QString& subtitle)
{
    const QString trimmedTitle = title.trimmed();
    const QString trimmedSubtitle = subtitle.trimmed();
    if (trimmedTitle.isEmpty())
        return;
    if (clip->previewTitle() == trimmedTitle && clip->previewSubtitle() == trimmedSubtitle)
        return;
    clip->setPreviewTitle(trimmedTitle);
    clip->setPreviewSubtitle(trimmedSubtitle);
    clip->setUpdatedAt(d->clock.now());
    refreshICloudSyncPhase();
    flushPendingSave();
    saveContext();
    emit clipChanged(clip->id());
}

} // namespace vorlen
