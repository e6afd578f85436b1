// Warming: deciding on the main thread what a clip still lacks, decoding it on
// the worker, and applying the result to the caches.
#include "previews/ThumbnailService.h"

#include "model/ClipItem.h"
#include "platform/PasteboardTypes.h"
#include "previews/LinkClassifiers.h"
#include "store/ClipPayloadAccess.h"

#include <QCoro/QCoroFuture>

namespace vorlen {

// A QCoro task starts at once and runs on when its return value is dropped, so the handle is what
// the caller keeps of the job. The list and the context are moved into the coroutine, which
// outlives this call.
TaskHandle ThumbnailService::prewarmClips(ClipItemList clips)
{
    auto [handle, context] = TaskContext::make();
    // Only the head is warmed: the job keeps no more of the list than that.
    if (clips.size() > prewarmClipLimit)
        clips.resize(prewarmClipLimit);
    runPrewarmClips(std::move(clips), std::move(context));
    // A structured binding is not moved implicitly on return, hence the spelled-out move.
    return std::move(handle);
}

TaskHandle ThumbnailService::prewarmClip(ClipItemPtr clip)
{
    auto [handle, context] = TaskContext::make();
    runPrewarmClip(std::move(clip), std::move(context));
    return std::move(handle);
}

// Gives true only when the service still exists and the job was not cancelled, so callers may
// touch members after a true and must leave at once after a false. The image limits are restored
// before the first suspension, that is, already during the prewarm call.
QCoro::Task<bool> ThumbnailService::beginPrewarm(TaskContext context, double delay)
{
    // Held by the coroutine itself: after a suspension `this` may be gone, and reading a member to
    // find out would be too late.
    const std::weak_ptr<char> alive = m_lifetime;
    m_caches.restoreImageLimits();
    // A caller that changes its mind within the delay costs nothing.
    co_await context.sleep(m_clock, delay);
    if (alive.expired() || context.isCancelled())
        co_return false;
    co_await context.yieldToEventLoop();
    co_return !alive.expired() && !context.isCancelled();
}

QCoro::Task<> ThumbnailService::runPrewarmClips(ClipItemList clips, TaskContext context)
{
    // Declared first and so destroyed last, whichever co_return ends the coroutine.
    const TaskFinisher finisher(context);
    const std::weak_ptr<char> alive = m_lifetime;
    if (!co_await beginPrewarm(context, prewarmDelay))
        co_return;
    trimCaches();
    trimSourceIcons();
    QList<QUuid> changed;
    for (qsizetype index = 0; index < clips.size(); ++index) {
        if (context.isCancelled())
            co_return;
        // Null entries are skipped. The clips are warmed one after the other, each awaited before
        // the next begins.
        if (clips[index] && co_await warmPreviews(clips[index], context))
            changed.append(clips[index]->id());
        // warmPreviews also gives false when the service died while it waited, so its result
        // cannot tell; this must be asked before the next use of a member.
        if (alive.expired())
            co_return;
        // Yields after every sixth clip: of 13 clips, after index 5 and index 11.
        if (index % 6 == 5) {
            co_await context.yieldToEventLoop();
            if (alive.expired())
                co_return;
        }
    }
    for (const QUuid& id : changed)
        scheduleChangeNotification(id);
}

QCoro::Task<> ThumbnailService::runPrewarmClip(ClipItemPtr clip, TaskContext context)
{
    const TaskFinisher finisher(context);
    const std::weak_ptr<char> alive = m_lifetime;
    // The null test can wait until here because beginPrewarm does not look at the clip.
    if (!co_await beginPrewarm(context, prewarmClipDelay) || context.isCancelled() || !clip)
        co_return;
    const bool changed = co_await warmPreviews(clip, context);
    if (!alive.expired() && changed)
        scheduleChangeNotification(clip->id());
}

// Works out the gaps from the caches, settles what it can for links, sends the rest to the decoder
// as one request and hands the answer to applyWarmResult. True means that a cache gained something
// to show; a missing mark alone does not count.
QCoro::Task<bool> ThumbnailService::warmPreviews(ClipItemPtr clip, TaskContext context)
{
    const std::weak_ptr<char> alive = m_lifetime;
    if (clip->isDeleted())
        co_return false;
    const QUuid id = clip->id();
    const bool hasIcon = sourceIcon(*clip).has_value();
    const std::optional<QByteArray> iconBytes = hasIcon ? std::nullopt : clip->sourceIconPNGData();
    // A missing mark does not hold back a clip that has an image payload: it is tried again until
    // an image is cached. The text and file URL marks below have no such exception.
    bool needsImage = !m_caches.imageCache.contains(id) && (!m_caches.missingImageIDs.contains(id) || hasImagePayload(*clip));
    const bool needsSourceIcon = !hasIcon && iconBytes.has_value();
    const bool needsTextPreview = !m_caches.textPreviewCache.contains(id) && !m_caches.missingTextPreviewIDs.contains(id);
    const bool needsFileURL = !m_caches.fileURLCache.contains(id) && !m_caches.missingFileURLIDs.contains(id);

    bool insertedCachedPreview = false;
    if (clip->kind() == ClipKind::link) {
        const std::optional<QUrl> link = linkURL(*clip);
        if (link && isMusicLink(*link))
            requestMusicMetadata(clip, *link);
        if (needsImage) {
            if (!link || !isWebURL(*link)) {
                // No web page to take a picture from, so the mark spares later passes the
                // question.
                m_caches.missingImageIDs.insert(id);
                needsImage = false;
            } else if (youTubeVideoID(*link) || isMusicLink(*link)) {
                // These links skip the cached link preview; only the retry rule decides whether an
                // image is tried.
                needsImage = isLinkPreviewRetryAllowed(id);
            } else {
                const std::optional<QImage> cached = co_await loadCachedLinkPreview(*link);
                if (alive.expired())
                    co_return false;
                if (cached) {
                    clearLinkPreviewRetry(id);
                    m_caches.imageCache.insert(id, *cached);
                    needsImage = false;
                    // Remembered apart from the decoder's result, so that the exits below still
                    // report the change when nothing else is needed.
                    insertedCachedPreview = true;
                } else {
                    needsImage = isLinkPreviewRetryAllowed(id);
                }
            }
        }
    }
    if (!needsImage && !needsSourceIcon && !needsTextPreview && !needsFileURL)
        co_return insertedCachedPreview;
    // Another warm of this clip is running; it fills what this one would.
    if (m_caches.pendingWarmPreviewIDs.contains(id))
        co_return insertedCachedPreview;
    // Missing payload files come back from the synced copies before the worker looks.
    if (needsTextPreview || needsImage || needsFileURL)
        m_payloads.reverifyPayloadFiles(*clip);
    // Nothing suspends between the test for this mark and setting it, so two warms of one clip on
    // the main thread cannot both get through.
    m_caches.pendingWarmPreviewIDs.insert(id);

    ThumbnailWarmRequest request;
    request.clipID = id;
    request.kind = clip->kind();
    // The representations are copied into the request, so the worker reads its own list and not
    // the clip.
    for (const ClipRepresentation& representation : clip->representations())
        request.representations.append({ representation.typeIdentifier, representation.role, representation.payload });
    request.sourceIconPNGData = iconBytes;
    if (iconBytes)
        request.sourceIconKey = sourceIconKey(*clip);
    request.needsImage = needsImage;
    request.needsSourceIcon = needsSourceIcon;
    request.needsTextPreview = needsTextPreview;
    request.needsFileURL = needsFileURL;
    request.maxThumbnailPixelSize = thumbnailPixelSize;

    // A job cancelled by now skips the decoder but still falls through to the removal of the
    // pending mark below.
    ThumbnailWarmResult result;
    result.clipID = id;
    if (!context.isCancelled())
        result = co_await m_decoder.warm(std::move(request), m_vault);
    if (alive.expired())
        co_return false;
    // Comes before the cancel test on purpose: an id left in the set would turn away every later
    // warm of this clip that reaches the pending test.
    m_caches.pendingWarmPreviewIDs.remove(id);
    if (context.isCancelled())
        co_return false;
    const bool changed = applyWarmResult(result, clip);
    co_return insertedCachedPreview || changed;
}

// Treats image, source icon, text and file URL independently. Each is either cached, marked
// missing, or left alone when the result says neither, and then a later warm asks again.
bool ThumbnailService::applyWarmResult(const ThumbnailWarmResult& result, const ClipItemPtr& clip)
{
    const QUuid id = clip->id();
    bool changed = false;
    if (result.image || !result.fileIconNames.isEmpty()) {
        // A file's type icon is not kept in the clip: it is no picture of
        // the file, and the theme may change.
        m_caches.imageCache.insert(id, result.image ? *result.image : resolveFileIcon(result.fileIconNames));
        // The image is already in the cache; this also hands the PNG to the payload store, if the
        // clip still needs a stored preview.
        if (result.previewPNGData && needsStoredPreview(*clip))
            m_payloads.storePreviewImage(*result.previewPNGData, clip);
        m_caches.missingImageIDs.remove(id);
        changed = true;
    } else if (result.markImageMissing && !hasImagePayload(*clip)) {
        // Reached only without an image payload, in step with the needsImage rule in warmPreviews.
        m_caches.missingImageIDs.insert(id);
    }
    if (result.sourceIconKey) {
        if (result.sourceIcon) {
            // Filed under the icon's key, not the clip's id, so clips with the same key share one
            // entry.
            m_caches.sourceIconCache.insert(*result.sourceIconKey, *result.sourceIcon);
            trimToLimit(m_caches.sourceIconCache, ThumbnailCaches::sourceIconLimit);
            changed = true;
        } else if (result.markSourceIconMissing) {
            m_caches.missingSourceIconKeys.insert(*result.sourceIconKey);
        }
    }
    if (result.textPreview) {
        m_caches.textPreviewCache.insert(id, TextPreview { *result.textPreview, result.textCharacterCount });
        trimToLimit(m_caches.textPreviewCache, ThumbnailCaches::textPreviewLimit);
        changed = true;
    } else if (result.markTextPreviewMissing) {
        m_caches.missingTextPreviewIDs.insert(id);
    }
    if (result.fileURL) {
        m_caches.fileURLCache.insert(id, *result.fileURL);
        trimToLimit(m_caches.fileURLCache, ThumbnailCaches::fileURLLimit);
        changed = true;
    } else if (result.markFileURLMissing) {
        m_caches.missingFileURLIDs.insert(id);
    }
    // Not counted as a change, since scheduling puts nothing in the caches here.
    if (result.shouldFetchLinkPreview)
        scheduleLinkPreview(clip);
    return changed;
}

} // namespace vorlen
