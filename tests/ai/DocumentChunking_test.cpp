/*
 * Checks how long text is cut into pieces: chunkDocument cuts along paragraphs, up to 9000
 * user-perceived characters a chunk and ten chunks a document, and splitText cuts at a limit given
 * by the caller. The documents are generated by text and paragraphs, and most results are compared
 * as lists of character counts, so a case can state sizes instead of huge strings. The two
 * functions differ at the edges: chunks come back trimmed, while splitText keeps the input's
 * padding.
 */
#include "ai/DocumentChunking.h"
#include "model/TextDecoding.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorlen;

namespace {

// `count` user-perceived characters made of `unit`, with a space after every
// `wordLength` of them (none when 0).
QString text(qsizetype count, const QString& unit = QStringLiteral("a"), qsizetype wordLength = 0)
{
    // The spaces count towards `count` too: with a wordLength of 9 the items 9, 19, 29 and so on
    // are spaces, so text(20000, "a", 9) holds 18000 letters and 2000 spaces, and ends in a space.
    QString result;
    for (qsizetype i = 0; i < count; ++i)
        result += (wordLength > 0 && i % (wordLength + 1) == wordLength) ? QStringLiteral(" ") : unit;
    return result;
}

QString paragraphs(int count, qsizetype length, const QString& separator = QStringLiteral("\n\n"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(text(length, QString(QChar(u'a' + i % 26))));
    return list.join(separator);
}

QList<qsizetype> lengths(const QStringList& chunks)
{
    QList<qsizetype> result;
    for (const QString& chunk : chunks)
        result.append(characterCount(chunk));
    return result;
}

} // namespace

struct ChunkCase {
    const char* name;
    std::function<QString()> document;
    QList<qsizetype> expectedLengths;
};

class ChunkDocumentTest : public ::testing::TestWithParam<ChunkCase> { };

TEST_P(ChunkDocumentTest, CutsAlongParagraphsWithinTheLimits)
{
    const QStringList chunks = chunkDocument(GetParam().document());
    EXPECT_EQ(lengths(chunks), GetParam().expectedLengths);
    for (const QString& chunk : chunks)
        EXPECT_EQ(chunk, chunk.trimmed());
}

// Joining line feeds count towards the limit: 4499 + 2 + 4499 is exactly 9000 and fits, 4499 + 2 +
// 4500 is 9001 and does not. With a space at every tenth place the 9000th character is a space,
// which trimming takes off, hence 8999. Paragraphs of 4000 pair up as 4000 + 2 + 4000, since a
// third would make 12004. Text past the tenth chunk is dropped: 90000 of 100000 characters remain.
INSTANTIATE_TEST_SUITE_P(Documents, ChunkDocumentTest,
    ::testing::Values(
        ChunkCase { "blank", [] { return QStringLiteral(" \r\n\t \n\n "); }, {} },
        ChunkCase { "two_short_paragraphs_share_a_chunk", [] { return QStringLiteral("One.\n\n\n\nTwo."); }, { 10 } },
        ChunkCase { "exactly_the_limit_with_the_joining_line_feeds", [] { return paragraphs(2, 4499); }, { 9000 } },
        ChunkCase { "one_over_the_limit_starts_a_new_chunk",
            [] { return text(4499) + QStringLiteral("\n\n") + text(4500); }, { 4499, 4500 } },
        ChunkCase { "crlf_and_lone_cr_separate_paragraphs",
            [] { return text(5000) + QStringLiteral("\r\n\r\n") + text(5000) + QStringLiteral("\r\r") + text(5000); },
            { 5000, 5000, 5000 } },
        ChunkCase { "long_paragraph_splits_at_whitespace", [] { return text(20000, QStringLiteral("a"), 9); },
            { 8999, 8999, 1999 } },
        ChunkCase { "long_run_without_whitespace_is_cut_inside", [] { return text(20000); }, { 9000, 9000, 2000 } },
        ChunkCase { "combining_marks_count_as_one", [] { return text(20000, QStringLiteral("e\u0301")); },
            { 9000, 9000, 2000 } },
        ChunkCase { "ten_chunks_of_five_thousand_and_the_rest_left_out", [] { return paragraphs(30, 5000); },
            QList<qsizetype>(10, 5000) },
        ChunkCase { "paragraphs_of_four_thousand_pair_up", [] { return paragraphs(6, 4000); }, { 8002, 8002, 8002 } },
        ChunkCase { "ten_pieces_of_one_huge_paragraph", [] { return text(100000); }, QList<qsizetype>(10, 9000) }),
    test::caseName);

TEST(ChunkDocument, TheTenthChunkEndsTheWalkMidParagraph)
{
    // Nine short chunks, then a paragraph whose pieces would make eleven.
    const QString document = paragraphs(9, 5000) + QStringLiteral("\n\n") + text(20000, QStringLiteral("z"));
    const QStringList chunks = chunkDocument(document);
    ASSERT_EQ(chunks.size(), 10);
    EXPECT_EQ(chunks.last(), text(9000, QStringLiteral("z")));
}

TEST(SplitText, NeverCutsAUserPerceivedCharacter)
{
    // A family emoji is five code points joined into one character; a flag is two.
    for (const QString& unit : { QStringLiteral("👩‍👩‍👧"), QStringLiteral("🇩🇪"), QStringLiteral("a\u0308\u0301") }) {
        const QString input = text(20, unit);
        const QStringList pieces = splitText(7, input);
        EXPECT_EQ(lengths(pieces), (QList<qsizetype> { 7, 7, 6 })) << unit.toStdString();
        EXPECT_EQ(pieces.join(QString()), input);
        // size() counts UTF-16 units, 8 for the family, 4 for the flag and 3 for the letter with
        // its marks, so a cut inside a character would leave a remainder here.
        for (const QString& piece : pieces)
            EXPECT_EQ(piece.size() % unit.size(), 0) << unit.toStdString();
    }
}

TEST(SplitText, ShortTextAndNoLimitComeBackUnchanged)
{
    const QString input = QStringLiteral("  padded text  ");
    EXPECT_EQ(splitText(100, input), QStringList { input });
    EXPECT_EQ(splitText(0, input), QStringList { input });
}
