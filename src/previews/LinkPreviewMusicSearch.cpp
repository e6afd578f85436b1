/*
 * Turns a music link into a title, an artist line and artwork. An Apple Music link is first looked
 * up by its numeric ID; if that gives nothing, or the link is another service's, the page's meta
 * tags and the provider's oEmbed answer are fetched side by side and merged. The remaining
 * functions are text rules that pull IDs, titles and artists out of URLs, JSON and HTML. A result
 * needs a title, while the artist may stay empty and the artwork may be missing.
 */
#include "previews/HttpClient.h"
#include "previews/LinkClassifiers.h"
#include "previews/LinkPreviewImageFetcher.h"
#include "previews/LinkPreviewServices.h"
#include "previews/URLParts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <cmath>
#include <functional>

namespace vorlen::LinkPreviewImageFetcher {

namespace {

using Services = LinkPreviewServices;

QRegularExpression caseless(const QString& text)
{
    // Unicode properties let \s and \b in these patterns work beyond ASCII, for example on a
    // no-break space before a service name.
    return QRegularExpression(text, QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

bool isAppleMusicHost(const QString& host)
{
    return Services::isHostOrSubdomain(host, Services::current().appleMusicHost);
}

// The decimal text of a JSON number that is an integer.
std::optional<QString> integerText(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Doubles hold whole numbers exactly only up to about 9.007e15, so larger ones could print
    // wrong digits. 1440857781.0 becomes "1440857781", while 1.5 gives nothing.
    if (std::trunc(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return QString::number(qint64(number));
}

bool isAllNumbers(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isNumber(); });
}

} // namespace

QString removeMusicTitleSuffix(const QString& title)
{
    // Anchored at the end and needing a space before "on", so "Blue on Spotify" becomes "Blue"
    // while "Blue on Spotify Live" stays whole.
    static const QRegularExpression suffix = caseless(QStringLiteral(R"(\s+on\s+(?:Apple\s+Music|Spotify|YouTube\s+Music)\s*$)"));
    return QString(title).remove(suffix);
}

// The three sources are ranked: the Apple Music lookup wins outright, then oEmbed supported by the
// page, then the page alone. A link that is not a web music link ends here without a request.
QCoro::Task<std::optional<LinkPreviewMusicMetadata>> fetchMusicMetadata(HttpClient& client, QUrl link)
{
    if (!isWebURL(link) || !isMusicLink(link))
        co_return std::nullopt;
    std::optional<LinkPreviewMusicMetadata> found = co_await fetchAppleMusicLookup(client, link);
    if (found)
        co_return found;

    // The page and the oEmbed answer are asked at the same time.
    auto pageRequest = fetchMusicPageMetadata(client, link);
    // QCoro tasks start when called, so the page request is already under way while this one is
    // awaited, and awaiting it afterwards collects its result. Both use client by reference, so it
    // must outlive the whole search.
    const std::optional<OEmbedMetadata> oEmbed = co_await fetchOEmbedMetadata(client, link);
    const std::optional<MusicPageMetadata> page = co_await std::move(pageRequest);

    if (oEmbed) {
        // The page's subtitle is used whenever page metadata exists; the oEmbed author stands in
        // only when there is none.
        const QString artist = page ? page->subtitle : oEmbed->authorName.value_or(QString());
        const QString rawTitle = oEmbed->title ? *oEmbed->title : page ? page->title : QString();
        // Entities are decoded first so that the suffix and artist tests see plain text. With the
        // artist "Ann Lee", "Ann Lee - Blue on Spotify" loses its suffix, then its prefix, and
        // becomes "Blue".
        const QString title = stripArtistPrefix(removeMusicTitleSuffix(decodeHTMLEntities(rawTitle)).trimmed(), artist);
        // An empty oEmbed title does not end the search: the page's own title is tried below.
        if (!title.isEmpty()) {
            const QString host = link.host(QUrl::FullyDecoded).toLower();
            const std::optional<QUrl> pageImage = page ? page->imageURL : std::nullopt;
            // YouTube Music's oEmbed thumbnail is a video frame; its page names the cover.
            const std::optional<QUrl> artwork = Services::isHostOrSubdomain(host, Services::current().youTubeMusicHost)
                ? (pageImage ? pageImage : oEmbed->thumbnailURL)
                : (oEmbed->thumbnailURL ? oEmbed->thumbnailURL : pageImage);
            std::optional<QImage> image;
            if (artwork)
                image = co_await fetchCandidateImage(client, *artwork, true);
            // A failed artwork download leaves image empty but keeps the title and artist.
            co_return LinkPreviewMusicMetadata { title, artist, std::move(image) };
        }
    }
    if (page && !page->title.isEmpty()) {
        std::optional<QImage> image;
        if (page->imageURL)
            image = co_await fetchCandidateImage(client, *page->imageURL, true);
        co_return LinkPreviewMusicMetadata { page->title, page->subtitle, std::move(image) };
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<LinkPreviewMusicMetadata>> fetchAppleMusicLookup(HttpClient& client, QUrl link)
{
    // Other hosts are turned away before any digits are looked for, since a number in their URLs
    // is no Apple Music ID.
    if (!isAppleMusicHost(link.host(QUrl::FullyDecoded).toLower()))
        co_return std::nullopt;
    const auto itemID = appleMusicItemID(link);
    if (!itemID)
        co_return std::nullopt;
    QUrl request = Services::current().appleMusicLookup;
    request.setQuery(QStringLiteral("id=%1&entity=song").arg(QString::fromLatin1(QUrl::toPercentEncoding(*itemID))));
    const auto answer = co_await fetch(client, request, FetchBody::document);
    if (!answer)
        co_return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer->data, &error);
    // An answer that fetch cut off at its byte limit is incomplete JSON and ends here too; the
    // caller then falls back to oEmbed and the page.
    if (error.error != QJsonParseError::NoError || !document.isObject() || !document.object().value(u"results").isArray())
        co_return std::nullopt;
    QList<QJsonObject> results;
    for (const QJsonValue& value : document.object().value(u"results").toArray()) {
        // One element that is not an object rejects the whole answer rather than being skipped.
        if (!value.isObject())
            co_return std::nullopt;
        results.append(value.toObject());
    }
    const auto result = pickLookupResult(results, *itemID);
    if (!result)
        co_return std::nullopt;

    // The collection name steps in only when trackName is absent or not a string; a blank
    // trackName is kept and ends the lookup below.
    const QString rawTitle = stringMember(*result, QStringLiteral("trackName"))
                                 .value_or(stringMember(*result, QStringLiteral("collectionName")).value_or(QString()));
    const QString artist = stringMember(*result, QStringLiteral("artistName")).value_or(QString());
    std::optional<QUrl> artwork;
    for (const QString& key : { QStringLiteral("artworkUrl100"), QStringLiteral("artworkUrl60"), QStringLiteral("artworkUrl30") }) {
        if (const auto text = stringMember(*result, key)) {
            static const QRegularExpression size(QStringLiteral(R"(/\d+x\d+bb\.)"));
            // The size part of the path is rewritten to ask for a larger cover: /100x100bb.jpg
            // becomes /600x600bb.jpg, more than the 420 pixels kept on decoding. A URL without
            // such a part is used as it is.
            const QUrl url(QString(*text).replace(size, QStringLiteral("/600x600bb.")), QUrl::TolerantMode);
            if (url.isValid() && !url.isEmpty())
                artwork = url;
            // The first key holding a string decides, even if its URL proves invalid; the smaller
            // sizes are not tried then.
            break;
        }
    }
    if (rawTitle.trimmed().isEmpty())
        co_return std::nullopt;

    const QString title = removeMusicTitleSuffix(decodeHTMLEntities(rawTitle)).trimmed();
    std::optional<QImage> image;
    if (artwork)
        image = co_await fetchCandidateImage(client, *artwork, true);
    co_return LinkPreviewMusicMetadata { title, artist.trimmed(), std::move(image) };
}

// A numeric i or id in the query beats the path, so an album link with ?i=1440857786 yields that
// number and not the album's. Only the first such item is considered; if it is not numeric, the
// path is searched.
std::optional<QString> appleMusicItemID(const QUrl& url)
{
    for (const auto& [name, value] : urlQueryItems(url)) {
        if (name != u"i" && name != u"id")
            continue;
        if (value && isAllNumbers(*value))
            return *value;
        break;
    }
    const QStringList segments = urlPathSegments(url);
    // Segments are read from the last backwards, and only the first run of digits in each counts:
    // "id1440857781" gives 1440857781, but "top-100-1440857781" gives "100", which is too short,
    // so the search moves to the segment before it.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        QString piece;
        for (QChar c : *it) {
            if (c >= u'0' && c <= u'9')
                piece.append(c);
            else if (!piece.isEmpty())
                break;
        }
        if (piece.size() > 4)
            return piece;
    }
    return std::nullopt;
}

// Each pass scans all results before the next begins, so an exact track ID late in the list beats
// a mere name at its start. The last two passes ignore the ID and accept the first result with a
// track name, then with a collection name. IDs arrive as JSON numbers, hence the comparison
// through integerText.
std::optional<QJsonObject> pickLookupResult(const QList<QJsonObject>& results, const QString& itemID)
{
    const auto isString = [](const QJsonObject& result, const char* key) { return result.value(QLatin1String(key)).isString(); };
    const std::array<std::function<bool(const QJsonObject&)>, 4> passes {
        [&](const QJsonObject& r) { return integerText(r.value(u"trackId")) == itemID; },
        [&](const QJsonObject& r) { return integerText(r.value(u"collectionId")) == itemID && isString(r, "collectionName"); },
        [&](const QJsonObject& r) { return isString(r, "trackName"); },
        [&](const QJsonObject& r) { return isString(r, "collectionName"); },
    };
    for (const auto& pass : passes)
        for (const QJsonObject& result : results)
            if (pass(result))
                return result;
    return std::nullopt;
}

QCoro::Task<std::optional<MusicPageMetadata>> fetchMusicPageMetadata(HttpClient& client, QUrl link)
{
    const auto answer = co_await fetch(client, link, FetchBody::document);
    if (!answer)
        co_return std::nullopt;
    const auto page = pageText(answer->data);
    if (!page)
        co_return std::nullopt;
    const QUrl base = answer->responseURL.value_or(link);
    static const QStringList titleKeys { QStringLiteral("og:title"), QStringLiteral("twitter:title"), QStringLiteral("title") };
    static const QStringList descriptionKeys { QStringLiteral("music:musician_description"), QStringLiteral("og:description"),
        QStringLiteral("twitter:description"), QStringLiteral("apple:description"), QStringLiteral("description") };
    static const QStringList imageKeys { QStringLiteral("og:image"), QStringLiteral("og:image:secure_url"), QStringLiteral("twitter:image") };

    // Meta tags come before the title element, which is read only when none of the title keys has
    // content.
    const QString title = firstMetaContent(*page, titleKeys).value_or(titleTagText(*page).value_or(QString()));
    const QString description = firstMetaContent(*page, descriptionKeys).value_or(QString());
    const auto imageText = firstMetaContent(*page, imageKeys);
    const std::optional<QUrl> imageURL = imageText ? resolvedURL(*imageText, base) : std::nullopt;
    auto [pageTitle, subtitle] = musicMetadataFromPage(title, description, link);
    // Metadata without a title counts as no page at all, even if an artist or image was found.
    if (pageTitle.isEmpty())
        co_return std::nullopt;
    co_return MusicPageMetadata { pageTitle, subtitle, imageURL };
}

// Keys are tried in order of preference, so og:title wins over twitter:title wherever the two
// stand in the page. Each key gets two patterns because content may follow or precede the naming
// attribute. Only the first match of a pattern is read, and an empty value moves on to the next
// pattern.
std::optional<QString> firstMetaContent(const QString& page, const QStringList& keys)
{
    for (const QString& key : keys) {
        const QString escaped = QRegularExpression::escape(key);
        const QString patterns[] = {
            QStringLiteral(R"(<meta\s+[^>]*(?:property|name|itemprop)=["'])") + escaped + QStringLiteral(R"(["'][^>]*content=["']([^"']+)["'][^>]*>)"),
            QStringLiteral(R"(<meta\s+[^>]*content=["']([^"']+)["'][^>]*(?:property|name|itemprop)=["'])") + escaped + QStringLiteral(R"(["'][^>]*>)"),
        };
        for (const QString& text : patterns) {
            const QRegularExpressionMatch match = caseless(text).match(page);
            if (!match.hasMatch())
                continue;
            const QString content = decodeHTMLEntities(match.captured(1));
            if (!content.isEmpty())
                return content;
        }
    }
    return std::nullopt;
}

std::optional<QString> titleTagText(const QString& page)
{
    // The dot must match line breaks for titles spread over several lines, and the lazy group
    // stops at the first closing tag.
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = title.match(page);
    if (!match.hasMatch())
        return std::nullopt;
    QString text = decodeHTMLEntities(match.captured(1));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::pair<QString, QString> musicMetadataFromPage(const QString& title, const QString& description, const QUrl& link)
{
    const QString cleanTitle = removeMusicTitleSuffix(decodeHTMLEntities(title)).trimmed();
    const QString cleanDescription = decodeHTMLEntities(description);

    if (isAppleMusicHost(link.host(QUrl::FullyDecoded).toLower())) {
        static const QRegularExpression byArtist = caseless(QStringLiteral(R"( by .+ on Apple\s*Music)"));
        static const QRegularExpression leadingBy = caseless(QStringLiteral(R"(^\s*by\s*)"));
        static const QRegularExpression appleSuffix = caseless(QStringLiteral(R"(\s*on Apple\s*Music\s*$)"));
        const QRegularExpressionMatch match = byArtist.match(cleanTitle);
        if (match.hasMatch()) {
            const QString artist = match.captured(0).remove(leadingBy).remove(appleSuffix).trimmed();
            return { cleanTitle.left(match.capturedStart(0)).trimmed(), artist };
        }
    }
    if (const auto artist = artistFromDescription(cleanDescription))
        return { cleanTitle, *artist };
    // Takes the text after the word "by" up to " on ", a full stop with a space, or the end:
    // "Listen to Blue by Ann Lee on Spotify" gives "Ann Lee". The \b keeps "baby " from counting.
    static const QRegularExpression byPhrase = caseless(QStringLiteral(R"((?<=\bby\s).+?(?=\s+on\s|\.\s|$))"));
    const QRegularExpressionMatch match = byPhrase.match(cleanDescription);
    if (match.hasMatch() && !match.captured(0).trimmed().isEmpty())
        return { cleanTitle, match.captured(0).trimmed() };
    // With no artist recognised, the whole description serves as the subtitle, and it may be
    // empty.
    return { cleanTitle, cleanDescription };
}

// Reads descriptions split by middle dots: "Ann Lee · Blue · Song · 2020" gives "Ann Lee". At
// least two non-empty pieces are needed, and one must contain "song" or "album" in any case;
// otherwise the caller tries its "by" phrase.
std::optional<QString> artistFromDescription(const QString& description)
{
    QStringList pieces;
    for (const QString& piece : decodeHTMLEntities(description).split(u'\u00B7')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    if (pieces.size() < 2)
        return std::nullopt;
    for (const QString& piece : pieces)
        if (piece.contains(u"Song", Qt::CaseInsensitive) || piece.contains(u"Album", Qt::CaseInsensitive))
            return pieces.first();
    return std::nullopt;
}

// Removes one leading artist name, ignoring case, when a spaced hyphen, en dash or em dash follows
// it. A title that is not blank never becomes empty here: the trimmed title cannot end in the
// separator's last space, so something is left after the prefix.
QString stripArtistPrefix(const QString& title, const QString& artist)
{
    const QString trimmedTitle = title.trimmed();
    const QString trimmedArtist = artist.trimmed();
    if (trimmedTitle.isEmpty() || trimmedArtist.isEmpty())
        return trimmedTitle;
    for (const QString& separator : { QStringLiteral(" - "), QStringLiteral(" \u2013 "), QStringLiteral(" \u2014 ") }) {
        const QString prefix = trimmedArtist + separator;
        if (trimmedTitle.startsWith(prefix, Qt::CaseInsensitive))
            return trimmedTitle.mid(prefix.size()).trimmed();
    }
    return trimmedTitle;
}

} // namespace vorlen::LinkPreviewImageFetcher
