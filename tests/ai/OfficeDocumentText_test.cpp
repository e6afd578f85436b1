#include "ai/OfficeDocumentText.h"
#include "ai/ZipArchive.h"
#include "support/NamedCase.h"
#include "support/SampleDocuments.h"
#include "support/ZipArchiveWriter.h"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

QByteArray committedDocument(const char* name)
{
    return readFileBytes(QStringLiteral(VORLEN_SOURCE_DIR "/tests/ai/fixtures/documents/") + QLatin1String(name));
}

} // namespace

TEST(OfficeDocumentText, CommittedDocumentsGiveTheirRunsInArchiveOrder)
{
    // The body comes first in this archive, then header and footer; runs of
    // one paragraph (a bold word among them) are joined by spaces.
    EXPECT_EQ(extractDocxText(committedDocument("notes.docx")),
        QStringLiteral("The budget review moves to Monday. Tom & Jerry own the migration plan. "
                       "Use <config> with \"safe\" defaults, it's quick.\n\n"
                       "Quarterly planning notes\n\nInternal draft, page footer"));
    // The notes page is listed before the slides; layouts and masters hold
    // placeholder text that is never used.
    EXPECT_EQ(extractPptxText(committedDocument("slides.pptx")),
        QStringLiteral("Mention the beta testers.\n\nRelease plan for spring\n\nRisks & owners"));
    const QByteArray spreadsheet = committedDocument("budget.xlsx");
    ASSERT_FALSE(spreadsheet.isEmpty());
    EXPECT_EQ(extractDocxText(spreadsheet), std::nullopt);
    EXPECT_EQ(extractPptxText(spreadsheet), std::nullopt);
}

struct RunCase {
    const char* name;
    QString xml;
    QString expected;
};

class XmlRunTextTest : public ::testing::TestWithParam<RunCase> { };

TEST_P(XmlRunTextTest, CollectsRunsAsWritten)
{
    EXPECT_EQ(extractXMLRunText(GetParam().xml), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, XmlRunTextTest,
    ::testing::Values(
        RunCase { "preserved_space_becomes_the_joining_space",
            QStringLiteral("<w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> world</w:t></w:r>"),
            QStringLiteral("Hello world") },
        RunCase { "ampersand_entity_decoded_last_and_once", QStringLiteral("<a:t>&amp;lt; &lt;b&gt; &quot;x&quot; &apos;y&apos;</a:t>"),
            QStringLiteral("&lt; <b> \"x\" 'y'") },
        RunCase { "numeric_references_stay", QStringLiteral("<w:t>caf&#233;</w:t>"), QStringLiteral("caf&#233;") },
        RunCase { "look_alike_elements_open_no_run",
            QStringLiteral("<w:tab/><w:tbl><w:t>cell</w:t></w:tbl><a:tint val=\"5\"/><a:tbl>x</a:tbl>"),
            QStringLiteral("cell") },
        RunCase { "self_closed_runs_hold_nothing",
            QStringLiteral("<w:t/><w:t xml:space=\"preserve\"/><w:p><w:t>after</w:t></w:p>"), QStringLiteral("after") },
        RunCase { "either_closing_tag_ends_a_run", QStringLiteral("<w:t>one</a:t><a:t>two</a:t>"), QStringLiteral("one two") },
        RunCase { "line_breaks_inside_runs_and_long_white_space",
            QStringLiteral("<w:t>a\nb</w:t><w:t>c   \t d</w:t>"), QStringLiteral("a\nb c d") },
        RunCase { "only_white_space", QStringLiteral("<w:t>  </w:t><a:t>\n</a:t>"), QString() },
        RunCase { "unclosed_run_ends_the_search", QStringLiteral("<w:t>kept</w:t><w:t>lost"), QStringLiteral("kept") },
        RunCase { "tag_cut_at_the_end", QStringLiteral("<w:t>kept</w:t><w:t"), QStringLiteral("kept") }),
    test::caseName);

TEST(OfficeDocumentText, PicksThePartsOfEachKindInArchiveOrder)
{
    const auto run = [](const char* text) { return QByteArray("<w:t>") + text + "</w:t>"; };
    const QByteArray docx = zipArchive({ { deflated("word/footer1.xml", run("footer")),
        deflated("word/_rels/document.xml.rels", run("rels")), deflated("word/document.xml", run("body")),
        deflated("word/styles.xml", run("styles")), deflated("word/document2.xml", run("second")),
        stored("word/footnotes.xml", run("note")), deflated("word/header1.xml", QByteArray("\xff\xfe", 2)) } });
    EXPECT_EQ(extractDocxText(docx), QStringLiteral("footer\n\nbody\n\nnote"));

    const auto slide = [](const char* text) { return QByteArray("<a:t>") + text + "</a:t>"; };
    const QByteArray pptx = zipArchive({ { deflated("ppt/slides/slide10.xml", slide("ten")),
        deflated("ppt/slideLayouts/slideLayout1.xml", slide("layout")), deflated("ppt/slides/slide2.xml", slide("two")),
        deflated("ppt/slideMasters/slideMaster1.xml", slide("master")),
        deflated("ppt/notesSlides/notesSlide2.xml", slide("notes")) } });
    EXPECT_EQ(extractPptxText(pptx), QStringLiteral("ten\n\ntwo\n\nnotes"));

    EXPECT_EQ(extractDocxText(zipArchive({ { deflated("word/document.xml", "<w:t> </w:t>") } })),
        std::nullopt);
    EXPECT_EQ(extractDocxText("not an archive"), std::nullopt);
}

TEST(OfficeDocumentText, StopsBeforeTheDocumentPassesItsInflatedLimit)
{
    // Three honest parts of 30 MiB each: the third would pass 64 MiB in all.
    const auto part = [](const char* text) {
        QByteArray xml = QByteArray("<w:t>") + text + "</w:t>";
        xml.append(QByteArray(30 * 1024 * 1024 - xml.size(), ' '));
        return xml;
    };
    const QByteArray docx = zipArchive({ { deflated("word/header1.xml", part("one")),
        deflated("word/header2.xml", part("two")), deflated("word/header3.xml", part("three")) } });
    EXPECT_EQ(extractDocxText(docx), QStringLiteral("one\n\ntwo"));
}

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

struct CostlyEntry {
    const char* name;
    QByteArray data;
    quint32 declaredSize;

    friend void PrintTo(const CostlyEntry& entry, std::ostream* out) { *out << entry.name; }
};

// DEFLATE data that costs work and gives nothing usable.
const CostlyEntry costlyEntries[] = {
    // A megabyte of output, then a block type that does not exist.
    { "damaged_after_a_megabyte", rawDeflateUnfinished(QByteArray(mebibyte - 64, 'x')) + "\xff\xff", quint32(mebibyte) },
    // Two megabytes of empty stored blocks: much taken in, nothing given out.
    { "two_megabytes_of_empty_blocks", QByteArray("\x00\x00\x00\xff\xff", 5).repeated(400'000) + "\xff", 1024 },
    // Fails on its first byte, with a megabyte of buffer set aside for it.
    { "fails_at_once", QByteArray(64 * 1024, '\xff'), quint32(mebibyte) },
};

} // namespace

class CostlyEntryTest : public ::testing::TestWithParam<CostlyEntry> { };

// 65,535 directory entries naming one local entry: decoded each time, it
// would cost up to 64 GiB of work. Every entry tried is charged, so the
// document stops at its budget (a quarter of the usual one here, to keep the
// test quick), give or take one slice of decoding.
TEST_P(CostlyEntryTest, EveryTriedEntryIsChargedAndTheDocumentStopsAtItsBudget)
{
    const CostlyEntry& entry = GetParam();
    const QByteArray archive = sharedEntryArchive(65'535, "word/document.xml", entry.data, entry.declaredSize);
    const qint64 budget = maximumZipDocumentBytes / 4;
    DocumentWork work(budget);
    EXPECT_EQ(extractDocxText(archive, &work), std::nullopt);
    EXPECT_LE(work.chargedBytes(), budget + inflateSliceBytes);
    EXPECT_GE(work.chargedBytes(), budget - qint64(entry.declaredSize));
    EXPECT_LE(work.decodedBytes(), work.chargedBytes());
    EXPECT_LE(work.scannedCharacters(), 3 * work.decodedBytes());
}

INSTANTIATE_TEST_SUITE_P(Archives, CostlyEntryTest, ::testing::ValuesIn(costlyEntries), test::caseName);

TEST(OfficeDocumentText, TheRunScanLooksAtEachCharacterOnceHoweverTheMarkupBreaks)
{
    const std::pair<const char*, QString> cases[] = {
        { "opening tags that never close", QStringLiteral("<w:t ").repeated(200'000) },
        { "opening tags closed once at the very end", QStringLiteral("<a:t x").repeated(200'000) + u'>' },
        { "a run that never ends", QStringLiteral("<w:t>") + QStringLiteral("</w:x").repeated(200'000) },
        { "self-closed runs", QStringLiteral("<w:t a=\"b\"/>").repeated(100'000) },
        { "many short runs", QStringLiteral("<w:t>a</w:t>").repeated(100'000) },
        { "angle brackets only", QString(1'000'000, u'<') },
    };
    for (const auto& [label, xml] : cases) {
        DocumentWork work;
        (void)extractXMLRunText(xml, &work);
        // At most three looks per character, where a scan that went back would take millions.
        EXPECT_LE(work.scannedCharacters(), 3 * xml.size()) << label;
    }

    // The same inside a document: the scan stays within what was decoded.
    const QByteArray unclosed = QByteArray("<w:t ").repeated(400'000);
    DocumentWork work(maximumZipDocumentBytes);
    EXPECT_EQ(extractDocxText(zipArchive({ { deflated("word/document.xml", unclosed) } }), &work),
        std::nullopt);
    EXPECT_EQ(work.decodedBytes(), unclosed.size());
    EXPECT_LE(work.scannedCharacters(), 3 * unclosed.size());
}

TEST(OfficeDocumentText, CancellationStopsWithinASliceOfDecodingOrScanning)
{
    // One large part: decoding stops in the middle of it.
    const QByteArray large = QByteArray("<w:t>x</w:t>").repeated(8 * mebibyte / 12);
    const QByteArray docx = zipArchive({ { deflated("word/document.xml", large), deflated("word/footer1.xml", large) } });
    const qint64 cancelAt = 2 * mebibyte;
    DocumentWork decoding(maximumZipDocumentBytes, [&decoding, cancelAt] { return decoding.decodedBytes() >= cancelAt; });
    (void)extractDocxText(docx, &decoding);
    EXPECT_GE(decoding.decodedBytes(), cancelAt);
    EXPECT_LE(decoding.decodedBytes(), cancelAt + inflateSliceBytes);
    EXPECT_EQ(decoding.scannedCharacters(), 0);

    // One long part of many runs: the scan stops between two of them.
    const QString xml = QString::fromLatin1(large);
    const qint64 scanUntil = 100'000;
    DocumentWork scanning(DocumentWork::unlimited, [&scanning, scanUntil] { return scanning.scannedCharacters() >= scanUntil; });
    const QString text = extractXMLRunText(xml, &scanning);
    EXPECT_GE(scanning.scannedCharacters(), scanUntil);
    // Four looks per run of this text: it stops within one run of the point of cancelling.
    EXPECT_LE(scanning.scannedCharacters(), scanUntil + 4);
    EXPECT_LE(text.size(), 2 * (scanUntil / 4 + 1));
    EXPECT_GT(text.size(), 0);
}
