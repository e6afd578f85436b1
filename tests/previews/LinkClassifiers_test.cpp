/*
 * Checks the functions that sort links and clips by their form alone: whether a URL is a web page
 * on another machine, whether it belongs to a music service, which YouTube video it names, under
 * which key a clip's source icon is found and whether a clip carries a picture. The link tests run
 * tables of text and expected answer, parsing the text with QUrl first. The clip test builds its
 * ClipItem values in memory and changes one property at a time.
 */
#include "model/ClipItem.h"
#include "previews/LinkClassifiers.h"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

TEST(LinkClassifiers, WebURLsAreHttpOrHttpsToAnotherMachine)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://example.com/page", true },
        { "HTTP://Example.com", true },
        { "http://localhost/", false },
        { "http://localhost:8080/admin", false },
        { "http://127.0.0.1:3000", false },
        { "http://[::1]/", false },
        { "http://0.0.0.0/", false },
        { "http://app.localhost/", false },
        { "http://localhost.example.com/", true }, // a label after "localhost." is another host
        { "mailto:someone@example.com", false },
        { "ftp://files.example.com/a", false },
        { "https:///path-only", false },
    };
    // EXPECT_EQ goes on after a mismatch, so one run reports every wrong row, and the streamed
    // text tells which one it was.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isWebURL(QUrl(QString::fromUtf8(text))), expected) << text;
}

TEST(LinkClassifiers, MusicLinksMatchTheServiceHostOrANameUnderIt)
{
    // music.apple.com counts while apple.com does not, so a service's parent domain must not be
    // accepted in its place.
    const std::pair<const char*, bool> cases[] = {
        { "https://music.apple.com/us/album/x/1", true },
        { "https://open.spotify.com/track/abc", true },
        { "https://spotify.link/abc", true },
        { "https://play.spotify.com/track/abc", true },
        { "https://music.youtube.com/watch?v=abcdefghijk", true },
        { "https://youtu.be/abcdefghijk", true },
        { "https://www.youtube.com/watch?v=abcdefghijk", true },
        { "https://m.youtube.com/watch?v=abcdefghijk", true },
        { "https://music.amazon.com/albums/B0", true },
        { "https://soundcloud.com/artist/track", true },
        { "https://on.soundcloud.com/xyz", true },
        // A name that merely ends like a service is someone else's.
        { "https://notyoutube.com/watch?v=abcdefghijk", false },
        { "https://fakesoundcloud.com/a", false },
        { "https://evilspotify.com/a", false },
        { "https://www.youtube-nocookie.com/embed/abcdefghijk", false },
        { "https://apple.com/music", false },
        { "file:///home/u/song.mp3", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isMusicLink(QUrl(QString::fromUtf8(text))), expected) << text;
}

TEST(LinkClassifiers, YouTubeVideoIdentifiers)
{
    // The identifier is read from the "v" item, from the path of youtu.be, or from the part after
    // shorts, embed, live or v, and is cut at a dot or slash: "abcdefgh.json" gives "abcdefgh".
    // Seven characters are enough, three are not. In the last row the escape \xA9 ends only
    // because g is no hex digit; a letter from a to f there would be swallowed by it.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ", QStringLiteral("dQw4w9WgXcQ") },
        { "https://youtu.be/dQw4w9WgXcQ?t=42", QStringLiteral("dQw4w9WgXcQ") },
        { "https://www.youtube.com/shorts/abcdefghijk", QStringLiteral("abcdefghijk") },
        { "https://www.youtube.com/embed/abcdefghijk", QStringLiteral("abcdefghijk") },
        { "https://www.youtube-nocookie.com/embed/abcdefghijk", QStringLiteral("abcdefghijk") },
        { "https://www.youtube.com/live/abcdefghijk/extra", QStringLiteral("abcdefghijk") },
        { "https://www.youtube.com/watch?v=abcdefg&list=x", QStringLiteral("abcdefg") },
        { "https://www.youtube.com/v/abcdefgh.json", QStringLiteral("abcdefgh") },
        // A "v" item without a value falls back to the path.
        { "https://www.youtube.com/embed/abcdefghijk?v", QStringLiteral("abcdefghijk") },
        { "https://www.youtube.com/watch?v=abc", std::nullopt },
        { "https://www.youtube.com/shorts", std::nullopt },
        { "https://www.youtube.com/channel/UC123456", std::nullopt },
        { "https://youtu.be/", std::nullopt },
        { "https://notyoutube.com/watch?v=dQw4w9WgXcQ", std::nullopt },
        { "https://vimeo.com/123456789", std::nullopt },
        // A letter of another script survives the cut, then fails the character test.
        { "https://youtu.be/abcdef\xC3\xA9gh", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(youTubeVideoID(QUrl(QString::fromUtf8(text))), expected) << text;
}

// The bundle identifier wins over the source name, and the two prefixes keep a bundle and a name
// with the same text from sharing one key.
TEST(LinkClassifiers, SourceIconKeyAndImagePayload)
{
    ClipItem clip;
    clip.setSourceName(QStringLiteral("Text Editor"));
    clip.setSourceBundleIdentifier(QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(sourceIconKey(clip), "bundle:org.gnome.TextEditor");
    // An empty identifier has to behave like a missing one, or sources without an identifier would
    // meet under a bare "bundle:" key.
    clip.setSourceBundleIdentifier(QString(""));
    EXPECT_EQ(sourceIconKey(clip), "source:Text Editor");
    clip.setSourceBundleIdentifier(std::nullopt);
    EXPECT_EQ(sourceIconKey(clip), "source:Text Editor");

    // The type stays image/tiff unless a row gives another, whatever the role. The test writes no
    // a.bin, so the answer has to come from kind, role and type.
    const auto representation = [](ClipRepresentationRole role, const char* type = "image/tiff") {
        return ClipRepresentation { QString::fromLatin1(type), role, ClipPayloadRef { QStringLiteral("a.bin"), 1 }, std::nullopt };
    };
    struct Case {
        ClipKind kind;
        QList<ClipRepresentation> representations;
        bool expected;
    };
    // The link and file rows hold a PNG and are still refused: the clip's kind must allow a
    // picture as well as its representation.
    const Case cases[] = {
        { ClipKind::image, { representation(ClipRepresentationRole::tiff) }, true },
        { ClipKind::screenshot, { representation(ClipRepresentationRole::svg) }, true },
        { ClipKind::image, { representation(ClipRepresentationRole::raw, "com.tamrix.preview-image") }, true },
        { ClipKind::image, { representation(ClipRepresentationRole::plainText, "text/plain") }, false },
        { ClipKind::link, { representation(ClipRepresentationRole::png) }, false },
        { ClipKind::file, { representation(ClipRepresentationRole::png) }, false },
    };
    for (const Case& c : cases) {
        ClipItem item;
        item.setKind(c.kind);
        item.setRepresentations(c.representations);
        EXPECT_EQ(hasImagePayload(item), c.expected) << rawValue(c.kind).toStdString();
    }
}

} // namespace
