/*
 * Checks how a URL is matched to a music service and what each service carries as raw value, name
 * and colour. One test runs a table of URLs through detect() and compares the optional it returns.
 * The other walks allCases(), feeding each raw value back through fromRaw(), so that list's order
 * and content decide what gets tested.
 */
#include "cards/ClipMusicService.h"

#include "CardTestSupport.h"

#include <QSet>

namespace vorlen {

// GoogleTest finds this by argument-dependent lookup, which would miss it inside the unnamed
// namespace below.
inline void PrintTo(ClipMusicService service, std::ostream* os)
{
    *os << service.rawValue().toStdString();
}

namespace {

TEST(ClipMusicService, DetectsByHostAlone)
{
    using S = ClipMusicService;
    // A match has to reach the end of the host: open.spotify.com.example.net is refused though it
    // starts like one. A subdomain can count where the bare domain does not, as with
    // accounts.spotify.com and spotify.com. The file and spotify: URLs carry no host to match.
    const std::pair<const char*, std::optional<ClipMusicService>> cases[] {
        { "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC", S::spotify },
        { "https://OPEN.SPOTIFY.COM/track/x", S::spotify },
        { "https://spotify.link/abc", S::spotify },
        { "https://accounts.spotify.com/", S::spotify },
        { "https://spotify.com/", std::nullopt },
        { "https://open.spotify.com.example.net/track/x", std::nullopt },
        { "https://music.apple.com/us/album/x/1?i=2", S::appleMusic },
        { "https://beta.music.apple.com/", S::appleMusic },
        { "https://www.apple.com/music/", std::nullopt },
        { "https://music.youtube.com/watch?v=abc", S::youTubeMusic },
        { "https://www.youtube.com/watch?v=abc", std::nullopt },
        { "https://soundcloud.com/artist/track", S::soundCloud },
        { "https://m.soundcloud.com/artist", S::soundCloud },
        { "https://notsoundcloud.com/", std::nullopt },
        { "https://soundcloud.com.example.net/", std::nullopt },
        { "https://listen.tidal.com/album/1", S::tidal },
        { "https://tidal.com/browse/track/1", S::tidal },
        { "https://www.deezer.com/en/track/1", S::deezer },
        { "https://artist.bandcamp.com/album/x", S::bandcamp },
        { "https://bandcamp.com/", S::bandcamp },
        // Bandcamp's rule is a bare ending, so a look-alike host counts too.
        { "https://notbandcamp.com/", S::bandcamp },
        { "https://music.amazon.com/albums/B0", S::amazonMusic },
        { "https://eu.music.amazon.com/albums/B0", S::amazonMusic },
        { "https://music.amazon.de/albums/B0", std::nullopt },
        { "file:///home/u/Music/track.mp3", std::nullopt },
        { "spotify:track:4uLU6hMCjMI75M1A2tKUQC", std::nullopt },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(ClipMusicService::detect(QUrl(QString::fromUtf8(url))), expected) << url;
}

TEST(ClipMusicService, RawValuesNamesAndColours)
{
    QStringList names;
    for (ClipMusicService service : ClipMusicService::allCases()) {
        EXPECT_EQ(ClipMusicService::fromRaw(service.rawValue()), service);
        // rgb() below leaves the alpha out, so full opacity here means that comparison misses
        // nothing.
        EXPECT_EQ(service.accentColor().alphaF(), 1.0f);
        names << service.displayName();
    }
    // The names are collected in the order of allCases(), so a reordered list fails here too.
    EXPECT_EQ(names, QStringList({ "Spotify", "Apple Music", "YouTube Music", "SoundCloud", "TIDAL", "Deezer",
                         "Bandcamp", "Amazon Music" }));
    // A display name is not accepted as a raw value.
    EXPECT_EQ(ClipMusicService::fromRaw("Spotify"), std::nullopt);
    EXPECT_EQ(ClipMusicService::fromRaw("youtubeMusic"), std::nullopt);
    // Each service's badge is told apart by its colour.
    QSet<QRgb> colours;
    for (ClipMusicService service : ClipMusicService::allCases())
        colours.insert(service.accentColor().rgb());
    EXPECT_EQ(colours.size(), ClipMusicService::allCases().size());
}

} // namespace
} // namespace vorlen
