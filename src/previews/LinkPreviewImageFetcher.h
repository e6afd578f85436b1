#pragma once

#include "platform/Error.h"
#include "previews/LinkPreviewMusicMetadata.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace vorlen {

class HttpClient;
class SnapshotRenderer;

// The network searches of link previews: preview images, oEmbed answers, page
// metadata and music metadata. Stateless functions; the coroutines run on the
// GUI thread, make their requests through the given client one at a time
// (except where noted) and decode images on the thread pool. None throws: every
// failure is a source without an answer.
namespace LinkPreviewImageFetcher {

// Pages and JSON answers are read for their first bytes only.
inline constexpr qint64 pageByteLimit = 256'000;
// Fetched documents keep this much beyond the scanned head.
inline constexpr qint64 documentByteMargin = 64 * 1024;
// An image larger than this is refused, at once when its length is declared.
inline constexpr qint64 imageByteLimit = 16 * 1024 * 1024;
// Every request ends within this, redirects included.
inline constexpr int requestTimeoutMilliseconds = 8000;
// Downloaded images are decoded to at most this many pixels on their longer side.
inline constexpr int previewPixelSize = 420;
inline constexpr int pageCandidateLimit = 16;

inline const QByteArray userAgent = QByteArrayLiteral(
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15");

struct FetchResult {
    QByteArray data;
    std::optional<QUrl> responseURL;
    std::optional<QString> mimeType;
};

struct OEmbedMetadata {
    std::optional<QString> title;
    std::optional<QString> authorName;
    std::optional<QUrl> thumbnailURL;
};

struct ImageCandidate {
    QUrl url;
    bool acceptsIconSizedImage = false;
    friend bool operator==(const ImageCandidate&, const ImageCandidate&) = default;
};

// What is read of a body: a document keeps its head, an image must fit whole.
enum class FetchBody { document, image };

// ---------------------------------------------------------------------------
// Requests, oEmbed and page scanning

// GET with the desktop-browser headers; the status is not examined.
QCoro::Task<Expected<FetchResult>> fetch(HttpClient& client, QUrl url, FetchBody body);
QList<QUrl> oEmbedEndpoint(const QUrl& link);
QList<QUrl> oEmbedMetadataEndpoints(const QUrl& link);
std::optional<QUrl> parseOEmbed(const QByteArray& answer, const QUrl& baseURL);
QCoro::Task<std::optional<OEmbedMetadata>> fetchOEmbedMetadata(HttpClient& client, QUrl link);
bool isTwitterStatusURL(const QUrl& link);
std::optional<QUrl> twitterOEmbedURL(const QUrl& link);
std::optional<QString> oEmbedHTML(const QByteArray& answer);
QList<ImageCandidate> pageImageCandidates(const QString& html, const QUrl& baseURL);
void collectImageCandidates(const QList<QRegularExpression>& patterns, const QString& html, const QUrl& baseURL,
    bool acceptsIconSizedImage, QList<ImageCandidate>& candidates);
void appendImageCandidate(const QUrl& url, bool acceptsIconSizedImage, QList<ImageCandidate>& candidates);
bool isLikelyImageURL(const QUrl& url);
QString decodeHTMLEntities(const QString& text);
// `text` made a URL relative to `baseURL`, in absolute form; nothing when it does not parse.
std::optional<QUrl> resolvedURL(const QString& text, const QUrl& baseURL);
// The first bytes of a page as UTF-8; nothing when they are not valid UTF-8.
std::optional<QString> pageText(const QByteArray& body);
// A JSON answer's member when it is a string.
std::optional<QString> stringMember(const QJsonObject& object, const QString& key);

// ---------------------------------------------------------------------------
// Preview images

// The one preview image of a link: YouTube thumbnails, the link as an image,
// an X status embed rendered, the provider's oEmbed thumbnail, the page's own
// images, and last a snapshot of the page.
QCoro::Task<std::optional<QImage>> fetchImage(HttpClient& client, SnapshotRenderer& renderer, QUrl link);
QCoro::Task<std::optional<QImage>> fetchCandidateImage(HttpClient& client, QUrl url, bool acceptsIconSizedImage);
bool isImageResponse(const QUrl& url, const std::optional<QString>& mimeType);
bool isIconLikeURL(const QUrl& url);
bool isAcceptablePreviewImage(const QImage& image, const QUrl& url);
QList<QUrl> youTubeThumbnailURLs(const QUrl& link);
// Image bytes decoded on the thread pool, at most previewPixelSize on the longer side.
QCoro::Task<std::optional<QImage>> decodePreviewImage(QByteArray bytes);

// ---------------------------------------------------------------------------
// Music metadata

struct MusicPageMetadata {
    QString title;
    QString subtitle;
    std::optional<QUrl> imageURL;
};

QCoro::Task<std::optional<LinkPreviewMusicMetadata>> fetchMusicMetadata(HttpClient& client, QUrl link);
QCoro::Task<std::optional<LinkPreviewMusicMetadata>> fetchAppleMusicLookup(HttpClient& client, QUrl link);
QCoro::Task<std::optional<MusicPageMetadata>> fetchMusicPageMetadata(HttpClient& client, QUrl link);
std::optional<QString> appleMusicItemID(const QUrl& url);
std::optional<QJsonObject> pickLookupResult(const QList<QJsonObject>& results, const QString& itemID);
std::optional<QString> firstMetaContent(const QString& page, const QStringList& keys);
std::optional<QString> titleTagText(const QString& page);
std::pair<QString, QString> musicMetadataFromPage(const QString& title, const QString& description, const QUrl& link);
std::optional<QString> artistFromDescription(const QString& description);
QString stripArtistPrefix(const QString& title, const QString& artist);
QString removeMusicTitleSuffix(const QString& title);

} // namespace LinkPreviewImageFetcher

} // namespace vorlen
