#include "previews/LinkClassifiers.h"

#include "model/ClipItem.h"
#include "platform/PasteboardTypes.h"

#include <QStringList>

#include <algorithm>

namespace vorlen {

namespace {

// The domain itself or a name under it: "music.youtube.com" is YouTube,
// "notyoutube.com" is not.
bool isDomainOrSubdomain(const QString& host, QLatin1String domain)
{
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.endsWith(domain) && host[host.size() - domain.size() - 1] == u'.';
}

bool isYouTubeHost(const QString& host)
{
    return isDomainOrSubdomain(host, QLatin1String("youtube.com"))
        || isDomainOrSubdomain(host, QLatin1String("youtube-nocookie.com"));
}

const QLatin1String youTubeShortLinkHost("youtu.be");

// The value of the first query item named `name`; none when there is no such
// item or it has no "=" at all.
std::optional<QString> queryValue(const QUrl& url, QStringView name)
{
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QString key = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        if (key != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

// The part before the first character that is neither a letter or digit (in
// any script) nor "_" nor "-".
QString identifierPrefix(const QString& candidate)
{
    const QList<uint> codePoints = candidate.toUcs4();
    qsizetype kept = 0;
    for (uint codePoint : codePoints) {
        if (!QChar::isLetterOrNumber(char32_t(codePoint)) && codePoint != '_' && codePoint != '-')
            break;
        ++kept;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), kept);
}

bool isVideoIdentifier(const QString& text)
{
    if (text.size() < 6 || text.size() > 64)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    });
}

} // namespace

bool isLocalHost(const QString& host)
{
    static const QStringList names { QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
        QStringLiteral("[::1]"), QStringLiteral("0.0.0.0") };
    return names.contains(host) || host.endsWith(QLatin1String(".localhost"));
}

bool isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded);
    return !host.isEmpty() && !isLocalHost(host.toLower());
}

bool isMusicLink(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return false;
    static const QLatin1String domains[] = {
        QLatin1String("music.apple.com"),
        QLatin1String("open.spotify.com"),
        QLatin1String("spotify.link"),
        QLatin1String("spotify.com"),
        QLatin1String("music.youtube.com"),
        youTubeShortLinkHost,
        QLatin1String("youtube.com"),
        QLatin1String("music.amazon.com"),
        QLatin1String("soundcloud.com"),
    };
    return std::any_of(std::begin(domains), std::end(domains),
        [&](QLatin1String domain) { return isDomainOrSubdomain(host, domain); });
}

std::optional<QString> youTubeVideoID(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    std::optional<QString> candidate;
    if (host == youTubeShortLinkHost) {
        if (!segments.isEmpty())
            candidate = segments.first();
    } else if (isYouTubeHost(host)) {
        candidate = queryValue(url, u"v");
        if (!candidate) {
            static const QStringList markers { QStringLiteral("shorts"), QStringLiteral("embed"), QStringLiteral("live"),
                QStringLiteral("v") };
            const auto marker = std::find_if(segments.cbegin(), segments.cend(),
                [](const QString& segment) { return markers.contains(segment); });
            if (marker != segments.cend() && marker + 1 != segments.cend())
                candidate = *(marker + 1);
        }
    }
    if (!candidate)
        return std::nullopt;
    const QString identifier = identifierPrefix(*candidate);
    if (!isVideoIdentifier(identifier))
        return std::nullopt;
    return identifier;
}

QString sourceIconKey(const ClipItem& clip)
{
    const std::optional<QString>& bundle = clip.sourceBundleIdentifier();
    if (bundle && !bundle->isEmpty())
        return QStringLiteral("bundle:") + *bundle;
    return QStringLiteral("source:") + clip.sourceName();
}

bool hasImagePayload(const ClipItem& clip)
{
    const ClipKind kind = clip.kind();
    if (kind != ClipKind::image && kind != ClipKind::screenshot)
        return false;
    const QList<ClipRepresentation> representations = clip.representations();
    return std::any_of(representations.cbegin(), representations.cend(), [](const ClipRepresentation& representation) {
        switch (representation.role) {
        case ClipRepresentationRole::png:
        case ClipRepresentationRole::tiff:
        case ClipRepresentationRole::pdf:
        case ClipRepresentationRole::svg:
            return true;
        default:
            return representation.typeIdentifier == PasteboardType::previewImage;
        }
    });
}

} // namespace vorlen
