/*
 * Makes the HTTP requests of the link searches, and builds and reads oEmbed exchanges. The link's
 * host picks a provider endpoint, withQuery places the encoded link in its query, fetch downloads
 * the answer, and the parsers take a thumbnail, title, author or HTML from the JSON object.
 * Failures travel as empty results, or as the error inside Expected, so a caller can go on to its
 * next source. Hosts and endpoints come from LinkPreviewServices.
 */
#include "previews/HttpClient.h"
#include "previews/LinkClassifiers.h"
#include "previews/LinkPreviewImageFetcher.h"
#include "previews/LinkPreviewServices.h"
#include "previews/URLParts.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vorlen::LinkPreviewImageFetcher {

namespace {

using Services = LinkPreviewServices;

// The endpoint with exactly these query items. Values are encoded fully, so
// that a link's own "&" or "=" stays part of the value.
std::optional<QUrl> withQuery(QUrl endpoint, const QList<std::pair<QString, QString>>& items)
{
    QStringList parts;
    // Only ":" and "/" stay readable in values; "a=1&b=2" becomes "a%3D1%26b%3D2". A "%" is
    // encoded as well, so a link's own %20 travels as %2520 and is %20 again once the provider
    // decodes the value.
    for (const auto& [name, value] : items)
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value, ":/")));
    endpoint.setQuery(parts.join(u'&'), QUrl::StrictMode);
    // An unusable endpoint becomes no endpoint, so callers send no request for it.
    if (!endpoint.isValid() || endpoint.isEmpty())
        return std::nullopt;
    return endpoint;
}

QString absoluteText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

std::optional<QJsonObject> jsonObject(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A valid JSON array is refused too, as the readers here look up members by name.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

std::optional<QString> stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Null, a number and an absent member all give nothing, but an empty string is returned as
    // found.
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QCoro::Task<Expected<FetchResult>> fetch(HttpClient& client, QUrl url, FetchBody body)
{
    HttpRequest request;
    request.url = url;
    request.headers = {
        { "User-Agent", userAgent },
        { "Accept", "text/html,image/*,*/*;q=0.8" },
        { "Accept-Language", "en-US,en;q=0.9" },
    };
    if (body == FetchBody::document) {
        // 256,000 plus 65,536 makes 321,536 bytes. A page's head is useful without its rest, so
        // the surplus is cut; a partial image is not, so the other branch refuses it.
        request.maximumBytes = pageByteLimit + documentByteMargin;
        request.overflow = HttpRequest::Overflow::truncate;
    } else {
        request.maximumBytes = imageByteLimit;
        request.overflow = HttpRequest::Overflow::refuse;
    }
    request.idleTimeout = std::chrono::milliseconds(requestTimeoutMilliseconds);
    request.deadline = std::chrono::milliseconds(requestTimeoutMilliseconds);
    Expected<HttpResponse> response = co_await client.get(std::move(request));
    if (!response)
        co_return std::unexpected(response.error());
    FetchResult result;
    result.data = std::move(response->body);
    result.responseURL = response->url;
    // An undeclared type stays unset, so mimeType is never an empty string.
    if (!response->mimeType.isEmpty())
        result.mimeType = response->mimeType;
    co_return result;
}

// Gives at most one endpoint, none for an unknown provider. The bare Spotify domain does not match
// by itself; its subdomains and the two named hosts do.
QList<QUrl> oEmbedEndpoint(const QUrl& link)
{
    const QString host = link.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return {};
    const Services& s = Services::current();
    const QString url = absoluteText(link);
    std::optional<QUrl> endpoint;
    if (Services::isHostOrSubdomain(host, s.vimeoDomain))
        endpoint = withQuery(s.vimeoOEmbed, { { QStringLiteral("url"), url } });
    else if (Services::isHostOrSubdomain(host, s.tikTokDomain))
        endpoint = withQuery(s.tikTokOEmbed, { { QStringLiteral("url"), url } });
    else if (host == s.spotifyWebPlayerHost || host == s.spotifyShortLinkHost
        || (host != s.spotifyDomain && Services::isHostOrSubdomain(host, s.spotifyDomain)))
        endpoint = withQuery(s.spotifyOEmbed, { { QStringLiteral("url"), url } });
    else if (Services::isHostOrSubdomain(host, s.soundCloudDomain))
        endpoint = withQuery(s.soundCloudOEmbed, { { QStringLiteral("format"), QStringLiteral("json") }, { QStringLiteral("url"), url } });
    if (!endpoint)
        return {};
    return { *endpoint };
}

// Adds YouTube to the image endpoints for title and author searches. fetchImage uses the shorter
// list, as it gets YouTube pictures from youTubeThumbnailURLs.
QList<QUrl> oEmbedMetadataEndpoints(const QUrl& link)
{
    const QString host = link.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return {};
    QList<QUrl> endpoints = oEmbedEndpoint(link);
    const Services& s = Services::current();
    // Only YouTube's own hosts: any other site's link must not be handed to it.
    if (host == s.youTubeShortLinkHost || Services::isHostOrSubdomain(host, s.youTubeMusicHost)
        || Services::isHostOrSubdomain(host, s.youTubeDomain)) {
        if (auto endpoint = withQuery(s.youTubeOEmbed, { { QStringLiteral("format"), QStringLiteral("json") }, { QStringLiteral("url"), absoluteText(link) } }))
            endpoints.append(*endpoint);
    }
    return endpoints;
}

std::optional<QUrl> parseOEmbed(const QByteArray& answer, const QUrl& baseURL)
{
    const auto object = jsonObject(answer);
    if (!object)
        return std::nullopt;
    // Both spellings of the member are tried; a value that does not resolve or does not look like
    // an image URL lets the second have its turn.
    for (const QString& key : { QStringLiteral("thumbnail_url"), QStringLiteral("thumbnailUrl") }) {
        const auto text = stringMember(*object, key);
        if (!text)
            continue;
        const auto url = resolvedURL(decodeHTMLEntities(*text), baseURL);
        if (url && isLikelyImageURL(*url))
            return url;
    }
    return std::nullopt;
}

// The first endpoint that answers with a JSON object ends the search, even if that object lacks a
// title, author or thumbnail, so each field must be checked separately.
QCoro::Task<std::optional<OEmbedMetadata>> fetchOEmbedMetadata(HttpClient& client, QUrl link)
{
    for (const QUrl& endpoint : oEmbedMetadataEndpoints(link)) {
        const auto answer = co_await fetch(client, endpoint, FetchBody::document);
        if (!answer)
            continue;
        const auto object = jsonObject(answer->data);
        if (!object)
            continue;
        co_return OEmbedMetadata {
            stringMember(*object, QStringLiteral("title")),
            stringMember(*object, QStringLiteral("author_name")),
            parseOEmbed(answer->data, link),
        };
    }
    co_return std::nullopt;
}

bool isTwitterStatusURL(const QUrl& link)
{
    const QString host = link.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return false;
    const Services& s = Services::current();
    if (!Services::isHostOrSubdomain(host, s.xDomain) && !Services::isHostOrSubdomain(host, s.twitterDomain))
        return false;
    // A whole segment must match: /ann/status/123 qualifies, /ann/statusreport does not.
    for (const QString& segment : urlPathSegments(link)) {
        const QString lowered = segment.toLower();
        if (lowered == u"status" || lowered == u"statuses")
            return true;
    }
    return false;
}

std::optional<QUrl> twitterOEmbedURL(const QUrl& link)
{
    // omit_script is false so that the markup keeps its script, as fetchImage hands this HTML to
    // the renderer.
    return withQuery(Services::current().twitterOEmbed, {
        { QStringLiteral("url"), absoluteText(link) },
        { QStringLiteral("theme"), QStringLiteral("light") },
        { QStringLiteral("dnt"), QStringLiteral("true") },
        { QStringLiteral("omit_script"), QStringLiteral("false") },
    });
}

std::optional<QString> oEmbedHTML(const QByteArray& answer)
{
    const auto object = jsonObject(answer);
    if (!object)
        return std::nullopt;
    const auto html = stringMember(*object, QStringLiteral("html"));
    // Blank markup counts as no answer, which keeps fetchImage from rendering an empty page in
    // place of trying its next source.
    if (!html || html->trimmed().isEmpty())
        return std::nullopt;
    return html;
}

} // namespace vorlen::LinkPreviewImageFetcher
