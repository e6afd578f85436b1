#pragma once

#include <QString>
#include <QUrl>

namespace vorlen {

// Every web service that link previews know, in one place: the domains that
// tell a service's links apart, and the endpoints the previews ask. Tests point
// the endpoints at a loopback server; the domains stay, since they only
// classify links and are never asked themselves.
struct LinkPreviewServices {
    // Domains and hosts of links.
    QString vimeoDomain = QStringLiteral("vimeo.com");
    QString tikTokDomain = QStringLiteral("tiktok.com");
    QString spotifyDomain = QStringLiteral("spotify.com");
    QString spotifyWebPlayerHost = QStringLiteral("open.spotify.com");
    QString spotifyShortLinkHost = QStringLiteral("spotify.link");
    QString soundCloudDomain = QStringLiteral("soundcloud.com");
    QString youTubeDomain = QStringLiteral("youtube.com");
    QString youTubeMusicHost = QStringLiteral("music.youtube.com");
    QString youTubeShortLinkHost = QStringLiteral("youtu.be");
    QString youTubeNoCookieDomain = QStringLiteral("youtube-nocookie.com");
    QString xDomain = QStringLiteral("x.com");
    QString twitterDomain = QStringLiteral("twitter.com");
    QString appleMusicHost = QStringLiteral("music.apple.com");
    QString amazonMusicHost = QStringLiteral("music.amazon.com");

    // Endpoints, each a complete URL without query.
    QUrl vimeoOEmbed { QStringLiteral("https://vimeo.com/api/oembed.json") };
    QUrl tikTokOEmbed { QStringLiteral("https://www.tiktok.com/oembed") };
    QUrl spotifyOEmbed { QStringLiteral("https://open.spotify.com/oembed") };
    QUrl soundCloudOEmbed { QStringLiteral("https://soundcloud.com/oembed") };
    QUrl youTubeOEmbed { QStringLiteral("https://www.youtube.com/oembed") };
    QUrl twitterOEmbed { QStringLiteral("https://publish.twitter.com/oembed") };
    // Thumbnails are this URL's scheme and authority, then /vi/<id>/<file>.
    QUrl youTubeThumbnails { QStringLiteral("https://i.ytimg.com") };
    QUrl appleMusicLookup { QStringLiteral("https://itunes.apple.com/lookup") };

    // The table in use. Set only by tests, before any request starts.
    static const LinkPreviewServices& current();
    static void setCurrent(const LinkPreviewServices& services);

    // `host` (lower case) is `domain` or one of its subdomains.
    static bool isHostOrSubdomain(const QString& host, const QString& domain);
};

} // namespace vorlen
