/*
 * Recognises a music service from a link's host and supplies its raw name, display name and accent
 * colour. Two fixed tables carry the data: `rows` is indexed by the enum value, while the host
 * rules are tried in turn until one fits. A ClipMusicService holds just its enum value, so its
 * wording and colour are looked up again on each call.
 */
#include "cards/ClipMusicService.h"

namespace vorlen {

namespace {

struct ServiceRow {
    ClipMusicService::Case value;
    const char* raw;
    const char* name;
    float red, green, blue;
};

// Must stay in the order of the Case enum, because row() uses the enum value as an unchecked
// index: tidal is 4, so it has to be the fifth entry. A new case needs its row at the matching
// position.
constexpr ServiceRow rows[] {
    { ClipMusicService::spotify, "spotify", "Spotify", 0.11f, 0.66f, 0.35f },
    { ClipMusicService::appleMusic, "appleMusic", "Apple Music", 0.93f, 0.22f, 0.35f },
    { ClipMusicService::youTubeMusic, "youTubeMusic", "YouTube Music", 0.86f, 0.17f, 0.17f },
    { ClipMusicService::soundCloud, "soundCloud", "SoundCloud", 0.96f, 0.44f, 0.11f },
    { ClipMusicService::tidal, "tidal", "TIDAL", 0.11f, 0.13f, 0.16f },
    { ClipMusicService::deezer, "deezer", "Deezer", 0.62f, 0.32f, 0.93f },
    { ClipMusicService::bandcamp, "bandcamp", "Bandcamp", 0.11f, 0.51f, 0.62f },
    { ClipMusicService::amazonMusic, "amazonMusic", "Amazon Music", 0.14f, 0.66f, 0.79f },
};

const ServiceRow& row(ClipMusicService service)
{
    return rows[service.value()];
}

// Host rules in the order they are tried. A dotted suffix matches a host
// ending in "." and the domain; the bare suffix (Bandcamp's artist pages
// live on any subdomain) matches any host ending in the domain's characters.
struct HostRule {
    ClipMusicService::Case service;
    QList<QLatin1String> exactHosts;
    QLatin1String suffix;
    bool suffixNeedsDot = true;
};

const QList<HostRule>& hostRules()
{
    static const QList<HostRule> rules {
        { ClipMusicService::spotify, { QLatin1String("open.spotify.com"), QLatin1String("spotify.link") },
            QLatin1String("spotify.com") },
        { ClipMusicService::appleMusic, { QLatin1String("music.apple.com") }, QLatin1String("music.apple.com") },
        { ClipMusicService::youTubeMusic, { QLatin1String("music.youtube.com") }, QLatin1String("music.youtube.com") },
        { ClipMusicService::soundCloud, { QLatin1String("soundcloud.com") }, QLatin1String("soundcloud.com") },
        { ClipMusicService::tidal, { QLatin1String("tidal.com") }, QLatin1String("tidal.com") },
        { ClipMusicService::deezer, { QLatin1String("deezer.com") }, QLatin1String("deezer.com") },
        { ClipMusicService::bandcamp, {}, QLatin1String("bandcamp.com"), false },
        { ClipMusicService::amazonMusic, { QLatin1String("music.amazon.com") }, QLatin1String("music.amazon.com") },
    };
    return rules;
}

bool matches(const HostRule& rule, const QString& host)
{
    for (QLatin1String exact : rule.exactHosts) {
        if (host == exact)
            return true;
    }
    if (!host.endsWith(rule.suffix))
        return false;
    if (!rule.suffixNeedsDot)
        return true;
    // The index just before the suffix. "open.tidal.com" gives 14 - 9 - 1 = 4, which is the dot;
    // "nottidal.com" gives 2, a letter, and fails. A host equal to the suffix gives -1, so a bare
    // domain matches only through exactHosts.
    const qsizetype dot = host.size() - rule.suffix.size() - 1;
    return dot >= 0 && host.at(dot) == QLatin1Char('.');
}

} // namespace

const QList<ClipMusicService>& ClipMusicService::allCases()
{
    // Filled from the table on the first call, so the list follows the order of `rows` and a new
    // row appears here by itself.
    static const QList<ClipMusicService> cases = [] {
        QList<ClipMusicService> list;
        for (const ServiceRow& r : rows)
            list.append(r.value);
        return list;
    }();
    return cases;
}

std::optional<ClipMusicService> ClipMusicService::fromRaw(const QString& raw)
{
    for (const ServiceRow& r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.value;
    }
    return std::nullopt;
}

std::optional<ClipMusicService> ClipMusicService::detect(const QUrl& url)
{
    // The rules are spelled in lower case and compared case-sensitively, so the host is lowered
    // first. A URL without a host, such as a relative path, has no service.
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    for (const HostRule& rule : hostRules()) {
        if (matches(rule, host))
            return rule.service;
    }
    return std::nullopt;
}

QString ClipMusicService::rawValue() const
{
    return QLatin1String(row(*this).raw);
}

QString ClipMusicService::displayName() const
{
    return QLatin1String(row(*this).name);
}

QColor ClipMusicService::accentColor() const
{
    const ServiceRow& r = row(*this);
    return QColor::fromRgbF(r.red, r.green, r.blue, 1.0f);
}

} // namespace vorlen
