/*
 * Finds candidate pictures in a page's HTML by pattern matching, not by parsing.
 * pageImageCandidates runs the pattern list over the text; each captured address is
 * entity-decoded, resolved against the page's address, filtered by isLikelyImageURL and appended
 * unless already listed. The order of the patterns is therefore the order of preference, and the
 * size limit cuts from the end. pageText makes a string from a raw body, or none when it does not
 * decode.
 */
#include "previews/LinkPreviewImageFetcher.h"

#include <QStringDecoder>

namespace vorlen::LinkPreviewImageFetcher {

namespace {

// Ignoring case covers tags written in capitals; the Unicode option widens \s beyond ASCII white
// space.
QRegularExpression pattern(const char* text)
{
    return QRegularExpression(QString::fromLatin1(text),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

// Image meta tags (Open Graph, Twitter cards, microdata) with their attributes
// in either order, image-source and preload links, the image members of
// embedded JSON, and image elements by their source or lazy source.
const QList<QRegularExpression>& pagePatterns()
{
    // Built on first use and then shared. The address must stay capture group 1 in each pattern,
    // since collectImageCandidates reads only that group; alternatives therefore use (?:...).
    static const QList<QRegularExpression> patterns {
        pattern(R"re(<meta\s+(?:property|name|itemprop)=["'](?:og:image|og:image:url|og:image:secure_url|twitter:image|twitter:image:src|thumbnail|thumbnailUrl|image)["'][^>]*content=["']([^"']+)["'][^>]*>)re"),
        pattern(R"re(<meta\s+content=["']([^"']+)["'][^>]*(?:property|name|itemprop)=["'](?:og:image|og:image:url|og:image:secure_url|twitter:image|twitter:image:src|thumbnail|thumbnailUrl|image)["'][^>]*>)re"),
        pattern(R"re(<link\s+[^>]*rel=["'][^"']*(?:image_src|preload)[^"']*["'][^>]*href=["']([^"']+)["'][^>]*>)re"),
        pattern(R"re(<link\s+[^>]*href=["']([^"']+)["'][^>]*rel=["'][^"']*(?:image_src|preload)[^"']*["'][^>]*>)re"),
        pattern(R"re("(?:image|thumbnailUrl)"\s*:\s*"([^"]+)")re"),
        pattern(R"re("(?:image|thumbnailUrl)"\s*:\s*\[\s*"([^"]+)")re"),
        pattern(R"re(<img\s+[^>]*(?:src|data-src)=["']([^"']+)["'][^>]*>)re"),
    };
    return patterns;
}

} // namespace

QList<ImageCandidate> pageImageCandidates(const QString& html, const QUrl& baseURL)
{
    QList<ImageCandidate> candidates;
    collectImageCandidates(pagePatterns(), html, baseURL, false, candidates);
    if (candidates.size() > pageCandidateLimit)
        candidates.resize(pageCandidateLimit);
    return candidates;
}

void collectImageCandidates(const QList<QRegularExpression>& patterns, const QString& html, const QUrl& baseURL,
    bool acceptsIconSizedImage, QList<ImageCandidate>& candidates)
{
    for (const QRegularExpression& expression : patterns) {
        if (!expression.isValid())
            continue;
        // All matches of one pattern are added before the next pattern runs, so an img element at
        // the top of a page still ranks behind a meta tag further down.
        for (auto it = expression.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (!match.hasCaptured(1))
                continue;
            // Entities are decoded before resolving, or "a.jpg?w=1&amp;h=2" would keep "amp;" in
            // its query.
            const auto url = resolvedURL(decodeHTMLEntities(match.captured(1)), baseURL);
            if (url && isLikelyImageURL(*url))
                appendImageCandidate(*url, acceptsIconSizedImage, candidates);
        }
    }
}

void appendImageCandidate(const QUrl& url, bool acceptsIconSizedImage, QList<ImageCandidate>& candidates)
{
    // The first entry for an address wins, along with its icon-size flag; a later duplicate
    // changes neither place nor flag.
    for (const ImageCandidate& candidate : candidates)
        if (candidate.url == url)
            return;
    candidates.append({ url, acceptsIconSizedImage });
}

bool isLikelyImageURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString path = url.path().toLower();
    // Without a path there is nothing to judge by, so the address gets the benefit of the doubt.
    if (path.isEmpty() || path == u"/")
        return true;
    for (const char* extension : { ".jpg", ".jpeg", ".png", ".webp", ".gif", ".avif" })
        if (path.endsWith(QLatin1String(extension)))
            return true;
    // Searches the whole address, host and query included: "/resize?type=image" passes without an
    // extension, while "/logo.svg" needs one of the words elsewhere.
    const QString text = url.toString(QUrl::FullyEncoded);
    return text.contains(u"image", Qt::CaseInsensitive) || text.contains(u"thumbnail", Qt::CaseInsensitive);
}

QString decodeHTMLEntities(const QString& text)
{
    QString decoded = text;
    decoded.replace(QLatin1String("&amp;"), QLatin1String("&"));
    decoded.replace(QLatin1String("&quot;"), QLatin1String("\""));
    decoded.replace(QLatin1String("&#39;"), QLatin1String("'"));
    decoded.replace(QLatin1String("&lt;"), QLatin1String("<"));
    decoded.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // Trimming turns a value of white space alone into an empty one, which resolvedURL refuses.
    return decoded.trimmed();
}

std::optional<QUrl> resolvedURL(const QString& text, const QUrl& baseURL)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl relative(text, QUrl::TolerantMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl absolute = baseURL.resolved(relative);
    if (!absolute.isValid() || absolute.isEmpty())
        return std::nullopt;
    return absolute;
}

std::optional<QString> pageText(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(body).first(std::min<qsizetype>(body.size(), pageByteLimit)));
    // The decoder works when its result is converted to a QString, so the error state means
    // something only after that line.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace vorlen::LinkPreviewImageFetcher
