/*
 * Clips are built from stored bytes, written through a ClipboardWriter to an in-memory pasteboard,
 * and the written entries are compared with the expected ones. The helper and the writer share one
 * vault: the helper stores payloads there and the writer has to find them again by their
 * references. Order is part of what is checked, because entries are compared as lists, not as
 * sets. The failure cases place content first, and a refused write must leave it there.
 */
#include "capture/ClipboardWriter.h"

#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

using Role = ClipRepresentationRole;
using Entries = std::vector<PasteboardEntry>;

// The marker's value is the text 1, and it closes each full list of expected entries, after the
// clip's own forms.
const QString internalWriteTarget = QStringLiteral("com.kelmora.vorlen.internal-write");
// In plain-text mode the text goes out under this target, whatever target it was stored under.
const QString generalString = QStringLiteral("text/plain;charset=utf-8");

struct StoredRepresentation {
    Role role;
    const char* type;
    // A QByteArray made from a bare literal ends at the first NUL, so values with zero bytes
    // inside must pass their length: without the 8, "II*\0tiff" would shrink to the three bytes
    // "II*".
    QByteArray bytes;
};

class ClipboardWriterTest : public ::testing::Test {
protected:
    // Stores the bytes first and gives the clip only the returned references. List order and
    // repeated types are kept, which the ordering and file list tests depend on.
    std::shared_ptr<ClipItem> makeClip(ClipKind kind, const std::vector<StoredRepresentation>& stored)
    {
        QList<ClipRepresentation> representations;
        for (const auto& s : stored) {
            const ClipPayloadRef ref = vault->storePayload(s.bytes, QStringLiteral("bin")).value();
            representations.append(ClipRepresentation { QLatin1String(s.type), s.role, ref, std::nullopt });
        }
        auto clip = ClipItem::make();
        clip->setKind(kind);
        clip->setRepresentations(representations);
        return clip;
    }

    // Members are built from top to bottom, so the home exists before the vault is created and
    // outlives it, and the vault exists before the writer's initializer reads it. Keep this order.
    TempHome home;
    std::shared_ptr<PayloadVault> vault = PayloadVault::create(std::make_shared<MemoryKeychain>()).value();
    ClipboardWriter writer { vault };
    MemoryPasteboard pasteboard;
};

const QByteArray preview = "\x89PNG preview";

} // namespace

// With a text clip, the plain text is written before a raw form that was stored ahead of it; with
// an unknown clip the stored order simply stays.
TEST_F(ClipboardWriterTest, WritesTheFormsOfTheKindFirstThenEveryOtherStoredFormWithTheMarker)
{
    struct Case {
        const char* what;
        ClipKind kind;
        std::vector<StoredRepresentation> stored;
        Entries expected;
    };
    // Payloads hold UTF-8, and the target decides the bytes that go out. For STRING, C3 BC and C3
    // 9F become the Latin-1 bytes FC and DF; for UTF-16, a two-byte order mark and four two-byte
    // letters make 10 bytes. In the repaired case, C3 83 C2 A9 is an accented e whose two bytes C3
    // A9 were each taken for a letter and encoded again; undoing one round gives C3 A9.
    const std::vector<Case> cases {
        { "formatted text with its twins", ClipKind::text,
            { { Role::plainText, "UTF8_STRING", "Hello" }, { Role::html, "text/html", "<b>Hello</b>" }, { Role::richText, "text/rtf", "{\\rtf1 Hello}" } },
            { { "UTF8_STRING", "Hello" }, { "text/html", "<b>Hello</b>" }, { "text/rtf", "{\\rtf1 Hello}" }, { internalWriteTarget, "1" } } },
        { "plain text first, then the other forms; double decoding repaired", ClipKind::text,
            { { Role::raw, "application/x-thing", "x" }, { Role::plainText, "UTF8_STRING", "caf\xC3\x83\xC2\xA9" } },
            { { "UTF8_STRING", "caf\xC3\xA9" }, { "application/x-thing", "x" }, { internalWriteTarget, "1" } } },
        { "stored UTF-8 goes back in the encoding each target names", ClipKind::unknown,
            { { Role::plainText, "STRING", "Gr\xC3\xBC\xC3\x9F" }, { Role::plainText, "text/plain;charset=utf-16", "Gr\xC3\xBC\xC3\x9F" } },
            { { "STRING", "Gr\xFC\xDF" }, { "text/plain;charset=utf-16", QByteArray("\xFF\xFEG\0r\0\xFC\0\xDF\0", 10) }, { internalWriteTarget, "1" } } },
        { "a link: the plain text has the last word on the general string", ClipKind::link,
            { { Role::url, "UTF8_STRING", "https://example.org/a" }, { Role::plainText, "text/plain;charset=utf-8", "Example" } },
            { { "UTF8_STRING", "https://example.org/a" }, { generalString, "Example" }, { internalWriteTarget, "1" } } },
        { "a spreadsheet range: the picture, then its HTML and text; never the capture preview", ClipKind::image,
            { { Role::html, "text/html", "<table>" }, { Role::png, "image/png", "\x89PNG data" }, { Role::png, "com.tamrix.preview-image", preview },
                { Role::tiff, "image/tiff", QByteArray("II*\0tiff", 8) }, { Role::plainText, "UTF8_STRING", "a\tb" } },
            { { "image/png", "\x89PNG data" }, { "image/tiff", QByteArray("II*\0tiff", 8) }, { "text/html", "<table>" },
                { "UTF8_STRING", "a\tb" }, { internalWriteTarget, "1" } } },
        { "a colour", ClipKind::color,
            { { Role::plainText, "UTF8_STRING", "#FF8800" }, { Role::color, "application/x-color", QByteArray("\xff\xff\x88\x88\0\0\xff\xff", 8) },
                { Role::html, "text/html", "<span>#FF8800</span>" } },
            { { "UTF8_STRING", "#FF8800" }, { "application/x-color", QByteArray("\xff\xff\x88\x88\0\0\xff\xff", 8) },
                { "text/html", "<span>#FF8800</span>" }, { internalWriteTarget, "1" } } },
        { "unknown content writes everything but the preview", ClipKind::unknown,
            { { Role::raw, "application/x-one", "1" }, { Role::png, "com.tamrix.preview-image", preview }, { Role::raw, "application/x-two", "2" } },
            { { "application/x-one", "1" }, { "application/x-two", "2" }, { internalWriteTarget, "1" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto clip = makeClip(c.kind, c.stored);
        ASSERT_TRUE(writer.write(*clip, pasteboard, false).has_value());
        EXPECT_EQ(pasteboard.lastWrittenEntries(), c.expected);
        // One pasteboard serves all cases, so a single item shows that a write replaces the
        // previous content instead of adding to it. The next line also needs item 0 to exist.
        ASSERT_EQ(pasteboard.memoryItems().size(), 1u);
        EXPECT_EQ(pasteboard.memoryItems()[0]->data(internalWriteTarget), QByteArray("1"));
    }
}

TEST_F(ClipboardWriterTest, EveryFileOfACopiedFileListIsWrittenBack)
{
    // Three representations of the same type must fold into one entry, in stored order, with the
    // preview between them left out. The last one already ends in a line break, which must not be
    // doubled.
    const auto clip = makeClip(ClipKind::file,
        { { Role::fileURL, "text/uri-list", "file:///home/u/alpha.txt" },
            { Role::fileURL, "text/uri-list", "file:///home/u/beta%20%C3%BC%20%231.txt" },
            { Role::png, "com.tamrix.preview-image", preview },
            { Role::fileURL, "text/uri-list", "file:///home/u/gamma.png\r\n" } });
    ASSERT_TRUE(writer.write(*clip, pasteboard, false).has_value());
    // The forms differ in their separators: CRLF after each address, the last included; a leading
    // "copy" line with LF only between addresses; and decoded paths, where %20 becomes a space,
    // %C3%BC an umlaut and %23 a hash sign.
    const Entries expected {
        { "text/uri-list", "file:///home/u/alpha.txt\r\nfile:///home/u/beta%20%C3%BC%20%231.txt\r\nfile:///home/u/gamma.png\r\n" },
        { "x-special/gnome-copied-files", "copy\nfile:///home/u/alpha.txt\nfile:///home/u/beta%20%C3%BC%20%231.txt\nfile:///home/u/gamma.png" },
        { generalString, "/home/u/alpha.txt\n/home/u/beta \xC3\xBC #1.txt\n/home/u/gamma.png" },
        { internalWriteTarget, "1" },
    };
    EXPECT_EQ(pasteboard.lastWrittenEntries(), expected);
}

TEST_F(ClipboardWriterTest, PlainTextOnlyWritesTheTextWhenThereIsAny)
{
    // Two plain texts are stored and the first one wins. It moves from UTF8_STRING to the general
    // target, and the HTML ahead of it is dropped.
    const auto formatted = makeClip(ClipKind::richText,
        { { Role::html, "text/html", "<i>Plan</i>" }, { Role::plainText, "UTF8_STRING", "Plan" }, { Role::plainText, "text/plain", "other" } });
    ASSERT_TRUE(writer.write(*formatted, pasteboard, true).has_value());
    EXPECT_EQ(pasteboard.lastWrittenEntries(), (Entries { { generalString, "Plan" }, { internalWriteTarget, "1" } }));

    // A link without plain text offers its address as the text.
    const auto link = makeClip(ClipKind::link, { { Role::url, "UTF8_STRING", "https://example.org" } });
    ASSERT_TRUE(writer.write(*link, pasteboard, true).has_value());
    EXPECT_EQ(pasteboard.lastWrittenEntries(), (Entries { { generalString, "https://example.org" }, { internalWriteTarget, "1" } }));

    // Without any text, plain-text mode falls back to the forms a normal write would give, so
    // pasting still yields something.
    const auto image = makeClip(ClipKind::image, { { Role::png, "image/png", "\x89PNG" } });
    ASSERT_TRUE(writer.write(*image, pasteboard, true).has_value());
    EXPECT_EQ(pasteboard.lastWrittenEntries(), (Entries { { "image/png", "\x89PNG" }, { internalWriteTarget, "1" } }));

    // A spreadsheet range is a picture with text beside it: the text alone.
    const auto range = makeClip(ClipKind::image,
        { { Role::png, "image/png", "\x89PNG" }, { Role::html, "text/html", "<table>" }, { Role::plainText, "UTF8_STRING", "a\tb" } });
    ASSERT_TRUE(writer.write(*range, pasteboard, true).has_value());
    EXPECT_EQ(pasteboard.lastWrittenEntries(), (Entries { { generalString, "a\tb" }, { internalWriteTarget, "1" } }));

    // An image viewer's copy names the file; that address is no text to paste instead of the picture.
    const auto viewed = makeClip(ClipKind::file,
        { { Role::fileURL, "text/uri-list", "file:///home/u/pic.png" }, { Role::png, "image/png", "\x89PNG" },
            { Role::url, "UTF8_STRING", "file:///home/u/pic.png" } });
    ASSERT_TRUE(writer.write(*viewed, pasteboard, true).has_value());
    // Had the address been taken as text, the first target would be the general string and only
    // two entries would exist.
    EXPECT_EQ(pasteboard.lastWrittenEntries().front().first, QStringLiteral("text/uri-list"));
    EXPECT_EQ(pasteboard.lastWrittenEntries().size(), 6u); // the file list's three forms, the picture, its address, the internalWriteTarget
}

TEST_F(ClipboardWriterTest, FailuresLeaveTheClipboardAsItWas)
{
    pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), "before" } });
    struct Case {
        const char* what;
        std::shared_ptr<ClipItem> clip;
        // Empty for an error that does not come from the writer itself; then only its domain is
        // checked.
        QString code;
    };
    // Built outside the table because the payload must vanish after the clip has its reference and
    // before the write.
    auto missing = makeClip(ClipKind::text, { { Role::plainText, "UTF8_STRING", "gone" } });
    ASSERT_TRUE(vault->remove(missing->representations()[0].payload.fileName));
    const std::vector<Case> cases {
        { "only the preview", makeClip(ClipKind::image, { { Role::png, "com.tamrix.preview-image", preview } }), QStringLiteral("noRepresentations") },
        { "undecodable text", makeClip(ClipKind::text, { { Role::plainText, "UTF8_STRING", "" } }), QStringLiteral("noRepresentations") },
        { "a missing payload file", missing, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = writer.write(*c.clip, pasteboard, false);
        ASSERT_FALSE(result.has_value());
        if (!c.code.isEmpty()) {
            EXPECT_EQ(result.error().code, c.code);
            EXPECT_EQ(result.error().description(), QStringLiteral("This clip does not contain a restorable representation."));
        } else {
            EXPECT_NE(result.error().domain, ClipboardWriterError::domain());
        }
        // Zero writes is a stronger check than unchanged content: the writer has to give up before
        // it touches the pasteboard at all.
        EXPECT_EQ(pasteboard.writeCount(), 0);
        EXPECT_EQ(pasteboard.memoryItems()[0]->data(QStringLiteral("UTF8_STRING")), QByteArray("before"));
    }

    // Set after the loop because it affects the writes that follow. This clip is writable, so the
    // failure can only come from the pasteboard.
    pasteboard.setWriteFails(true);
    const auto result = writer.write(*makeClip(ClipKind::text, { { Role::plainText, "UTF8_STRING", "x" } }), pasteboard, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QStringLiteral("writeFailed"));
}
