/*
 * Finds one picture to stand for a link by trying sources in a fixed order and stopping at the
 * first that yields an acceptable image. Downloaded candidates go through fetchCandidateImage,
 * which fetches, checks the type, decodes on the thread pool and then judges size and URL.
 * Rendered snapshots skip those checks, since the renderer hands them over as finished images. A
 * source that fails gives way to the next, so the requests of one search run one after another.
 */
#include "previews/LinkPreviewImageFetcher.h"

#include "previews/HttpClient.h"
#include "previews/LinkClassifiers.h"
#include "previews/LinkPreviewServices.h"
#include "previews/SnapshotRenderer.h"
#include "previews/ThumbnailDecoding.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

namespace vorlen::LinkPreviewImageFetcher {

namespace {

bool hasImageExtension(const QUrl& url)
{
    // Only the path is examined, so /a.JPG?w=200 matches and /view?file=a.jpg does not.
    const QString path = url.path().toLower();
    for (const char* extension : { ".jpg", ".jpeg", ".png", ".webp", ".gif", ".heic", ".heif", ".tiff", ".tif", ".bmp" })
        if (path.endsWith(QLatin1String(extension)))
            return true;
    return false;
}

} // namespace

QCoro::Task<std::optional<QImage>> decodePreviewImage(QByteArray bytes)
{
    // The bytes move into the lambda, so the pool thread owns what it decodes; awaiting the future
    // leaves the calling thread free meanwhile.
    QFuture<std::optional<QImage>> decoding = QtConcurrent::run([bytes = std::move(bytes)] { return decodeThumbnail(bytes, previewPixelSize); });
    std::optional<QImage> image = co_await decoding;
    co_return image;
}

// Every source ends in the same download, so each image is judged by the URL it
// was asked from (and by its final URL only for its type).
QCoro::Task<std::optional<QImage>> fetchImage(HttpClient& client, SnapshotRenderer& renderer, QUrl link)
{
    if (!isWebURL(link))
        co_return std::nullopt;

    const QList<QUrl> thumbnails = youTubeThumbnailURLs(link);
    for (const QUrl& thumbnail : thumbnails) {
        std::optional<QImage> image = co_await fetchCandidateImage(client, thumbnail, false);
        if (image)
            co_return image;
    }
    // youTubeThumbnailURLs returns an empty list when the link has no video ID, so a non-empty one
    // marks a YouTube video. The flag is needed at the end, to leave out the page snapshot.
    const bool isYouTubeLink = !thumbnails.isEmpty();

    if (hasImageExtension(link)) {
        std::optional<QImage> image = co_await fetchCandidateImage(client, link, false);
        if (image)
            co_return image;
    }

    if (isTwitterStatusURL(link)) {
        if (const auto endpoint = twitterOEmbedURL(link)) {
            const Expected<FetchResult> answer = co_await fetch(client, *endpoint, FetchBody::document);
            const std::optional<QString> html = answer ? oEmbedHTML(answer->data) : std::nullopt;
            if (html) {
                std::optional<QImage> image = co_await renderer.snapshotHTML(*html, *endpoint);
                if (image)
                    co_return image;
            }
        }
    }

    for (const QUrl& endpoint : oEmbedEndpoint(link)) {
        const Expected<FetchResult> answer = co_await fetch(client, endpoint, FetchBody::document);
        const std::optional<QUrl> thumbnail = answer ? parseOEmbed(answer->data, link) : std::nullopt;
        if (!thumbnail)
            continue;
        std::optional<QImage> image = co_await fetchCandidateImage(client, *thumbnail, false);
        if (image)
            co_return image;
    }

    const Expected<FetchResult> page = co_await fetch(client, link, FetchBody::document);
    const std::optional<QString> html = page ? pageText(page->data) : std::nullopt;
    if (html) {
        // Relative image paths must resolve against the address the page finally came from, which
        // differs from the link after a redirect.
        const QUrl base = page->responseURL.value_or(link);
        for (const ImageCandidate& candidate : pageImageCandidates(*html, base)) {
            std::optional<QImage> image = co_await fetchCandidateImage(client, candidate.url, candidate.acceptsIconSizedImage);
            if (image)
                co_return image;
        }
    }

    // A video page renders as a player frame, which says less than nothing.
    if (isYouTubeLink)
        co_return std::nullopt;
    std::optional<QImage> snapshot = co_await renderer.snapshot(link);
    co_return snapshot;
}

QCoro::Task<std::optional<QImage>> fetchCandidateImage(HttpClient& client, QUrl url, bool acceptsIconSizedImage)
{
    const Expected<FetchResult> answer = co_await fetch(client, url, FetchBody::image);
    if (!answer || !isImageResponse(answer->responseURL.value_or(url), answer->mimeType))
        co_return std::nullopt;
    std::optional<QImage> image = co_await decodePreviewImage(answer->data);
    // acceptsIconSizedImage waives the icon-word test as well as the size floor.
    if (!image || !(acceptsIconSizedImage || isAcceptablePreviewImage(*image, url)))
        co_return std::nullopt;
    co_return image;
}

bool isImageResponse(const QUrl& url, const std::optional<QString>& mimeType)
{
    if (mimeType && mimeType->toLower().startsWith(u"image/"))
        return true;
    // A missing or generic type such as application/octet-stream still passes when the path ends
    // in an image extension; decoding then decides.
    return hasImageExtension(url);
}

bool isIconLikeURL(const QUrl& url)
{
    // The words are searched in the whole lowercased URL, host and query included, so /icons/a.png
    // and /img/Logo.png both count as icon-like.
    const QString text = url.toString(QUrl::FullyEncoded).toLower();
    return text.contains(u"favicon") || text.contains(u"apple-touch-icon") || text.contains(u"/icon") || text.contains(u"logo");
}

bool isAcceptablePreviewImage(const QImage& image, const QUrl& url)
{
    if (isIconLikeURL(url))
        return false;
    const QSizeF size = image.deviceIndependentSize();
    // Fractions are cut off, so 119.9 counts as 119 and fails. The size is that after decoding: a
    // wide strip that arrives as 420x50 is refused for its height.
    return int(size.width()) >= 120 && int(size.height()) >= 60;
}

QList<QUrl> youTubeThumbnailURLs(const QUrl& link)
{
    const auto id = youTubeVideoID(link);
    if (!id)
        return {};
    const QUrl host = LinkPreviewServices::current().youTubeThumbnails;
    QList<QUrl> urls;
    for (const char* file : { "maxresdefault.jpg", "sddefault.jpg", "hqdefault.jpg" }) {
        // The leading slash makes this path replace any path of the host URL: the ID abc gives
        // /vi/abc/maxresdefault.jpg first, then the two fallbacks.
        const QUrl url = host.resolved(QUrl(QStringLiteral("/vi/%1/%2").arg(*id, QLatin1String(file))));
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

} // namespace vorlen::LinkPreviewImageFetcher
