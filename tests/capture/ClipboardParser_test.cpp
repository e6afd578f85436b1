/*
 * Feeds the clipboard parser in-memory pasteboard items and checks the clip that comes back: its
 * kind, titles, sizes, fingerprint and stored representations. Data runs from a list of target
 * names and bytes, or from a recorded fixture, through the parser into a vault, and is then read
 * back from the vault for comparison. Items log the targets read from them, so a test can also pin
 * which formats the parser asked for and in what order. The shared fixture class owns the vault
 * and parser; GoogleTest builds a new one for each test, so a size limit or seal check set in one
 * test does not reach the next.
 */
#include "capture/ClipboardParser.h"

#include "model/ClipFingerprinting.h"
#include "model/PayloadVault.h"
#include "platform/PasteboardTypes.h"
#include "support/ClipboardFixture.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/TempHome.h"
#include "support/NamedCase.h"
#include "support/StoredPayloads.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QUuid>

#include <sys/stat.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Readable failures for Qt strings.

namespace vorlen {
namespace {

using Role = ClipRepresentationRole;
using test::ClipboardFixture;
using test::MemoryPasteboardItem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Draws a blue image with a yellow top left quarter and returns it encoded in the named Qt format.
// Two colours rather than one make a pixel comparison after conversion meaningful.
QByteArray encodedImage(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::yellow);
    // The painter must let go of the image before it is saved, since an active painter still has
    // the pixels as its target.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// Builds one PNG chunk: a big-endian length, the four-letter type, the data and a big-endian CRC.
// The type must be NUL-terminated text, because its length is taken from the string itself.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    const quint32 length = data.size();
    // The length counts the data alone. An IHDR chunk with 13 bytes of data therefore says 13,
    // although 17 bytes enter the checksum below.
    chunk.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    QByteArray body = QByteArray(type) + data;
    // A PNG checksum covers the type and the data but not the length field, so it is taken over
    // the joined body.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), body.size());
    chunk.append(body);
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return chunk;
}

// A valid black RGB PNG of the given size: a few hundred kilobytes that
// declare hundreds of megapixels. Deflated in slices so the test never holds
// the raw pixels.
QByteArray pngBomb(quint32 width, quint32 height)
{
    // One scanline is a filter byte followed by three bytes per pixel, so a width of 17000 gives
    // 51001 bytes. All zeros mean no filter and black pixels, and the same row serves for every
    // line of the image.
    const QByteArray row(1 + 3 * qsizetype(width), '\0');
    z_stream stream {};
    // Window bits of 15 give a stream with a zlib header, which PNG image data needs. Run-length
    // matching is enough here, because the input is nothing but repeated zeros.
    deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_RLE);
    QByteArray compressed;
    QByteArray out(1 << 16, Qt::Uninitialized);
    // The loop makes one pass more than there are rows. The extra pass brings no input and only
    // tells zlib to finish the stream; without it the end of the compressed data would be missing.
    for (quint32 y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = last ? 0 : uInt(row.size());
        // A completely filled output buffer means that zlib may hold more output for the same
        // input, so it is called again until some room is left over.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            // Only the part of the buffer written in this round is appended: its size less the
            // room still free.
            compressed.append(out.constData(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    QByteArray header;
    for (quint32 value : { width, height })
        header.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
    // The header closes with 8 bits per channel, colour type 2 for RGB, and zeros for the
    // compression method, filter method and no interlacing.
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    // The signature gets its length of 8 explicitly, and the three chunks follow in the order PNG
    // requires: header, pixel data, end.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed) + pngChunk("IEND", {});
}

// Decodes the bytes fully instead of trusting a header. Bytes that cannot be decoded give a null
// image and so a size of 0 x 0, which fails any comparison with a real size.
QSize decodedSize(const QByteArray& bytes)
{
    return QImage::fromData(bytes).size();
}

// Members are constructed in the order they are declared, and the order matters: the temporary
// home exists before the vault is created, and the vault before the parser that takes it. They are
// destroyed in reverse.
class ClipboardParserTest : public ::testing::Test {
protected:
    test::TempHome home;
    std::shared_ptr<PayloadVault> vault = PayloadVault::create(std::make_shared<test::MemoryKeychain>()).value();
    ClipboardParser parser { vault };
    SourceApplication source { QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), std::nullopt };

    // Parses items that are expected to yield a clip. The result has two layers, an error or an
    // optional clip, and either kind of absence is recorded as a test failure. Tests that expect
    // an error or no clip call the parser directly instead.
    ParsedClip parsed(const std::vector<std::shared_ptr<PasteboardItem>>& items)
    {
        auto result = parser.parse(items, source);
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message.toStdString());
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty clip returned. The calling test runs on, which is why callers
        // check the number of representations before indexing.
        if (!result || !*result) {
            ADD_FAILURE() << "no clip";
            return {};
        }
        return **result;
    }
    ParsedClip parsed(std::shared_ptr<PasteboardItem> item) { return parsed(std::vector { std::move(item) }); }

    // Reads a representation's bytes back through the vault, so comparisons see what was really
    // stored. A payload that cannot be read becomes a marker text, which shows up as a plain
    // mismatch in the failure output.
    QByteArray payload(const ClipRepresentation& representation) const
    {
        return vault->payloadData(representation.payload).value_or(QByteArray("<unreadable>"));
    }
    QStringList payloadFiles() const { return test::storedPayloadNames(*vault); }

    static std::shared_ptr<MemoryPasteboardItem> item(std::vector<PasteboardEntry> entries)
    {
        return std::make_shared<MemoryPasteboardItem>(entries);
    }
};

// The key of a clip that consists of this text alone: a single component made from the plain text
// role and the bytes exactly as passed, so callers hand in text that is already trimmed.
QString plainTextFingerprint(const QByteArray& text)
{
    return makeFingerprint({ fingerprintComponent(Role::plainText, text) });
}

// The part of a stored representation that can be written down in a table. The payload is left
// out, since it is checked separately by reading it from the vault.
struct ExpectedRepresentation {
    QString typeIdentifier;
    Role role;
    std::optional<QString> suggestedFilename;

    friend bool operator==(const ExpectedRepresentation&, const ExpectedRepresentation&) = default;
    // GoogleTest finds this function through the argument's type and uses it to print mismatches
    // as type, role and filename, with a dash where there is no filename. Otherwise it would dump
    // raw bytes.
    friend void PrintTo(const ExpectedRepresentation& r, std::ostream* os)
    {
        *os << r.typeIdentifier.toStdString() << "/" << rawValue(r.role).toStdString() << "/"
            << r.suggestedFilename.value_or(QStringLiteral("-")).toStdString();
    }
};

// One recorded copy and all that the parser should make of it. Order counts in both lists:
// representations are compared in the order in which the clip holds them, and reads in the order
// in which the targets were asked for.
struct FixtureCase {
    const char* fixture;
    ClipKind kind;
    QString title;
    QString subtitle;
    // Width and height stay 0 for clips without a picture whose size is known, including a file
    // clip that merely carries an image beside its address.
    qint64 width;
    qint64 height;
    // Bytes, not characters. In the first case 36 characters take 53 bytes, because the accented
    // letters, dashes, symbols and Japanese characters need 17 bytes beyond one each.
    qint64 payloadByteCount;
    std::vector<ExpectedRepresentation> representations;
    // Every target read, in reading order: what the parser touched of the owner.
    QStringList reads;
    // Computed apart from the parser (SHA-256 over the sorted components);
    // "plain" where the clip must key like its plain text alone; empty when
    // only the recomputation from the stored payloads is checked.
    QString fingerprint;
};

const QString keysLikeItsPlainText = QStringLiteral("plain");

const QString uriList = QStringLiteral("text/uri-list");
const QString utf8String = QStringLiteral("UTF8_STRING");
const QString html = QStringLiteral("text/html");

TEST_F(ClipboardParserTest, RealCopiesFromLinuxApplications)
{
    // Sizes are those of the stored form, not of the bytes offered. For the two copied files that
    // is 42 bytes for the first encoded address and 57 for the second, 99 together, with no line
    // ends between them.
    const FixtureCase cases[] {
        { "xterm-line-clipboard", ClipKind::text, QStringLiteral("Grüße aus Köln — naïve café ✓ 日本語 €5"),
            QStringLiteral("36 characters"), 0, 0, 53, { { utf8String, Role::plainText, {} } }, { utf8String }, keysLikeItsPlainText },
        { "mousepad-text-tab-unicode", ClipKind::text, QStringLiteral("Name: José Müller — straße € 50 → 日本語 ✓ end"),
            QStringLiteral("43 characters"), 0, 0, 60, { { utf8String, Role::plainText, {} } }, { utf8String },
            QStringLiteral("bfe929ff737947f536f3e656e849808253ca0284da2fa55be68d3fb395c7e5af") },
        { "keepassxc-copy-password", ClipKind::text, QStringLiteral("S3cr3t-Pässwörd!"), QStringLiteral("16 characters"), 0, 0,
            18, { { utf8String, Role::plainText, {} } }, { utf8String },
            QStringLiteral("bdcb3072020024da985781d85403bbce7e28f274d029ee97715a9e2cde27f8e8") },
        { "kcolorchooser-html-field", ClipKind::color, QStringLiteral("#aa0000"), QStringLiteral("7 characters"), 0, 0, 7,
            { { utf8String, Role::plainText, {} } }, { utf8String }, {} },
        { "chromium-paragraph", ClipKind::richText,
            QStringLiteral("Hello bold and italic world — see the example docs 🎉 for más información."),
            QStringLiteral("75 characters"), 0, 0, 757, { { html, Role::html, {} }, { utf8String, Role::plainText, {} } },
            { html, utf8String }, keysLikeItsPlainText },
        { "libreoffice-writer-richtext", ClipKind::richText,
            QStringLiteral("Quarterly Notes This paragraph has bold text, italic text and a link to the repo..."),
            QStringLiteral("162 characters"), 0, 0, 7874,
            { { html, Role::html, {} }, { QStringLiteral("text/rtf"), Role::richText, {} }, { utf8String, Role::plainText, {} } },
            { html, QStringLiteral("text/rtf"), utf8String }, {} },
        // Calc offers a picture of the cells first: the clip is an image with its text kept beside it.
        { "libreoffice-calc-3x3", ClipKind::image, QStringLiteral("Image"), QStringLiteral("160 x 53 pixels"), 160, 53, 5197,
            { { QStringLiteral("image/png"), Role::png, {} }, { html, Role::html, {} },
                { QStringLiteral("text/rtf"), Role::richText, {} }, { utf8String, Role::plainText, {} } },
            { QStringLiteral("image/png"), html, QStringLiteral("text/rtf"), utf8String }, {} },
        { "chromium-copy-image", ClipKind::image, QStringLiteral("Image"), QStringLiteral("96 x 64 pixels"), 96, 64, 752,
            { { QStringLiteral("image/png"), Role::png, {} }, { html, Role::html, {} } },
            { QStringLiteral("image/png"), html }, {} },
        // The copied file is not on this machine, so it reads as a file; one
        // PNG out of eog's eleven image targets.
        { "eog-copy-image", ClipKind::file, QStringLiteral("pic.png"), QStringLiteral("/home/u/work/docs"), 0, 0, 452,
            { { uriList, Role::fileURL, QStringLiteral("pic.png") }, { QStringLiteral("image/png"), Role::png, {} },
                { utf8String, Role::url, {} } },
            { uriList, QStringLiteral("image/png"), utf8String }, {} },
        { "pcmanfm-copy-two-files", ClipKind::file, QStringLiteral("alpha.txt"), QStringLiteral("/home/u/work/fm/two-files"), 0,
            0, 99, { { uriList, Role::fileURL, QStringLiteral("alpha.txt") }, { uriList, Role::fileURL, QStringLiteral("beta ü #1.txt") } },
            { uriList }, QStringLiteral("6e91d193221712fb4b4ab17036f713058aa0dfa806b63046d36e7f7f6719d44a") },
    };

    for (const FixtureCase& c : cases) {
        // Names the fixture in each failure below, since all cases share the same assertions.
        SCOPED_TRACE(c.fixture);
        const auto fixture = ClipboardFixture::load(QString::fromLatin1(c.fixture));
        // A fixture that fails to load ends the whole test, not just this case, because nothing
        // after it could be checked.
        ASSERT_TRUE(fixture.has_value());
        // The item is kept in a variable because its read log is examined after parsing.
        const auto pasteboardItem = fixture->makeItem();
        const ParsedClip clip = parsed(pasteboardItem);

        EXPECT_EQ(clip.kind, c.kind);
        EXPECT_EQ(clip.previewTitle, c.title);
        EXPECT_EQ(clip.previewSubtitle, c.subtitle);
        EXPECT_EQ(clip.width, c.width);
        EXPECT_EQ(clip.height, c.height);
        EXPECT_EQ(clip.payloadByteCount, c.payloadByteCount);
        EXPECT_EQ(clip.source, source);
        std::vector<ExpectedRepresentation> representations;
        qint64 sealedBytes = 0;
        for (const ClipRepresentation& r : clip.representations) {
            representations.push_back({ r.typeIdentifier, r.role, r.suggestedFilename });
            // The recorded size must match the bytes that come back from the vault, not only the
            // sum in the table.
            EXPECT_EQ(payload(r).size(), r.payload.byteCount);
            sealedBytes += r.payload.byteCount;
        }
        EXPECT_EQ(representations, c.representations);
        // The two totals agree because nothing here goes over the size limit. A clip with a
        // dropped or replaced payload counts the original bytes instead, as the size limit test
        // shows.
        EXPECT_EQ(sealedBytes, clip.payloadByteCount);
        // Equality pins both the order and the absence of further reads, so a target that was
        // fetched and then thrown away would fail here too.
        EXPECT_EQ(pasteboardItem->readLog(), c.reads);
        // The store recomputes keys from stored payloads: they must agree.
        QList<QByteArray> components;
        for (const ClipRepresentation& r : clip.representations)
            components.append(fingerprintComponent(r.role, payload(r)));
        EXPECT_EQ(clip.fingerprint.value, makeFingerprint(components));
        // This holds together with the recomputation above only if the HTML stored beside the text
        // adds nothing to the key. The same words copied from a terminal and from a browser can
        // then be recognised as one clip.
        if (c.fingerprint == keysLikeItsPlainText)
            EXPECT_EQ(clip.fingerprint.value, plainTextFingerprint(fixture->bytes(utf8String))) << "formats beside the text changed its key";
        else if (!c.fingerprint.isEmpty())
            EXPECT_EQ(clip.fingerprint.value, c.fingerprint);
    }
}

// Compares stored bytes with offered bytes where the two must differ: trailing NULs, file lists
// and line ends.
TEST_F(ClipboardParserTest, StoredTextAndFileListsAreNormalised)
{
    const auto writer = ClipboardFixture::load(QStringLiteral("libreoffice-writer-richtext")).value();
    const ParsedClip rich = parsed(writer.makeItem());
    // Ends the test before the indexing below could run past the end.
    ASSERT_EQ(rich.representations.size(), 3);
    // LibreOffice ends its HTML and RTF with a NUL that no reader wants back.
    EXPECT_EQ(payload(rich.representations[0]), writer.bytes(html).chopped(1));
    EXPECT_EQ(payload(rich.representations[1]), writer.bytes(QStringLiteral("text/rtf")).chopped(1));

    const auto files = ClipboardFixture::load(QStringLiteral("pcmanfm-copy-two-files")).value();
    const ParsedClip copied = parsed(files.makeItem());
    ASSERT_EQ(copied.representations.size(), 2);
    // Each file gets a payload of its own, one bare address without the line end that separated it
    // in the list.
    EXPECT_EQ(payload(copied.representations[0]), QByteArray("file:///home/u/work/fm/two-files/alpha.txt"));
    // The stored address stays percent-encoded. The ü becomes its two UTF-8 bytes C3 BC, and the
    // hash sign must be written as %23, since a bare one would start a fragment and cut the
    // filename short.
    EXPECT_EQ(payload(copied.representations[1]), QByteArray("file:///home/u/work/fm/two-files/beta%20%C3%BC%20%231.txt"));

    // GTK's text/plain;charset=utf-8 carries CRLF where UTF8_STRING has LF:
    // either way the stored text is the same, trimmed and with line feeds.
    const ParsedClip crlf = parsed(item({ { QStringLiteral("text/plain;charset=utf-8"), QByteArray("  one\r\ntwo\r\n\r\n") } }));
    ASSERT_EQ(crlf.representations.size(), 1);
    // The 14 bytes offered shrink to 7: two leading blanks and two trailing line ends go, and the
    // inner CRLF becomes a single line feed.
    EXPECT_EQ(payload(crlf.representations[0]), QByteArray("one\ntwo"));
    // The key is taken from the normalised text, so copies that differ only in line ends or outer
    // blanks share it.
    EXPECT_EQ(crlf.fingerprint.value, plainTextFingerprint("one\ntwo"));
}

// Checks which text target is read when several are offered, and how its bytes are decoded. Each
// case lists its targets in an order that must not decide the choice.
TEST_F(ClipboardParserTest, TextTargetChoice)
{
    struct Case {
        const char* label;
        std::vector<PasteboardEntry> entries;
        // Includes targets that were tried and gave nothing, so the refused UTF-8 case lists two
        // reads while the others list one.
        QStringList reads;
        QByteArray stored;
        // The type of the target that delivered the text. It stays STRING even where the stored
        // bytes have been converted to UTF-8.
        QString typeIdentifier;
    };
    // The letter é as the UTF-8 bytes C3 A9. In Latin-1 it is the single byte E9, which is not
    // valid UTF-8 on its own, so the two encodings cannot be mistaken for each other in these
    // cases.
    const QByteArray utf8("caf\xC3\xA9");
    // The last case starts from C3 A9, reads each byte as a Latin-1 character and encodes the two
    // again, which gives C3 83 C2 A9. The parser has to undo that one step and store C3 A9.
    const Case cases[] {
        { "UTF-8 first, the lossy targets never", { { QStringLiteral("STRING"), QByteArray("caf\xE9") }, { QStringLiteral("text/plain"), QByteArray("caf\\u00e9") },
              { QStringLiteral("text/plain;charset=UTF-8"), utf8 }, { QStringLiteral("UTF8_STRING"), utf8 } },
            { QStringLiteral("UTF8_STRING") }, utf8, QStringLiteral("UTF8_STRING") },
        { "a refused UTF-8 target falls to the next UTF-8 one", { { QStringLiteral("UTF8_STRING"), QByteArray() }, { QStringLiteral("text/plain;charset=utf-8"), utf8 }, { QStringLiteral("STRING"), QByteArray("caf\xE9") } },
            { QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8") }, utf8, QStringLiteral("text/plain;charset=utf-8") },
        { "plain text/plain before STRING", { { QStringLiteral("STRING"), QByteArray("caf\xE9") }, { QStringLiteral("text/plain"), utf8 } },
            { QStringLiteral("text/plain") }, utf8, QStringLiteral("text/plain") },
        { "STRING alone is Latin-1", { { QStringLiteral("STRING"), QByteArray("caf\xE9") }, { QStringLiteral("TEXT"), QByteArray("caf\xE9") } },
            { QStringLiteral("STRING") }, utf8, QStringLiteral("STRING") },
        { "doubly decoded UTF-8 is repaired", { { QStringLiteral("UTF8_STRING"), QByteArray("caf\xC3\x83\xC2\xA9") } },
            { QStringLiteral("UTF8_STRING") }, utf8, QStringLiteral("UTF8_STRING") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto pasteboardItem = item(c.entries);
        const ParsedClip clip = parsed(pasteboardItem);
        EXPECT_EQ(pasteboardItem->readLog(), c.reads);
        ASSERT_EQ(clip.representations.size(), 1);
        EXPECT_EQ(clip.representations[0].typeIdentifier, c.typeIdentifier);
        EXPECT_EQ(payload(clip.representations[0]), c.stored);
        EXPECT_EQ(clip.previewTitle, QString::fromUtf8(c.stored));
    }
}

// Text that is a web address becomes a link with the host as its title; other text with a colon
// stays text.
TEST_F(ClipboardParserTest, LinksCopiedAsText)
{
    const ParsedClip link = parsed(item({ { QStringLiteral("UTF8_STRING"), QByteArray("  https://www.example.com/a?b=1\n") } }));
    EXPECT_EQ(link.kind, ClipKind::link);
    EXPECT_EQ(link.previewTitle, QStringLiteral("www.example.com"));
    // The subtitle shows the whole address, with the blanks and line feed around it removed and
    // the query kept.
    EXPECT_EQ(link.previewSubtitle, QStringLiteral("https://www.example.com/a?b=1"));
    ASSERT_EQ(link.representations.size(), 1);
    EXPECT_EQ(link.representations[0].role, Role::url);
    // The key uses the address role and the trimmed address, the same form that is stored.
    EXPECT_EQ(link.fingerprint.value, makeFingerprint({ fingerprintComponent(Role::url, "https://www.example.com/a?b=1") }));

    // A colon after a word is no scheme when blanks follow.
    const ParsedClip note = parsed(item({ { QStringLiteral("UTF8_STRING"), QByteArray("Note: buy milk") } }));
    EXPECT_EQ(note.kind, ClipKind::text);
    EXPECT_EQ(note.representations[0].role, Role::plainText);
}

// Offers one picture in several formats and checks that a single one is read and stored: PNG
// first, then TIFF, then a conversion to PNG.
TEST_F(ClipboardParserTest, OneRasterImageIsKept)
{
    const QByteArray png = encodedImage(40, 30, "png");
    const QByteArray tiff = encodedImage(40, 30, "tiff");
    const QByteArray jpeg = encodedImage(40, 30, "jpeg");
    const QByteArray bmp = encodedImage(40, 30, "bmp");

    // PNG is listed last on purpose, so taking the first format offered would fail.
    auto withPNG = item({ { QStringLiteral("image/jpeg"), jpeg }, { QStringLiteral("image/tiff"), tiff }, { QStringLiteral("image/png"), png } });
    const ParsedClip pngClip = parsed(withPNG);
    ASSERT_EQ(pngClip.representations.size(), 1);
    EXPECT_EQ(pngClip.representations[0].role, Role::png);
    // A PNG is stored byte for byte. Encoding it again could change the bytes and with them the
    // key.
    EXPECT_EQ(payload(pngClip.representations[0]), png);
    EXPECT_EQ(withPNG->readLog(), QStringList { QStringLiteral("image/png") });

    auto withTIFF = item({ { QStringLiteral("image/jpeg"), jpeg }, { QStringLiteral("image/tiff"), tiff } });
    const ParsedClip tiffClip = parsed(withTIFF);
    ASSERT_EQ(tiffClip.representations.size(), 1);
    EXPECT_EQ(tiffClip.representations[0].role, Role::tiff);
    EXPECT_EQ(tiffClip.previewSubtitle, QStringLiteral("40 x 30 pixels"));
    EXPECT_EQ(withTIFF->readLog(), QStringList { QStringLiteral("image/tiff") });

    // Other raster formats become PNG; the lossless one is preferred.
    auto other = item({ { QStringLiteral("image/jpeg"), jpeg }, { QStringLiteral("image/bmp"), bmp } });
    const ParsedClip converted = parsed(other);
    ASSERT_EQ(converted.representations.size(), 1);
    EXPECT_EQ(converted.representations[0].role, Role::png);
    // The representation carries the type of what is stored after conversion, not the type that
    // was read from the owner.
    EXPECT_EQ(converted.representations[0].typeIdentifier, QStringLiteral("image/png"));
    const QByteArray stored = payload(converted.representations[0]);
    EXPECT_TRUE(stored.startsWith("\x89PNG"));
    // Comparing two images also compares their pixel formats, and the PNG and BMP readers may
    // choose different ones. Converting both to one format leaves the pixels as the only
    // difference that counts.
    EXPECT_EQ(QImage::fromData(stored).convertToFormat(QImage::Format_RGB32), QImage::fromData(bmp).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(other->readLog(), QStringList { QStringLiteral("image/bmp") });
    EXPECT_EQ(converted.kind, ClipKind::image);
    EXPECT_EQ(converted.width, 40);
}

// Two targets can name copied files; the standard list wins, and the desktop-specific one serves
// as a fallback.
TEST_F(ClipboardParserTest, FileListsPreferTheURIList)
{
    // The explicit length of 40 is 5 bytes for the first line, 17 for each address and 1 for the
    // line feed between them, without a closing NUL.
    const QByteArray gnome("copy\nfile:///tmp/a.txt\nfile:///tmp/b.txt", 40);
    auto both = item({ { QStringLiteral("x-special/gnome-copied-files"), gnome }, { QStringLiteral("text/uri-list"), QByteArray("file:///tmp/a.txt\r\n") } });
    const ParsedClip fromURIList = parsed(both);
    EXPECT_EQ(both->readLog(), QStringList { QStringLiteral("text/uri-list") });
    // The two targets disagree on purpose: the list names one file, the other target two. A count
    // of one shows where the addresses came from.
    EXPECT_EQ(fromURIList.representations.size(), 1);

    // Only when nothing else names the files is the cut-ending target read.
    auto gnomeOnly = item({ { QStringLiteral("x-special/gnome-copied-files"), gnome + QByteArray(1, '\0') } });
    const ParsedClip fromGnome = parsed(gnomeOnly);
    ASSERT_EQ(fromGnome.representations.size(), 2);
    // Addresses from the fallback are stored under the standard list type, so later readers need
    // not know where they came from.
    EXPECT_EQ(fromGnome.representations[0].typeIdentifier, QStringLiteral("text/uri-list"));
    // The NUL appended to the input above must not end up in the last address.
    EXPECT_EQ(payload(fromGnome.representations[1]), QByteArray("file:///tmp/b.txt"));
    EXPECT_EQ(fromGnome.representations[1].suggestedFilename, QStringLiteral("b.txt"));

    // Two files in either order key alike.
    const ParsedClip reversed = parsed(item({ { QStringLiteral("text/uri-list"), QByteArray("file:///tmp/b.txt\nfile:///tmp/a.txt") } }));
    // The order of the files differs and so does the target they came from, yet the whole
    // fingerprint is equal.
    EXPECT_EQ(reversed.fingerprint, fromGnome.fingerprint);
}

// Adds real files in the temporary home, for cases where the parser has to look at the copied file
// itself.
class ClipboardParserFilesTest : public ClipboardParserTest {
protected:
    // Writes a file, creating its folders first, and returns the full path. The local file object
    // closes on return, so the bytes are flushed before the parser opens the path.
    QString writeFile(const QString& relativePath, const QByteArray& bytes)
    {
        const QString path = home.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Encodes a local path as a clipboard file address, so blanks and special characters in the
    // temporary path survive.
    static QByteArray uri(const QString& path) { return QUrl::fromLocalFile(path).toEncoded(); }
};

// Covers how the number, names and order of copied files decide the clip's kind, its title and
// whether it gets a preview.
TEST_F(ClipboardParserFilesTest, CopiedFilesGetKindTitlesAndOnePreview)
{
    const QByteArray picture = encodedImage(1200, 800, "png");
    // A random name such as screenshot tools give. It says nothing to a reader, so the clip is
    // titled as an image, while the same picture named beach.png below stays a file with its name.
    const QString uuidName = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    const QString generated = writeFile(QStringLiteral("Shots/") + uuidName, picture);
    const QString human = writeFile(QStringLiteral("Holiday/beach.png"), picture);
    const QString notes = writeFile(QStringLiteral("Holiday/notes.txt"), QByteArray("not an image"));

    const ParsedClip generatedClip = parsed(item({ { QStringLiteral("text/uri-list"), uri(generated) } }));
    EXPECT_EQ(generatedClip.kind, ClipKind::image);
    EXPECT_EQ(generatedClip.previewTitle, QStringLiteral("Image"));
    EXPECT_EQ(generatedClip.previewSubtitle, QStringLiteral("1200 x 800 pixels"));

    // Three files are one clip named after the first; a picture of another
    // file would show under that name, so the first, no image, gives none.
    const ParsedClip three = parsed(item({ { QStringLiteral("text/uri-list"), uri(notes) + "\r\n" + uri(human) + "\r\n" + uri(generated) } }));
    EXPECT_EQ(three.kind, ClipKind::file);
    EXPECT_EQ(three.previewTitle, QStringLiteral("notes.txt"));
    EXPECT_EQ(three.previewSubtitle, home.filePath(QStringLiteral("Holiday")));
    // Two of the three files are pictures, but the first is not, so no size is taken from the
    // others.
    EXPECT_EQ(three.width, 0);
    ASSERT_EQ(three.representations.size(), 3);
    for (const ClipRepresentation& representation : three.representations)
        EXPECT_EQ(representation.role, Role::fileURL);
    EXPECT_EQ(three.representations[2].suggestedFilename, uuidName);

    // With a picture first, title and picture are both that file's.
    const ParsedClip pictureFirst = parsed(item({ { QStringLiteral("text/uri-list"), uri(human) + "\r\n" + uri(notes) + "\r\n" + uri(generated) } }));
    EXPECT_EQ(pictureFirst.previewTitle, QStringLiteral("beach.png"));
    // Three file addresses and one preview. The preview sits directly after the file it shows,
    // which moves the other two addresses to places 2 and 3.
    ASSERT_EQ(pictureFirst.representations.size(), 4);
    EXPECT_EQ(pictureFirst.representations[0].role, Role::fileURL);
    const ClipRepresentation& preview = pictureFirst.representations[1];
    EXPECT_EQ(preview.typeIdentifier, QStringLiteral("com.tamrix.preview-image"));
    EXPECT_EQ(preview.role, Role::png);
    EXPECT_EQ(preview.suggestedFilename, QStringLiteral("preview.png"));
    // The picture is scaled to a width of 560 with its proportions kept: 560 x 800 / 1200 is
    // 373.3, stored as 373.
    EXPECT_EQ(decodedSize(payload(preview)), QSize(560, 373));
    EXPECT_EQ(pictureFirst.representations[2].role, Role::fileURL);
    EXPECT_EQ(pictureFirst.representations[3].role, Role::fileURL);
    // The preview's bytes count toward the clip's size here.
    qint64 total = 0;
    for (const auto& r : pictureFirst.representations)
        total += r.payload.byteCount;
    // Compare the size limit test, where a preview stands in for a picture that was too large and
    // the original's bytes are counted instead.
    EXPECT_EQ(pictureFirst.payloadByteCount, total);

    const ParsedClip humanClip = parsed(item({ { QStringLiteral("text/uri-list"), uri(human) } }));
    EXPECT_EQ(humanClip.kind, ClipKind::file);
    EXPECT_EQ(humanClip.previewTitle, QStringLiteral("beach.png"));
    // A single named picture is still a file clip, but it carries the picture's full size, not
    // that of the preview.
    EXPECT_EQ(humanClip.width, 1200);
    EXPECT_EQ(humanClip.height, 800);
}

// A vector file can declare any size, so the preview must be drawn straight at its own size. At
// 200000 x 100000 pixels and four bytes each, drawing at the declared size would take 80 GB.
TEST_F(ClipboardParserFilesTest, SvgFilesArePreviewedAtPreviewSizeWhateverTheyDeclare)
{
    const QString huge = writeFile(QStringLiteral("art/huge.svg"),
        "<svg xmlns='http://www.w3.org/2000/svg' width='200000' height='100000' viewBox='0 0 20 10'>"
        "<rect width='20' height='10' fill='red'/></svg>");
    const ParsedClip clip = parsed(item({ { QStringLiteral("text/uri-list"), uri(huge) } }));
    ASSERT_EQ(clip.representations.size(), 2);
    EXPECT_EQ(clip.representations[1].typeIdentifier, QStringLiteral("com.tamrix.preview-image"));
    const QImage preview = QImage::fromData(payload(clip.representations[1]));
    // The declared proportions are kept: 2 to 1 at a width of 560 gives 280.
    EXPECT_EQ(preview.size(), QSize(560, 280));
    // The centre pixel proves that the drawing was scaled to fill the preview and not left as an
    // empty canvas of the right size.
    EXPECT_EQ(preview.pixelColor(280, 140), QColor(Qt::red));
}

// The pipe is named like a picture, so the parser has to look at the file's type before it tries
// to draw a preview.
TEST_F(ClipboardParserFilesTest, SpecialFilesAreNeverOpened)
{
    const QString fifo = home.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Opening a FIFO without a writer would block the capture for good.
    const ParsedClip clip = parsed(item({ { QStringLiteral("text/uri-list"), uri(fifo) } }));
    EXPECT_EQ(clip.kind, ClipKind::file);
    // Only the address is kept. A second representation would mean that something had been read
    // from the pipe.
    EXPECT_EQ(clip.representations.size(), 1);
}

// Steps through several limits on one parser, so each block sets its own before parsing.
TEST_F(ClipboardParserTest, SizeLimit)
{
    parser.setMaxPayloadBytes(1000);
    const QByteArray bigText(1500, 'x');

    // Too large with nothing else to keep: the error names the limit; nothing sealed.
    auto result = parser.parse({ item({ { QStringLiteral("UTF8_STRING"), bigText } }) }, source);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QStringLiteral("payloadTooLarge"));
    // The message uses decimal units: 1000 bytes are 1 KB, and 50,000,000 bytes are 50 MB.
    EXPECT_EQ(result.error().message, QStringLiteral("Skipped large clipboard data over 1 KB."));
    EXPECT_THAT(payloadFiles(), IsEmpty());
    EXPECT_EQ(ClipboardParserError::payloadTooLarge(50'000'000).message, QStringLiteral("Skipped large clipboard data over 50 MB."));

    // An image over the limit leaves its preview, and still names and sizes the clip.
    const QByteArray picture = encodedImage(1200, 800, "png");
    // One byte below the picture's size, the smallest step that puts it over the limit.
    parser.setMaxPayloadBytes(picture.size() - 1);
    const ParsedClip image = parsed(item({ { QStringLiteral("image/png"), picture } }));
    EXPECT_EQ(image.kind, ClipKind::image);
    EXPECT_EQ(image.previewSubtitle, QStringLiteral("1200 x 800 pixels"));
    EXPECT_EQ(image.width, 1200);
    // The clip reports the size of the picture that was copied, although only the smaller preview
    // is stored.
    EXPECT_EQ(image.payloadByteCount, picture.size());
    ASSERT_EQ(image.representations.size(), 1);
    EXPECT_EQ(image.representations[0].typeIdentifier, QStringLiteral("com.tamrix.preview-image"));
    EXPECT_EQ(decodedSize(payload(image.representations[0])), QSize(560, 373));
    // The key also comes from the original picture. It cannot be computed again from what is
    // stored, so the parser has to take it before the bytes are dropped.
    EXPECT_EQ(image.fingerprint.value, makeFingerprint({ fingerprintComponent(Role::png, picture) }));

    // What fits is kept; what does not still counts and still keys the clip.
    parser.setMaxPayloadBytes(100);
    const QByteArray text("shopping list: eggs, flour");
    // The padding brings the HTML to 259 bytes, over the limit of 100, while the 26 bytes of text
    // stay under it.
    const QByteArray htmlText("<html><body><p>shopping list: eggs, flour</p>" + QByteArray(200, ' ') + "</body></html>");
    const ParsedClip mixed = parsed(item({ { QStringLiteral("text/html"), htmlText }, { QStringLiteral("UTF8_STRING"), text } }));
    ASSERT_EQ(mixed.representations.size(), 1);
    EXPECT_EQ(mixed.representations[0].role, Role::plainText);
    // Both formats count, 259 + 26 = 285 bytes, although only the text was stored.
    EXPECT_EQ(mixed.payloadByteCount, htmlText.size() + text.size());
    EXPECT_EQ(mixed.previewTitle, QStringLiteral("shopping list: eggs, flour"));
    // The kind follows what was offered: HTML was on the clipboard, so the clip stays rich text
    // even with the HTML gone.
    EXPECT_EQ(mixed.kind, ClipKind::richText);

    // File URLs never count toward the limit.
    parser.setMaxPayloadBytes(10);
    const ParsedClip files = parsed(ClipboardFixture::load(QStringLiteral("pcmanfm-copy-two-files"))->makeItem());
    // The two addresses are 42 and 57 bytes long, each well over the limit of 10, and both are
    // kept.
    EXPECT_EQ(files.representations.size(), 2);
}

// Two separate items hold the same words under different types and with different blanks. They
// become equal once normalised, so the comparison has to come after trimming.
TEST_F(ClipboardParserTest, SameContentUnderTwoTypesIsKeptOnce)
{
    const QByteArray text("Same words");
    const ParsedClip twice = parsed(std::vector<std::shared_ptr<PasteboardItem>> {
        item({ { QStringLiteral("UTF8_STRING"), text } }), item({ { QStringLiteral("text/plain;charset=utf-8"), "  Same words\r\n" } }) });
    EXPECT_EQ(twice.representations.size(), 1);
    // The duplicate is not counted either: 10 bytes, not 20.
    EXPECT_EQ(twice.payloadByteCount, text.size());
    EXPECT_EQ(twice.fingerprint.value, plainTextFingerprint(text));
}

// Content that gives no clip is not an error. The parser succeeds with an empty optional, which
// callers must tell apart from a failure.
TEST_F(ClipboardParserTest, NothingWorthKeeping)
{
    struct Case {
        const char* label;
        // These entries can hold no value at all for a refused target, which differs from a target
        // that answers with zero bytes. Both must lead to no clip.
        std::vector<MemoryPasteboardItem::Entry> entries;
    };
    // The last case has an explicit length of 12 so that the NUL after the line end is part of the
    // data; a comment line and a stray NUL name no file.
    const Case cases[] {
        { "owner-private and meta targets only",
            { { QStringLiteral("TARGETS"), std::nullopt }, { QStringLiteral("chromium/x-source-url"), QByteArray("http://x/") },
                { QStringLiteral("x-kde-passwordManagerHint"), QByteArray("secret") }, { QStringLiteral("PIXMAP"), QByteArray(8, '\1') },
                { QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"), QByteArray(8, '\2') } } },
        { "every target empty or refused",
            { { QStringLiteral("UTF8_STRING"), QByteArray() }, { QStringLiteral("text/html"), std::nullopt },
                { QStringLiteral("image/png"), QByteArray() } } },
        { "blank text", { { QStringLiteral("UTF8_STRING"), QByteArray(" \r\n\t ") } } },
        { "a file list of comments", { { QStringLiteral("text/uri-list"), QByteArray("# nothing\r\n\0", 12) } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto pasteboardItem = std::make_shared<MemoryPasteboardItem>();
        for (const auto& [type, bytes] : c.entries)
            pasteboardItem->addEntry(type, bytes);
        auto result = parser.parse({ pasteboardItem }, source);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value());
        // Ignored targets must not even be asked for, since a read is a request to the owning
        // application. Finding no clip would not show that.
        for (const QString& target : pasteboardItem->readLog())
            EXPECT_FALSE(isIgnoredTarget(target)) << target.toStdString();
    }
    // Checked once after the loop: no case may have left a file behind.
    EXPECT_THAT(payloadFiles(), IsEmpty());
    // The spelled-out type picks the overload that takes items. An empty list is a valid input and
    // gives no clip.
    auto none = parser.parse(std::vector<std::shared_ptr<PasteboardItem>> {}, source);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

// A standard type without special handling is stored unchanged, with generic titles and a filename
// ending that fits the type.
TEST_F(ClipboardParserTest, StandardTypesOutsideTheListAreKeptRaw)
{
    auto odt = item({ { QStringLiteral("TIMESTAMP"), QByteArray("1234") },
        { QStringLiteral("application/vnd.oasis.opendocument.text"), QByteArray("PK\3\4odt") } });
    const ParsedClip clip = parsed(odt);
    EXPECT_EQ(clip.kind, ClipKind::unknown);
    EXPECT_EQ(clip.previewTitle, QStringLiteral("Clip"));
    // With no text or picture to describe, the type itself becomes the subtitle.
    EXPECT_EQ(clip.previewSubtitle, QStringLiteral("application/vnd.oasis.opendocument.text"));
    ASSERT_EQ(clip.representations.size(), 1);
    EXPECT_EQ(clip.representations[0].role, Role::raw);
    EXPECT_TRUE(clip.representations[0].payload.fileName.endsWith(QLatin1String(".odt")));
    // The timestamp is offered first but is not read; it describes the selection and is no
    // content.
    EXPECT_EQ(odt->readLog(), QStringList { QStringLiteral("application/vnd.oasis.opendocument.text") });

    const ParsedClip svg = parsed(item({ { QStringLiteral("image/svg+xml"), QByteArray("<svg viewBox='0 0 64 48'/>") } }));
    EXPECT_EQ(svg.kind, ClipKind::image);
    // The drawing has no width or height, so the size comes from the view box: 64 by 48. Vector
    // sizes are written with px, raster sizes with pixels.
    EXPECT_EQ(svg.previewSubtitle, QStringLiteral("64 x 48 px"));
    EXPECT_EQ(svg.representations[0].role, Role::svg);
    EXPECT_TRUE(svg.representations[0].payload.fileName.endsWith(QLatin1String(".svg")));
}

TEST_F(ClipboardParserTest, ColoursFromColourPickers)
{
    // application/x-color: red, green, blue, alpha as 16-bit values.
    const QByteArray darkRed("\x8B\x8B\x00\x00\x00\x00\xFF\xFF", 8);
    // Each 16-bit channel is reduced to 8 bits, so 8B8B becomes 8B and the title reads #8B0000.
    // Alpha is left out of it. Both bytes of each channel are equal, so the result does not depend
    // on byte order.
    const ParsedClip clip = parsed(item({ { QStringLiteral("application/x-color"), darkRed } }));
    EXPECT_EQ(clip.kind, ClipKind::color);
    EXPECT_EQ(clip.previewTitle, QStringLiteral("#8B0000"));
    EXPECT_EQ(clip.previewSubtitle, QStringLiteral("8 bytes"));
    EXPECT_EQ(clip.representations[0].role, Role::color);
    EXPECT_TRUE(clip.representations[0].payload.fileName.endsWith(QLatin1String(".color")));

    const ParsedClip broken = parsed(item({ { QStringLiteral("application/x-color"), QByteArray("\x01\x02\x03", 3) } }));
    // Three bytes cannot hold four 16-bit channels, so the title falls back to a plain word while
    // the clip itself is kept.
    EXPECT_EQ(broken.previewTitle, QStringLiteral("Color"));
}

// Damaged data must still give a usable clip or a clear error, and sizes must come from headers
// without decoding pixels.
TEST_F(ClipboardParserTest, MalformedInputNeverCrashes)
{
    const QByteArray png = encodedImage(64, 64, "png");
    // A PNG whose header declares 100000 x 100000 pixels over the data of a small one.
    QByteArray hugeDeclared = png;
    // Width and height start at offset 16, after the 8-byte signature, the 4-byte length and the
    // 4-byte type. 100000 is 000186A0 in hexadecimal, written once for each.
    hugeDeclared.replace(16, 8, QByteArray("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));
    // The header's checksum must match the new size, or a decoder could reject the file before it
    // looks at the dimensions. It covers 17 bytes from offset 12, the type and 13 bytes of data,
    // and is stored right after them at offset 29.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(hugeDeclared.constData() + 12), 17);
    const char crcBytes[4] { char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc) };
    hugeDeclared.replace(29, 4, QByteArray(crcBytes, 4));

    struct Case {
        const char* label;
        std::vector<PasteboardEntry> entries;
        ClipKind kind;
        QString subtitle;
    };
    // A broken PNG is kept as an image because it is stored without decoding, while a JPEG has to
    // be converted, so a broken one is dropped and the text takes over. Each invalid UTF-8 byte
    // counts as one character, 2 + 3 = 5. The endless width stops at the largest signed 64-bit
    // number, and the height of 1.5 is cut to 1.
    const Case cases[] {
        { "truncated PNG", { { QStringLiteral("image/png"), png.left(png.size() / 2) } }, ClipKind::image, QStringLiteral("64 x 64 pixels") },
        { "garbage PNG", { { QStringLiteral("image/png"), QByteArray("not a png at all") } }, ClipKind::image, QStringLiteral("16 bytes") },
        { "huge declared PNG", { { QStringLiteral("image/png"), hugeDeclared } }, ClipKind::image, QStringLiteral("100000 x 100000 pixels") },
        { "invalid UTF-8 text", { { QStringLiteral("UTF8_STRING"), QByteArray("ab\xFF\xFE\xC3") } }, ClipKind::text, QStringLiteral("5 characters") },
        { "SVG with an endless width", { { QStringLiteral("image/svg+xml"), "<svg width='" + QByteArray(400, '9') + "' height='1.5'/>" } },
            ClipKind::image, QStringLiteral("9223372036854775807 x 1 px") },
        { "undecodable JPEG", { { QStringLiteral("image/jpeg"), QByteArray("\xFF\xD8\xFF garbage", 12) }, { QStringLiteral("UTF8_STRING"), "fallback" } },
            ClipKind::text, QStringLiteral("8 characters") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ParsedClip clip = parsed(item(c.entries));
        EXPECT_EQ(clip.kind, c.kind);
        EXPECT_EQ(clip.previewSubtitle, c.subtitle);
    }

    // Over the limit, no preview is drawn from images that declare too many
    // pixels, whether their data is missing or merely compresses well.
    parser.setMaxPayloadBytes(10);
    // 289 million pixels, about 867 MB once unpacked, far more than the compressed file suggests.
    const QByteArray bomb = pngBomb(17000, 17000);
    QByteArray bombCopy = bomb;
    QBuffer bombBuffer(&bombCopy);
    bombBuffer.open(QIODevice::ReadOnly);
    // Makes sure that Qt can read the generated header. Otherwise the refusal below might come
    // from a malformed file and not from its pixel count.
    ASSERT_EQ(QImageReader(&bombBuffer).size(), QSize(17000, 17000));
    for (const QByteArray& image : { hugeDeclared, bomb }) {
        auto result = parser.parse({ item({ { QStringLiteral("image/png"), image } }) }, source);
        // The picture is over the byte limit and gets no preview, so nothing is left to store and
        // the parse fails as a whole.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, QStringLiteral("payloadTooLarge"));
    }
    // Six million pixels are few enough to decode, so the same kind of file gets a preview in
    // place of the oversized original. This guards against refusing every well-compressed picture.
    const ParsedClip smallEnough = parsed(item({ { QStringLiteral("image/png"), pngBomb(3000, 2000) } }));
    ASSERT_EQ(smallEnough.representations.size(), 1);
    EXPECT_EQ(decodedSize(payload(smallEnough.representations[0])), QSize(560, 373));
}

// A clip is stored completely or not at all: when one representation fails, those sealed before it
// must be removed again.
TEST_F(ClipboardParserTest, FailedSealingLeavesNoPayloadFilesBehind)
{
    int seals = 0;
    // The check runs for each seal and can make it fail. It lets the first two through and refuses
    // the third, the last of this fixture's three representations, so there is earlier work to
    // undo. It refers to a local counter and must not run after the test ends.
    parser.setSealCheck([&](const QByteArray&, const QString&) -> std::optional<Error> {
        if (++seals < 3)
            return std::nullopt;
        return Error { QStringLiteral("PayloadVaultError"), QStringLiteral("write"), QStringLiteral("disk full") };
    });
    const auto writer = ClipboardFixture::load(QStringLiteral("libreoffice-writer-richtext")).value();
    auto result = parser.parse({ writer.makeItem() }, source);
    ASSERT_FALSE(result.has_value());
    // The vault's own error reaches the caller unchanged.
    EXPECT_EQ(result.error().message, QStringLiteral("disk full"));
    EXPECT_EQ(seals, 3);
    EXPECT_THAT(payloadFiles(), IsEmpty());
}

// Goes through the overload that takes a whole pasteboard, where the other tests hand over items
// directly.
TEST_F(ClipboardParserTest, ParsesWhatIsOnTheClipboard)
{
    test::MemoryPasteboard pasteboard;
    pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), QByteArray("from the clipboard") } });
    auto result = parser.parse(pasteboard, source);
    // Checks both layers at once, in this order, because the optional may only be looked at when
    // there is no error.
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->previewTitle, QStringLiteral("from the clipboard"));
    // A short text is held for its clip's row: the vault writes nothing for it.
    EXPECT_THAT(payloadFiles(), IsEmpty());
    ASSERT_EQ((*result)->representations.size(), 1);
    // The bytes travel inside the representation itself, so whoever saves the clip has to save
    // them with it.
    EXPECT_EQ((*result)->representations[0].payload.heldBytes, QByteArray("from the clipboard"));
}

} // namespace
} // namespace vorlen
