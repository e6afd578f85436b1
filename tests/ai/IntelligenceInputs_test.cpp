/*
 * Checks how a clip is turned into the text handed to the model: the colour, file link, document,
 * PDF and image readers by themselves first, then IntelligenceInputs::build over captured clips. A
 * build goes through the clip's candidates in order and falls back to the clip's plain text when
 * they give nothing. File and image reading belongs on the worker pool, and the harness can block
 * that pool to prove that build() returned before the text was ready. Files are written to a
 * temporary home or taken from the fixtures folder.
 */
#include "ai/IntelligenceInputs.h"
#include "ai/InputReading.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "support/EventLoopWait.h"
#include "support/MemoryKeychain.h"
#include "support/NamedCase.h"
#include "support/SampleDocuments.h"
#include "support/TempHome.h"
#include "support/store/TestWorld.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vorlen;
using namespace vorlen::test;
using Role = ClipRepresentationRole;
using Source = IntelligenceInputSource;

namespace {

// Built from the source directory set at compile time, so the fixtures are found whatever the
// working directory is.
const QString documents = QStringLiteral(VORLEN_SOURCE_DIR "/tests/ai/fixtures/documents/");

// One representation of a clip before capture; add() puts the bytes in the vault and leaves a
// reference to them in the clip.
struct Flavour {
    Role role;
    QString type;
    QByteArray bytes;
};

// A real store in a temporary home; clips are captured with their payloads sealed in the vault.
struct InputsHarness : TestWorld {
    InputsHarness()
        : TestWorld({ .storeClock = &Clock::system() })
    {
        openStore(/*inMemory=*/true);
    }

    // Shared, because each build hands it to a short-lived IntelligenceInputs whose work can go on
    // after that object is gone.
    std::shared_ptr<const TextRecognizer> recognizer = std::make_shared<TesseractTextRecognizer>();

    ClipItemPtr add(ClipKind kind, const QList<Flavour>& flavours, const QString& title = {}, const QString& subtitle = {})
    {
        ParsedClip parsed;
        parsed.kind = kind;
        parsed.previewTitle = title;
        parsed.previewSubtitle = subtitle;
        // The title is the first fingerprint component, so two clips with equal flavours but
        // different titles still get different fingerprints.
        QList<QByteArray> components { title.toUtf8() };
        for (const Flavour& flavour : flavours) {
            // The last field, the file name, stays empty: what a clip holds has to be found from
            // its roles, its bytes and the links in them.
            parsed.representations.append(ClipRepresentation { flavour.type, flavour.role,
                *vault->storePayload(flavour.bytes, QStringLiteral("bin")), std::nullopt });
            components.append(fingerprintComponent(flavour.role, flavour.bytes));
        }
        parsed.fingerprint.value = makeFingerprint(components);
        store->ingest().insertCapturedClip(parsed);
        // Relies on the store listing the clip captured last at the front.
        return store->clips().first();
    }

    // Builds the input as a run does and waits for it on the event loop.
    // `returnedEarly` tells whether build() came back before the text was ready.
    QString build(Source source, const ClipItemPtr& clip, bool* returnedEarly = nullptr)
    {
        // Shared with the continuation below, which may still run after this function has given up
        // waiting. The optional tells "not finished" from a finished but empty text.
        auto text = std::make_shared<std::optional<QString>>();
        // The readers' threads are held busy while build() starts: work done
        // in the caller finishes before it returns, work handed to a reader
        // cannot, however quickly a loaded machine would have run it.
        QSemaphore held;
        QThreadPool& workers = IntelligenceInputs::workers();
        if (returnedEarly) {
            // One blocking job per pool thread fills the pool, so whatever build() hands to a
            // reader has to queue behind them until the semaphore is released.
            for (int i = 0; i < workers.maxThreadCount(); ++i)
                workers.start([&held] { held.acquire(); });
        }
        // The IntelligenceInputs is a temporary that ends with this statement, while the task may
        // still be waiting for a worker. build() therefore must not touch its object after it
        // first suspends.
        QCoro::Task<QString> task = IntelligenceInputs(store->payloadAccess(), *store, recognizer).build(source, clip);
        auto done = task.then([text](QString value) { *text = std::move(value); });
        if (returnedEarly) {
            *returnedEarly = !text->has_value();
            // Comes after the check above: released earlier, a quick reader could run before the
            // check and blur what it shows. There is one permit for each blocking job.
            held.release(workers.maxThreadCount());
        }
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a timeout the "<unfinished>" text makes the caller's comparison fail as well.
        EXPECT_TRUE(waitUntil([&] { return text->has_value(); }, 60000));
        return text->value_or(QStringLiteral("<unfinished>"));
    }
};

Flavour fileLink(const QString& pathOrURL)
{
    // Takes a path or a URL, because payloads of this type are accepted in both forms and the
    // tests below use both.
    return Flavour { Role::fileURL, QStringLiteral("text/uri-list"), pathOrURL.toUtf8() };
}

Flavour plain(const QString& text)
{
    return Flavour { Role::plainText, QStringLiteral("text/plain;charset=utf-8"), text.toUtf8() };
}

QImage linesImage(const QStringList& lines)
{
    return textLinesImage(lines, QSize(900, 260), 30, 60, 70);
}

// Serves both as the drawn picture and as the expected answer, which is these lines joined by line
// feeds.
const QStringList drawnLines { QStringLiteral("Meeting moved to Thursday"), QStringLiteral("Room 42, third floor"),
    QStringLiteral("Bring the signed contract") };

} // namespace

// Components run from 0 to 1, as QColor::fromRgbF expects them.
struct ColorCase {
    const char* name;
    double red, green, blue;
    QString expected;
};

class DescribeColorTest : public ::testing::TestWithParam<ColorCase> { };

TEST_P(DescribeColorTest, GivesHueSaturationAndLightness)
{
    EXPECT_EQ(describeColor(QColor::fromRgbF(GetParam().red, GetParam().green, GetParam().blue)),
        GetParam().expected);
}

// Steel blue: the largest part is 0.6 and the smallest 0.2, so lightness is 0.4, saturation 0.4 /
// 0.8 = 50%, and hue 60 * (4 + (0.2 - 0.4) / 0.4) = 210. Greys have no hue and report 0. Red with
// a trace of blue has a hue of about 359.94, which rounds to 360 and is not wrapped back to 0.
INSTANTIATE_TEST_SUITE_P(Colors, DescribeColorTest,
    ::testing::Values(ColorCase { "steel_blue", 0.2, 0.4, 0.6, QStringLiteral("210deg, 50%, 40%") },
        ColorCase { "orange", 1, 0.5, 0, QStringLiteral("30deg, 100%, 50%") },
        ColorCase { "grey", 0.5, 0.5, 0.5, QStringLiteral("0deg, 0%, 50%") },
        ColorCase { "yellow", 1, 1, 0, QStringLiteral("60deg, 100%, 50%") },
        ColorCase { "red_with_a_trace_of_blue_stays_a_full_turn", 1, 0, 0.001, QStringLiteral("360deg, 100%, 50%") },
        ColorCase { "black", 0, 0, 0, QStringLiteral("0deg, 0%, 0%") },
        ColorCase { "white", 1, 1, 1, QStringLiteral("0deg, 0%, 100%") }),
    test::caseName);

TEST(DescribeColor, InvalidColourHasNoDescription)
{
    EXPECT_EQ(describeColor(QColor()), std::nullopt);
}

TEST(FileURLFromPayload, AcceptsFileURLsAbsoluteAndHomePaths)
{
    // Surrounding blanks are trimmed before parsing and %20 is decoded.
    EXPECT_EQ(fileURLFromPayload(" file:///tmp/a%20b.txt\n"), QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")));
    EXPECT_EQ(fileURLFromPayload("/srv/notes.md"), QUrl::fromLocalFile(QStringLiteral("/srv/notes.md")));
    EXPECT_EQ(fileURLFromPayload("~/notes.md"), QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/notes.md")));
    // A relative path has no base directory to resolve against, so it is refused, as is a URL with
    // another scheme.
    EXPECT_EQ(fileURLFromPayload("notes/today.md"), std::nullopt);
    EXPECT_EQ(fileURLFromPayload("https://example.org/a.pdf"), std::nullopt);
    // The byte 0xff never occurs in UTF-8, so the payload is refused although the rest looks like
    // a path.
    EXPECT_EQ(fileURLFromPayload("\xff/tmp"), std::nullopt);
}

TEST(ExtractDocumentText, ReadsEachKindByItsExtension)
{
    TempHome home;
    // Returns the URL even if writing failed; the EXPECT inside reports that separately.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        EXPECT_TRUE(writeFileBytes(home.filePath(name), bytes));
        return QUrl::fromLocalFile(home.filePath(name));
    };
    // As UTF-8, so that a failure prints readable text.
    const auto text = [](const QUrl& url) -> std::optional<std::string> {
        const std::optional<QString> read = extractDocumentText(url);
        if (!read)
            return std::nullopt;
        return read->toStdString();
    };
    // The text is trimmed at both ends, inner line feeds stay.
    EXPECT_EQ(text(write(QStringLiteral("a.csv"), "  day,amount\n1,2\n")), std::string("day,amount\n1,2"));
    EXPECT_EQ(text(write(QStringLiteral("b.json"), "{\"caf\xc3\xa9\": 1}")), std::string("{\"caf\u00e9\": 1}"));
    // A lone 0xe9 is "é" in Latin-1 but an incomplete sequence in UTF-8. Such a file counts as
    // unreadable instead of yielding replacement characters.
    EXPECT_EQ(text(write(QStringLiteral("latin.md"), "caf\xe9")), std::nullopt);
    EXPECT_EQ(text(write(QStringLiteral("c.rtf"), "{\\rtf1\\ansi Hello {\\b bold} world.\\par}")),
        std::string("Hello bold world."));
    // The extension picks the reader, and the RTF reader refuses text without an RTF header; there
    // is no second try as plain text.
    EXPECT_EQ(text(write(QStringLiteral("d.rtf"), "plain words")), std::nullopt);
    // Extensions match in any case, and the entity is decoded while the tags go.
    EXPECT_EQ(text(write(QStringLiteral("e.HTM"), "<html><body><p>Caf&eacute; <b>menu</b></p></body></html>")),
        std::string("Caf\u00e9 menu"));
    EXPECT_EQ(text(QUrl::fromLocalFile(documents + QStringLiteral("notes.pdf"))),
        std::string("Quarterly planning notes\nThe budget review moves to Monday.\nTom & Jerry own the migration plan.\n"
                    "Use <config> with \"safe\" defaults, it's quick.\nInternal draft, page footer"));
    EXPECT_EQ(text(write(QStringLiteral("f.pdf"), "%PDF-1.4 broken")), std::nullopt);
    EXPECT_EQ(text(QUrl::fromLocalFile(home.filePath(QStringLiteral("missing.txt")))), std::nullopt);
}

TEST(PdfText, JoinsThePagesThatHoldTextByABlankLine)
{
    const auto page = [](int contents) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> /Contents "
            + QByteArray::number(contents) + " 0 R >>";
    };
    const auto stream = [](const QByteArray& operators) {
        return "<< /Length " + QByteArray::number(operators.size()) + " >>\nstream\n" + operators + "\nendstream";
    };
    // The entries become objects 1 to 9 in list order, which the references rely on: 1 is the
    // catalog, 2 the page tree, 3 the font, 4 to 6 the pages and 7 to 9 their contents. Inserting
    // an entry shifts every number after it.
    const QByteArray pdf = handmadePdf({ "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", page(7), page(8), page(9),
        stream("BT /F1 14 Tf 20 150 Td (  First page ) Tj ET"), stream(""), stream("BT /F1 14 Tf 20 150 Td (Last page) Tj ET") });
    // The middle page has an empty content stream and adds no blank line of its own, and each
    // page's text is trimmed before joining.
    EXPECT_EQ(pdfText(pdf), QStringLiteral("First page\n\nLast page"));
    EXPECT_EQ(pdfText("no pdf at all"), std::nullopt);
}

TEST(TextRecognition, ReadsDrawnLinesBackExactly)
{
    const TesseractTextRecognizer recognizer;
    std::optional<QString> text;
    std::optional<QString> blank;
    std::optional<QString> noImage;
    // Recognition is run away from the GUI thread, as a build does it. The lambda fills locals by
    // reference, which works because they are read after the call has returned.
    test::runOffGuiThread([&] {
        text = recognizeText(encodedImage(linesImage(drawnLines), "png"), recognizer);
        QImage white(640, 360, QImage::Format_RGB32);
        white.fill(Qt::white);
        blank = recognizeText(encodedImage(white, "png"), recognizer);
        noImage = recognizeText("these bytes are no picture", recognizer);
    });
    EXPECT_EQ(text, drawnLines.join(u'\n'));
    // An image without text gives an empty string, bytes that are no image give nullopt. The image
    // fallback below depends on that difference.
    EXPECT_EQ(blank, QString());
    EXPECT_EQ(noImage, std::nullopt);
}

TEST(IntelligenceInputs, ImageClipIsReadFromItsFirstDecodableImage)
{
    InputsHarness h;
    // The PNG is damaged; the TIFF beside it decodes and is read.
    QByteArray brokenPng = encodedImage(linesImage({ QStringLiteral("Wrong picture") }), "png");
    // Sixty bytes keep the PNG signature and header chunk (8 + 25 bytes) but not the pixel data,
    // so the bytes still look like a PNG and fail on decoding. Had it been read, the answer would
    // be "Wrong picture".
    brokenPng.truncate(60);
    const ClipItemPtr clip = h.add(ClipKind::image,
        { Flavour { Role::png, QStringLiteral("image/png"), brokenPng },
            Flavour { Role::tiff, QStringLiteral("image/tiff"), encodedImage(linesImage(drawnLines), "tiff") } });
    bool returnedEarly = false;
    EXPECT_EQ(h.build(Source::imageText, clip, &returnedEarly), drawnLines.join(u'\n'));
    EXPECT_TRUE(returnedEarly);

    // The first decodable image is the answer even when it holds no text: no fallback to the next one.
    QImage white(320, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    const ClipItemPtr blank = h.add(ClipKind::image,
        { Flavour { Role::png, QStringLiteral("image/png"), encodedImage(white, "png") },
            Flavour { Role::tiff, QStringLiteral("image/tiff"), encodedImage(linesImage(drawnLines), "tiff") } },
        QStringLiteral("blank"));
    EXPECT_EQ(h.build(Source::imageText, blank), IntelligenceInputs::noReadableTextMessage);

    // No image at all: the store's plain text.
    const ClipItemPtr none = h.add(ClipKind::image,
        { Flavour { Role::png, QStringLiteral("image/png"), "no png" }, plain(QStringLiteral("caption")) });
    EXPECT_EQ(h.build(Source::imageText, none), QStringLiteral("caption"));
}

TEST(IntelligenceInputs, ImageFileNamedByTheClipIsRead)
{
    InputsHarness h;
    const QString path = h.home.filePath(QStringLiteral("shot.PNG"));
    ASSERT_TRUE(writeFileBytes(path, encodedImage(linesImage(drawnLines), "png")));
    // The first link has no image extension, and its file was never created. The second is a file
    // URL whose upper-case extension has to count as an image.
    const ClipItemPtr clip = h.add(ClipKind::file,
        { fileLink(h.home.filePath(QStringLiteral("notes.txt"))), fileLink(QUrl::fromLocalFile(path).toString()) });
    EXPECT_EQ(h.build(Source::imageText, clip), drawnLines.join(u'\n'));
}

TEST(IntelligenceInputs, DocumentClipTakesTheFirstCandidateWithText)
{
    InputsHarness h;
    // A PDF whose page holds no text, then a document file with an upper-case extension.
    QFile::copy(documents + QStringLiteral("notes.docx"), h.home.filePath(QStringLiteral("Report.DOCX")));
    // The PDF is valid but blank, so it yields no text and the search moves on to the linked file.
    const ClipItemPtr clip = h.add(ClipKind::file,
        { Flavour { Role::pdf, QStringLiteral("application/pdf"), samplePdf(QSizeF(200, 200), Qt::white) },
            fileLink(h.home.filePath(QStringLiteral("Report.DOCX"))) });
    EXPECT_TRUE(h.build(Source::document, clip).startsWith(u"The budget review moves to Monday."));

    // Only the first PDF counts; the second one's text is never read.
    const QByteArray pdf = readFileBytes(documents + QStringLiteral("notes.pdf"));
    // The first PDF is broken and the second would be readable; the expected "fallback" shows that
    // the search leaves PDFs after one.
    const ClipItemPtr two = h.add(ClipKind::file,
        { Flavour { Role::pdf, QStringLiteral("application/pdf"), "not a pdf" },
            Flavour { Role::pdf, QStringLiteral("application/pdf"), pdf }, plain(QStringLiteral("fallback")) },
        QStringLiteral("two"));
    EXPECT_EQ(h.build(Source::document, two), QStringLiteral("fallback"));

    // A spreadsheet, a Latin-1 text and a relative path give nothing: the plain text.
    QFile::copy(documents + QStringLiteral("budget.xlsx"), h.home.filePath(QStringLiteral("budget.xlsx")));
    ASSERT_TRUE(writeFileBytes(h.home.filePath(QStringLiteral("latin.txt")), "caf\xe9"));
    const ClipItemPtr none = h.add(ClipKind::file,
        { fileLink(h.home.filePath(QStringLiteral("budget.xlsx"))), fileLink(h.home.filePath(QStringLiteral("latin.txt"))),
            fileLink(QStringLiteral("notes/relative.txt")), plain(QStringLiteral("the clip's own text")) },
        QStringLiteral("none"));
    EXPECT_EQ(h.build(Source::document, none), QStringLiteral("the clip's own text"));
}

TEST(IntelligenceInputs, FifoAndHugeFilesAreSkippedWithoutBlocking)
{
    InputsHarness h;
    const QString fifo = h.home.filePath(QStringLiteral("notes.txt"));
    // Opening a FIFO for reading blocks until a writer opens it, and none ever does here. A reader
    // that opened it blindly would hang its worker thread.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString sparse = h.home.filePath(QStringLiteral("huge.txt"));
    {
        // The inner scope closes the file before the build looks at it.
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing the file to 1 GiB without writing data keeps it cheap on file systems with
        // sparse files, while its reported size is the full one.
        ASSERT_TRUE(file.resize(1LL << 30));
    }
    ASSERT_TRUE(writeFileBytes(h.home.filePath(QStringLiteral("real.md")), "# Agenda\n\nShip it."));
    // The readable file comes last, so its text can be the answer only if both files before it
    // were passed over.
    const ClipItemPtr clip = h.add(ClipKind::file,
        { fileLink(QUrl::fromLocalFile(fifo).toString()), fileLink(QUrl::fromLocalFile(sparse).toString()),
            fileLink(QUrl::fromLocalFile(h.home.filePath(QStringLiteral("real.md"))).toString()) });
    bool returnedEarly = false;
    EXPECT_EQ(h.build(Source::document, clip, &returnedEarly), QStringLiteral("# Agenda\n\nShip it."));
    EXPECT_TRUE(returnedEarly);

    // The same files named by their paths.
    const ClipItemPtr only = h.add(ClipKind::file, { fileLink(fifo), fileLink(sparse),
            plain(QStringLiteral("plain words")) },
        QStringLiteral("only"));
    EXPECT_EQ(h.build(Source::document, only), QStringLiteral("plain words"));
}

TEST(IntelligenceInputs, LinkAndColourInputsAreLabelled)
{
    InputsHarness h;
    const ClipItemPtr link = h.add(ClipKind::link,
        { Flavour { Role::url, QStringLiteral("text/x-moz-url"), "https://example.org/release" } }, QString(),
        QStringLiteral("example.org"));
    // An empty title keeps its label and its empty line, hence the three line feeds before "Saved
    // detail:". The model sees the same layout whatever is missing.
    EXPECT_EQ(h.build(Source::link, link),
        QStringLiteral("URL or link text:\nhttps://example.org/release\n\nSaved title:\n\n\nSaved detail:\nexample.org"));

    // #336699 is 51, 102, 153 out of 255, or 0.2, 0.4, 0.6: the steel blue of the table above.
    const ClipItemPtr hex = h.add(ClipKind::color, { plain(QStringLiteral("#336699")) }, QStringLiteral("hex"));
    EXPECT_EQ(h.build(Source::color, hex),
        QStringLiteral("Color:\nHEX: #336699\nHSL: 210deg, 50%, 40%\nOriginal clipboard value: #336699"));
    // The text is no colour, the saved title is.
    const ClipItemPtr titled = h.add(ClipKind::color, { plain(QStringLiteral("brand accent ")) }, QStringLiteral("#f80"));
    // The short form doubles each digit, #f80 to #FF8800, and the hue is 60 * 136 / 255 = 32. The
    // original value is still the clip's text, trimmed, and not the title the colour came from.
    EXPECT_EQ(h.build(Source::color, titled),
        QStringLiteral("Color:\nHEX: #FF8800\nHSL: 32deg, 100%, 50%\nOriginal clipboard value: brand accent"));
    const ClipItemPtr neither = h.add(ClipKind::color, { plain(QStringLiteral(" sea green\n")) }, QStringLiteral("green"));
    // Qt knows "green" as a colour name, yet a title like that is not taken as a colour. The
    // clip's own text then stands in the HEX line and the HSL is Unknown.
    EXPECT_EQ(h.build(Source::color, neither),
        QStringLiteral("Color:\nHEX: sea green\nHSL: Unknown\nOriginal clipboard value: sea green"));
}
