/*
 * Answers questions about links and clips from their own data, with no network access. The URL
 * tests lower-case the decoded host first, because the host comparisons are made against
 * lower-case text, and then match it with the current service hosts. The video identifier is found
 * in two stages: a candidate is picked from the path or query, then trimmed and checked. The clip
 * tests look at the clip's source, kind and representations.
 */
#include "previews/LinkClassifiers.h"

#include "model/ClipItem.h"
#include "platform/PasteboardTypes.h"
#include "previews/LinkPreviewServices.h"
#include "previews/URLParts.h"

#include <algorithm>

namespace vorlen {

namespace {

bool isYouTubeHost(const QString& host, const LinkPreviewServices& services)
{
    return LinkPreviewServices::isHostOrSubdomain(host, services.youTubeDomain)
        || LinkPreviewServices::isHostOrSubdomain(host, services.youTubeNoCookieDomain);
}

// ASCII only, unlike QChar::isLetterOrNumber, which also accepts letters and digits of other
// scripts.
bool isVideoIDCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

} // namespace

bool isLocalHost(const QString& host)
{
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1" || host == u"[::1]" || host == u"0.0.0.0"
        || host.endsWith(u".localhost");
}

bool isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    return (scheme == u"http" || scheme == u"https") && !host.isEmpty() && !isLocalHost(host);
}

bool isMusicLink(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return false;
    const LinkPreviewServices& s = LinkPreviewServices::current();
    // Hosts compared with == match exactly; the others take their subdomains too. Any link on the
    // YouTube domain counts, not only one on its music host.
    return LinkPreviewServices::isHostOrSubdomain(host, s.appleMusicHost)
        || host == s.spotifyWebPlayerHost || host == s.spotifyShortLinkHost
        || LinkPreviewServices::isHostOrSubdomain(host, s.spotifyDomain)
        || LinkPreviewServices::isHostOrSubdomain(host, s.youTubeMusicHost)
        || host == s.youTubeShortLinkHost || LinkPreviewServices::isHostOrSubdomain(host, s.youTubeDomain)
        || LinkPreviewServices::isHostOrSubdomain(host, s.amazonMusicHost)
        || LinkPreviewServices::isHostOrSubdomain(host, s.soundCloudDomain);
}

QString sourceIconKey(const ClipItem& clip)
{
    const std::optional<QString>& bundle = clip.sourceBundleIdentifier();
    // The prefixes keep the two kinds of key apart: a source named like another's bundle
    // identifier does not share its icon.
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
            // A stored preview is known by its type identifier, whatever other role it carries.
            return representation.typeIdentifier == PasteboardType::previewImage;
        }
    });
}

std::optional<QString> youTubeVideoID(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    const LinkPreviewServices& services = LinkPreviewServices::current();
    const QStringList segments = urlPathSegments(url);
    std::optional<QString> candidate;
    if (host == services.youTubeShortLinkHost) {
        if (!segments.isEmpty())
            candidate = segments.first();
    } else if (isYouTubeHost(host, services)) {
        // The first v in the query decides: if its value fails the check at the end, the path is
        // not tried.
        for (const auto& [name, value] : urlQueryItems(url)) {
            if (name == u"v") {
                candidate = value;
                break;
            }
        }
        if (!candidate) {
            // Stops one short of the end, since the identifier is the segment after the marker:
            // /shorts/abc123 gives abc123, and a bare /shorts gives nothing.
            for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
                const QString& segment = segments.at(i);
                if (segment == u"shorts" || segment == u"embed" || segment == u"live" || segment == u"v") {
                    candidate = segments.at(i + 1);
                    break;
                }
            }
        }
    }
    if (!candidate)
        return std::nullopt;
    QString id = *candidate;
    // Cuts off what was glued to the identifier: abc123&t=5 becomes abc123. A letter of another
    // script does not cut here, so it stays in and the ASCII check below turns the whole candidate
    // down.
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id.at(i);
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-') {
            id.truncate(i);
            break;
        }
    }
    // Six characters is the shortest accepted, so abc123 passes and abc12 does not; an empty
    // candidate ends here as well.
    if (id.size() < 6 || id.size() > 64 || !std::all_of(id.begin(), id.end(), isVideoIDCharacter))
        return std::nullopt;
    return id;
}

} // namespace vorlen
