/*
 * Answers what a clip's card or drag needs: thumbnail, preview state, source icon, text preview,
 * file or link URL and drag payload. The const queries look into the shared m_caches, while
 * resolving file URLs, link URLs and drag payloads may read payloads through the store, and file
 * URLs and most drag payloads are then remembered in those caches. Changes reach views by two
 * routes: scheduleChangeNotification gathers ids into one delayed burst, and a cloud change is
 * announced at once after its entries are invalidated. Either route emits thumbnailChanged for the
 * ids first and changed last. Trimming, purging and memory pressure shrink the same caches, after
 * which a query for a dropped entry finds nothing.
 */
#include "previews/ThumbnailService.h"

#include "capture/ClipPresentation.h"
#include "model/ClipItem.h"
#include "model/ImageHelpers.h"
#include "model/PayloadVault.h"
#include "model/TextDecoding.h"
#include "platform/PasteboardTypes.h"
#include "previews/LinkClassifiers.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSyncControls.h"
#include "store/PublishedClips.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace vorlen {

namespace {

// The result points into the caller's list, so that list must be a named variable that outlives
// every use of the pointer. When several representations match, the earliest in the list wins;
// null means none matched.
const ClipRepresentation* firstRepresentation(const QList<ClipRepresentation>& representations,
    const std::function<bool(const ClipRepresentation&)>& matches)
{
    const auto found = std::find_if(representations.cbegin(), representations.cend(), matches);
    return found == representations.cend() ? nullptr : &*found;
}

bool hasRole(const ClipRepresentation& representation, ClipRepresentationRole role)
{
    return representation.role == role;
}

// The role alone is not enough: a stored preview image can have an image role too, and without the
// type check a drag would hand over that preview as if it were the copied picture.
bool isImageRepresentation(const ClipRepresentation& representation)
{
    switch (representation.role) {
    case ClipRepresentationRole::png:
    case ClipRepresentationRole::tiff:
    case ClipRepresentationRole::pdf:
    case ClipRepresentationRole::svg:
        return representation.typeIdentifier != PasteboardType::previewImage;
    default:
        return false;
    }
}

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// File-type icons are drawn at this size; theme icons are vector or large.
constexpr int fileIconPixelSize = 256;

// A plain sheet of paper, for a desktop without any icon theme or style.
QImage drawnFileIcon()
{
    QImage image(fileIconPixelSize, fileIconPixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x9a, 0x9a, 0xa0), 8));
    painter.setBrush(QColor(0xf4, 0xf4, 0xf6));
    // The sheet is centred on the 256-pixel canvas: 48 + 160 + 48 across and 24 + 208 + 24 down.
    // The 8-pixel pen reaches 4 pixels beyond the rectangle, well inside those margins.
    painter.drawRoundedRect(QRectF(48, 24, 160, 208), 16, 16);
    return image;
}

} // namespace

// The vault must already be owned by a shared_ptr, because shared_from_this is called on it here
// to let the disk cache share its ownership.
ThumbnailService::ThumbnailService(ThumbnailStoreParts store, MemoryPressureSource* memoryPressure, LinkPreviewWeb web,
    QObject* parent)
    : QObject(parent)
    , m_published(store.published)
    , m_payloads(store.payloads)
    , m_edits(store.edits)
    , m_sync(store.sync)
    , m_vault(store.vault)
    , m_clock(store.clock)
    , m_httpClient(web.client)
    , m_snapshotRenderer(web.renderer)
    , m_linkPreviewCache(std::make_shared<const LinkPreviewImageCache>(store.vault.shared_from_this(), std::move(web.cacheDirectory)))
{
    // runLinkPreview dereferences the renderer whenever there is a client, without testing it
    // again.
    Q_ASSERT_X(!m_httpClient || m_snapshotRenderer, "ThumbnailService", "a client comes with a renderer");
    startMemoryPressureMonitoring(memoryPressure);
    connect(&m_published, &PublishedClips::cloudContentGenerationChanged, this, &ThumbnailService::handleCloudContentChange);
    connect(&m_published, &PublishedClips::clipRemoved, this, &ThumbnailService::forgetLinkPreview);
}

void ThumbnailService::startMemoryPressureMonitoring(MemoryPressureSource* source)
{
    // Without a source nothing is connected, and the caches then shrink only through the trim and
    // purge calls.
    if (source)
        connect(source, &MemoryPressureSource::pressureRaised, this, &ThumbnailService::handleMemoryPressure);
}

// Connections to the pressure source and the store end with the service.
ThumbnailService::~ThumbnailService() = default;

// ---------------------------------------------------------------------------
// Queries

ClipDisplayData ThumbnailService::displayData(const ClipItem& clip) const
{
    ClipDisplayData data;
    const QUuid id = clip.id();
    data.thumbnail = m_caches.imageCache.image(id);
    // A cached image settles the state as ready, which is what thumbnailState would answer, so the
    // second lookup is spared.
    if (data.thumbnail)
        data.previewState = ClipPreviewState::ready;
    else
        data.previewState = thumbnailState(clip);
    data.sourceIcon = sourceIcon(clip);
    // Text and character count come from one entry, so they are both set or both left empty.
    if (const auto text = m_caches.textPreviewCache.constFind(id); text != m_caches.textPreviewCache.cend()) {
        data.textPreview = text->text;
        data.textCharacterCount = text->characterCount;
    }
    data.fileURL = fileURL(clip);
    return data;
}

std::optional<QImage> ThumbnailService::cachedImage(const ClipItem& clip) const
{
    return m_caches.imageCache.image(clip.id());
}

// A cached image outranks a missing mark. Without an image, the mark yields unavailable only for a
// clip that has no image payload; everything else stays loading.
ClipPreviewState ThumbnailService::thumbnailState(const ClipItem& clip) const
{
    if (m_caches.imageCache.contains(clip.id()))
        return ClipPreviewState::ready;
    // An image clip with image data always gets another try.
    if (m_caches.missingImageIDs.contains(clip.id()) && !hasImagePayload(clip))
        return ClipPreviewState::unavailable;
    return ClipPreviewState::loading;
}

std::optional<QImage> ThumbnailService::sourceIcon(const ClipItem& clip) const
{
    if (clip.isDeleted())
        return std::nullopt;
    const auto found = m_caches.sourceIconCache.constFind(sourceIconKey(clip));
    if (found == m_caches.sourceIconCache.cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> ThumbnailService::textPreview(const ClipItem& clip) const
{
    const auto found = m_caches.textPreviewCache.constFind(clip.id());
    if (found == m_caches.textPreviewCache.cend())
        return std::nullopt;
    return found->text;
}

std::optional<qsizetype> ThumbnailService::textCharacterCount(const ClipItem& clip) const
{
    const auto found = m_caches.textPreviewCache.constFind(clip.id());
    if (found == m_caches.textPreviewCache.cend())
        return std::nullopt;
    return found->characterCount;
}

// Looks only at what is cached, so none can mean that the URL has not been resolved yet as well as
// that the clip has no file.
std::optional<QUrl> ThumbnailService::fileURL(const ClipItem& clip) const
{
    const auto found = m_caches.fileURLCache.constFind(clip.id());
    if (found == m_caches.fileURLCache.cend())
        return std::nullopt;
    return *found;
}

// Only the first URL representation counts: if its payload cannot be read or is not valid UTF-8,
// the result is none and later ones are not tried.
std::optional<QUrl> ThumbnailService::representedURL(const QList<ClipRepresentation>& representations, bool restoresPayload)
{
    const ClipRepresentation* link = firstRepresentation(representations,
        [](const ClipRepresentation& r) { return hasRole(r, ClipRepresentationRole::url); });
    if (!link)
        return std::nullopt;
    const Expected<QByteArray> bytes = restoresPayload ? m_payloads.payloadData(*link) : m_vault.payloadData(link->payload);
    if (!bytes)
        return std::nullopt;
    const std::optional<QString> text = decodeUtf8Strict(*bytes);
    return text ? urlWithScheme(trimmedText(*text)) : std::nullopt;
}

// A URL representation is returned whatever its scheme, so callers that need a web link must check
// it themselves, as scheduleLinkPreview does. The web test applies only to the text fallback,
// where the subtitle goes before the title: a subtitle holding a mailto address is passed over and
// the title is tried next.
std::optional<QUrl> ThumbnailService::linkURL(const ClipItem& clip, bool restoresPayload)
{
    if (std::optional<QUrl> url = representedURL(clip.representations(), restoresPayload))
        return url;
    if (clip.kind() != ClipKind::link)
        return std::nullopt;
    for (const QString& text : { clip.previewSubtitle(), clip.previewTitle() }) {
        const std::optional<QUrl> url = urlWithScheme(trimmedText(text));
        if (url && isWebScheme(*url) && !url->host().isEmpty())
            return url;
    }
    return std::nullopt;
}

ClipDragPayload ThumbnailService::dragPayload(const ClipItem& clip)
{
    const QUuid id = clip.id();
    if (const auto found = m_caches.dragPayloadCache.constFind(id); found != m_caches.dragPayloadCache.cend())
        return *found;
    // The payload is returned by value, so the trim that follows the insertion cannot affect what
    // the caller gets.
    const auto remembered = [&](ClipDragPayload payload) {
        m_caches.dragPayloadCache.insert(id, payload);
        trimToLimit(m_caches.dragPayloadCache, ThumbnailCaches::dragPayloadLimit);
        return payload;
    };
    if (const std::optional<QUrl> file = resolveFileURL(clip)) {
        // Several files copied together go together, as a paste gives them.
        QList<QUrl> files = fileURLs(clip);
        // The first URL may come from the cache while the list has just been read anew, so the two
        // can differ. If the cache holds A and only B can be read now, the drag carries A, then B.
        if (!files.contains(*file))
            files.prepend(*file);
        return remembered(ClipDragPayload::files(std::move(files)));
    }

    const QList<ClipRepresentation> representations = clip.representations();
    if (const std::optional<QUrl> url = representedURL(representations, true))
        return remembered(ClipDragPayload::url(*url));
    // Image bytes can be large: read for each drag, never kept.
    if (const ClipRepresentation* image = firstRepresentation(representations, isImageRepresentation)) {
        if (Expected<QByteArray> bytes = m_payloads.payloadData(*image))
            return ClipDragPayload::image(std::move(*bytes));
    }
    if (const ClipRepresentation* plain = firstRepresentation(representations,
            [](const ClipRepresentation& r) { return hasRole(r, ClipRepresentationRole::plainText); })) {
        if (Expected<QByteArray> bytes = m_payloads.payloadData(*plain)) {
            // Bytes that are not valid UTF-8 are not dragged as garbled text; the title below is
            // used instead.
            if (std::optional<QString> text = decodeUtf8Strict(*bytes))
                return remembered(ClipDragPayload::text(std::move(*text)));
        }
    }
    return remembered(ClipDragPayload::text(clip.previewTitle()));
}

// Keeps two memories, one of URLs found and one of clips that gave none, so repeated drags read no
// payload for this step. Only the first file representation is considered; fileURLs reads them
// all.
std::optional<QUrl> ThumbnailService::resolveFileURL(const ClipItem& clip)
{
    const QUuid id = clip.id();
    if (const auto found = m_caches.fileURLCache.constFind(id); found != m_caches.fileURLCache.cend())
        return *found;
    if (m_caches.missingFileURLIDs.contains(id))
        return std::nullopt;
    const QList<ClipRepresentation> representations = clip.representations();
    if (const ClipRepresentation* file = firstRepresentation(representations,
            [](const ClipRepresentation& r) { return hasRole(r, ClipRepresentationRole::fileURL); })) {
        if (Expected<QByteArray> bytes = m_payloads.payloadData(*file)) {
            if (std::optional<QUrl> url = fileURLFromText(*bytes)) {
                m_caches.fileURLCache.insert(id, *url);
                trimToLimit(m_caches.fileURLCache, ThumbnailCaches::fileURLLimit);
                return url;
            }
        }
    }
    m_caches.missingFileURLIDs.insert(id);
    return std::nullopt;
}

// Representations that cannot be read or parsed are left out, so the list may be shorter than the
// clip's file representations, or empty. Nothing is cached here.
QList<QUrl> ThumbnailService::fileURLs(const ClipItem& clip)
{
    QList<QUrl> urls;
    for (const ClipRepresentation& representation : clip.representations()) {
        if (!hasRole(representation, ClipRepresentationRole::fileURL))
            continue;
        if (Expected<QByteArray> bytes = m_payloads.payloadData(representation)) {
            if (std::optional<QUrl> url = fileURLFromText(*bytes))
                urls.append(*url);
        }
    }
    return urls;
}

// ---------------------------------------------------------------------------
// Change notice, remote changes, saving previews

void ThumbnailService::scheduleChangeNotification(const QUuid& id)
{
    // The list keeps the order of first arrival and holds an id once, however often its clip
    // changes within the burst.
    if (!m_pendingChangedIDs.contains(id))
        m_pendingChangedIDs.append(id);
    // A running delay is not restarted, so steady changes cannot postpone the notice forever. With
    // ids arriving at 0 and 0.05 seconds, both go out at about 0.1.
    if (m_pendingChangeNotificationTask.isPending())
        return;
    m_pendingChangeNotificationTask = m_clock.schedule(changeNotificationDelay, [this] { announceChanges(); });
}

void ThumbnailService::announceChanges()
{
    // The list is emptied before any signal goes out, so a slot that schedules another change adds
    // to a fresh list and not to the one being walked.
    const QList<QUuid> ids = std::exchange(m_pendingChangedIDs, {});
    for (const QUuid& id : ids)
        emit thumbnailChanged(id);
    emit changed();
}

void ThumbnailService::handleCloudContentChange()
{
    const QSet<QUuid>& ids = m_sync.cloudChangedClipIDs();
    // Invalidation must come before the signals, since views read the queries again on receiving
    // them and would otherwise draw the old entries.
    invalidateClips(ids);
    for (const QUuid& id : ids)
        emit thumbnailChanged(id);
    emit changed();
}

void ThumbnailService::invalidateClips(const QSet<QUuid>& ids)
{
    m_caches.invalidate(ids);
}

bool ThumbnailService::needsStoredPreview(const ClipItem& clip) const
{
    if (clip.kind() != ClipKind::file)
        return false;
    const QList<ClipRepresentation> representations = clip.representations();
    // A clip that already holds a preview representation is refused, which is what makes
    // storePreviewImage save at most once.
    return std::none_of(representations.cbegin(), representations.cend(),
        [](const ClipRepresentation& r) { return r.typeIdentifier == PasteboardType::previewImage; });
}

void ThumbnailService::storePreviewImage(const QImage& image, const ClipItemPtr& clip)
{
    if (!clip || !needsStoredPreview(*clip))
        return;
    if (const std::optional<QByteArray> png = pngData(image, thumbnailPixelSize))
        m_payloads.storePreviewImage(*png, clip);
}

void ThumbnailService::clearLinkPreviewRetry(const QUuid& id)
{
    // The entry holds the failure count as well as the date, so removing it also resets the
    // doubling: the next failure waits 30 seconds again.
    m_caches.linkPreviewRetryAfterByID.remove(id);
}

bool ThumbnailService::isLinkPreviewRetryAllowed(const QUuid& id) const
{
    const auto found = m_caches.linkPreviewRetryAfterByID.constFind(id);
    // No entry means no failure on record, so a search may start. After a first failure at
    // 12:00:00 the date is 12:00:30, and the search is allowed from that very moment; a second
    // failure then waits 60 seconds.
    return found == m_caches.linkPreviewRetryAfterByID.cend() || found->date <= m_clock.now();
}

QImage ThumbnailService::resolveFileIcon(const QStringList& iconNames) const
{
    const QSize size(fileIconPixelSize, fileIconPixelSize);
    QImage image;
    // Names are tried in the given order. A theme icon can exist and still render to nothing, so
    // the search stops only at an image with pixels.
    for (const QString& name : iconNames) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) {
            image = icon.pixmap(size).toImage();
            if (!image.isNull())
                break;
        }
    }
    // Without an icon theme the widget style still draws files and folders.
    if (image.isNull()) {
        // Widget styles exist only under QApplication; with another application type the cast
        // gives null and the drawn sheet is used.
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            const bool folder = iconNames.contains(QStringLiteral("folder"));
            image = application->style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon).pixmap(size).toImage();
        }
    }
    if (image.isNull())
        return drawnFileIcon();
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // On a high-density screen the pixmap may have 512 pixels at ratio 2 and would be laid out as
    // 256. Resetting the ratio makes the image's size count in plain pixels.
    image.setDevicePixelRatio(1.0);
    return image;
}

// ---------------------------------------------------------------------------
// Limits

void ThumbnailService::trimCaches()
{
    m_caches.trimRoutine();
}

void ThumbnailService::trimSourceIcons()
{
    m_caches.trimSourceIcons();
}

void ThumbnailService::purgeCaches(const QSet<QUuid>& kept)
{
    m_caches.purge(kept);
    // A notice cut short is sent now rather than lost.
    if (m_pendingChangeNotificationTask.isPending()) {
        // Replacing the handle first cancels the delayed call, so the burst is not announced
        // twice. It also leaves nothing pending, so a change scheduled by a slot during the
        // announcement gets a delay of its own.
        m_pendingChangeNotificationTask = TaskHandle();
        announceChanges();
    }
}

void ThumbnailService::handleMemoryPressure(MemoryPressureLevel level)
{
    m_caches.relieve(level);
}

} // namespace vorlen
