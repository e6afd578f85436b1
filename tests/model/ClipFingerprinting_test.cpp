/*
 * Pins the rules that turn the representations of a clip into one key for recognising equal clips.
 * Each representation becomes a component, made of a name, a zero byte and either normalised text
 * or a SHA-256 digest of the data. The components are then deduplicated, sorted and hashed into
 * hexadecimal text, so neither order nor repetition changes the key. A second form, the text key,
 * writes the same normalised text behind a colon and exists only where there is text. Several
 * expected values are fixed digests, so a change in the rules shows even when the functions still
 * agree with each other.
 */
#include "model/ClipFingerprinting.h"

#include "platform/Sha256.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using Role = ClipRepresentationRole;

// Stops at the first zero byte, so data that contains one is built with an explicit length
// instead.
QByteArray bytes(const char* text) { return QByteArray(text); }

QString fingerprintOf(std::initializer_list<std::pair<Role, QByteArray>> representations)
{
    QList<QByteArray> components;
    for (const auto& [role, data] : representations)
        components.append(fingerprintComponent(role, data));
    return makeFingerprint(components);
}

TEST(ClipFingerprinting, WorkedExampleOfThreeLetters)
{
    // The length is 4 for "text", 1 for the zero byte and 3 for "abc", 8 in all; without it the
    // literal would end at the zero byte. The name is "text" and not the role's own, which lets
    // plain text, RTF and HTML share a component.
    EXPECT_EQ(fingerprintComponent(Role::plainText, bytes("abc")), QByteArray("text\0abc", 8));
    EXPECT_EQ(fingerprintOf({ { Role::plainText, bytes("abc") } }),
        QStringLiteral("964708f854f2388536949e2c62cd1041499d4708f5900084f0bf813d1b34fa60"));
}

// Every row is a clip whose key must equal the key of the plain text "abc".
TEST(ClipFingerprinting, SameTextGivesSameKeyWhateverTheFormatsAndSpacing)
{
    const QString expected = fingerprintOf({ { Role::plainText, bytes("abc") } });
    // Rows with several formats match because each format yields the same component and duplicates
    // collapse to one. The UTF-16 row has 2 bytes of mark and 3 letters of 2 bytes, 8 in all, and
    // its literal is split because the "a" would otherwise be read as part of the hexadecimal
    // escape.
    const std::vector<std::pair<const char*, QString>> cases {
        { "blanks and capitals", fingerprintOf({ { Role::plainText, bytes("  \n\tABC \r\n") } }) },
        { "plain text with an HTML twin", fingerprintOf({ { Role::plainText, bytes("abc") }, { Role::html, bytes("<p><b>abc</b></p>") } }) },
        { "RTF only", fingerprintOf({ { Role::richText, bytes("{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Helvetica;}}\\f0 abc\\par}") } }) },
        { "plain, RTF and HTML in another order", fingerprintOf({ { Role::html, bytes("<html><body>ABC</body></html>") },
                                                      { Role::richText, bytes("{\\rtf1\\ansi abc}") },
                                                      { Role::plainText, bytes("abc") } }) },
        { "the same representation twice", fingerprintOf({ { Role::plainText, bytes("abc") }, { Role::plainText, bytes("abc") } }) },
        { "UTF-16 with a byte-order mark", fingerprintOf({ { Role::plainText, QByteArray("\xFF\xFE" "a\0b\0c\0", 8) } }) },
    };
    for (const auto& [label, fingerprint] : cases)
        EXPECT_EQ(fingerprint, expected) << label;
}

TEST(ClipFingerprinting, NormalisationCollapsesWhiteSpaceButKeepsPunctuation)
{
    // Runs of white space become one blank, those at the ends vanish, the no-break space included,
    // and letters turn to lower case.
    EXPECT_EQ(normalizedText(QStringLiteral("  Hello,\t\tWORLD\r\n again \u00A0")), QStringLiteral("hello, world again"));
    EXPECT_EQ(normalizedText(QStringLiteral("a\u3000\u2028b")), QStringLiteral("a b"));
    EXPECT_EQ(fingerprintOf({ { Role::plainText, bytes("a b\nc") } }), fingerprintOf({ { Role::plainText, bytes("A  B C") } }));
    EXPECT_NE(fingerprintOf({ { Role::plainText, bytes("hello world") } }), fingerprintOf({ { Role::plainText, bytes("hello, world") } }));
}

TEST(ClipFingerprinting, ComponentRules)
{
    // Eight signature bytes and eleven of filler make 19. No valid image is needed, since the data
    // is hashed as it stands and not decoded.
    const QByteArray image("\x89PNG\r\n\x1a\n-not-really", 19);
    // Builds the expected component by hand: the role's own name, a zero byte and the 32 raw
    // digest bytes, not their hexadecimal text.
    const auto digestComponent = [](const char* role, const QByteArray& data) {
        QByteArray component(role);
        component.append('\0');
        component.append(sha256(data));
        return component;
    };
    struct Case {
        const char* label;
        Role role;
        QByteArray data;
        QByteArray component;
    };
    // A web address is trimmed and put in lower case: 3 for "url", 1 for the zero byte and 21 for
    // the address make 25. Text that is blank or cannot be decoded falls back to a digest of the
    // original bytes, and plain text then carries "plainText" in place of "text", so blank clips
    // with different bytes stay apart.
    const Case cases[] {
        { "url keeps its role name", Role::url, bytes(" https://Example.com/A "), QByteArray("url\0https://example.com/a", 25) },
        { "file URL", Role::fileURL, bytes("file:///tmp/a%20b.txt"), QByteArray("fileURL\0file:///tmp/a%20b.txt", 29) },
        { "image bytes are hashed", Role::png, image, digestComponent("png", image) },
        { "same bytes as TIFF differ by role", Role::tiff, image, digestComponent("tiff", image) },
        { "blank text falls back to the digest", Role::plainText, bytes(" \n "), digestComponent("plainText", bytes(" \n ")) },
        { "URL that is not UTF-8", Role::url, QByteArray("http://\xFF", 8), digestComponent("url", QByteArray("http://\xFF", 8)) },
        { "colour", Role::color, QByteArray(8, '\x7f'), digestComponent("color", QByteArray(8, '\x7f')) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fingerprintComponent(c.role, c.data), c.component) << c.label;
}

TEST(ClipFingerprinting, ComponentsAreDeduplicatedAndSortedAsUnsignedBytes)
{
    // 0x80 sorts after 0x7f only when bytes compare unsigned.
    EXPECT_EQ(makeFingerprint({ QByteArray("\x80"), QByteArray("\x7f"), QByteArray("\x80") }),
        QStringLiteral("f1d043c6d42a4313d593a854226c4ad0d44cc1550c4d475d058c88645d14a4ed"));
    // A prefix sorts before its extensions.
    EXPECT_EQ(makeFingerprint({ QByteArray("abc"), QByteArray("ab") }),
        QStringLiteral("9f3ed808f25a1c87da3bf734faf86a0f2a45f6254c841151b2592b6bb6146f63"));
    // With no components the key is the SHA-256 of empty input, so all clips without
    // representations would share it.
    EXPECT_EQ(makeFingerprint({}), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    const QByteArray first = fingerprintComponent(Role::fileURL, bytes("file:///a.txt"));
    const QByteArray second = fingerprintComponent(Role::fileURL, bytes("file:///b.txt"));
    EXPECT_EQ(makeFingerprint({ first, second }), makeFingerprint({ second, first }));
}

TEST(ClipFingerprinting, TextKeysForTheStore)
{
    EXPECT_EQ(textFingerprintComponent(Role::plainText, bytes(" Hello  World ")), QStringLiteral("text:hello world"));
    EXPECT_EQ(textFingerprintComponent(Role::html, bytes("<p>Hello World</p>")), QStringLiteral("text:hello world"));
    EXPECT_EQ(textFingerprintComponent(Role::url, bytes("HTTPS://example.com")), QStringLiteral("url:https://example.com"));
    EXPECT_EQ(textFingerprintComponent(Role::fileURL, bytes("file:///x")), QStringLiteral("fileURL:file:///x"));
    // The role decides, not the bytes: "abc" would be valid text, but an image has no text key.
    EXPECT_EQ(textFingerprintComponent(Role::png, bytes("abc")), std::nullopt);
    // Blank text has no text key either, whereas its fingerprint component falls back to a digest.
    EXPECT_EQ(textFingerprintComponent(Role::plainText, bytes("   ")), std::nullopt);
}

} // namespace
} // namespace vorlen
