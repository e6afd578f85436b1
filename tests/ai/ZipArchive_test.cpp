/*
 * Runs the ZIP reader over archives that the test support code builds in memory, both well formed
 * and damaged. Most checks go through one table: a case builds its archive, readZipEntries lists
 * it, readZipEntryData is asked for the data of each listed entry, and the result is compared as
 * "path=data" strings. Listing and reading are separate steps, so an entry can be listed and still
 * give no data. The remaining tests cut an archive at each possible length, move an entry's bounds
 * by hand, and probe the little-endian field readers at their edges.
 */
#include "ai/ZipArchive.h"
#include "support/NamedCase.h"
#include "support/ZipArchiveWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The data of every entry the reader lists, or "-" where it gives nothing.
QStringList entryData(const QByteArray& archive)
{
    QStringList out;
    // Empty data and refused data stay apart: a stored entry of no bytes gives "empty=", a refused
    // one "bz=-". No case may use "-" as real content, since it would look like a refusal.
    for (const ZipEntry& entry : readZipEntries(archive)) {
        const std::optional<QByteArray> data = readZipEntryData(entry, archive);
        out.append(entry.path + u'=' + (data ? QString::fromLatin1(*data) : QStringLiteral("-")));
    }
    return out;
}

} // namespace

struct ZipCase {
    const char* name;
    // A function, so that the bytes are made inside the running test and not while the case table
    // is being set up.
    std::function<QByteArray()> archive;
    QStringList expected;
};

class ZipReaderTest : public ::testing::TestWithParam<ZipCase> { };

TEST_P(ZipReaderTest, ReadsRefusesOrBoundsEachArchive)
{
    // Comparing the whole list also checks the order of the entries and that nothing extra is
    // listed.
    EXPECT_EQ(entryData(GetParam().archive()), GetParam().expected);
}

// The comment length is a 16-bit field, so 65,535 bytes is the longest comment and the 22-byte end
// record starts at most 65,557 bytes from the end. One more byte after the archive pushes the
// record out of that range, and nothing is listed.
INSTANTIATE_TEST_SUITE_P(Archives, ZipReaderTest,
    ::testing::Values(
        ZipCase { "stored_and_deflated",
            [] { return zipArchive({ { stored("a.txt", "plain"), deflated("b.xml", "squeezed squeezed squeezed"), stored("empty", "") } }); },
            { "a.txt=plain", "b.xml=squeezed squeezed squeezed", "empty=" } },
        ZipCase { "longest_comment_is_found",
            [] { return zipArchive({ { stored("a", "x") }, QByteArray(65'535, 'c') }); }, { "a=x" } },
        ZipCase { "record_beyond_the_search_limit",
            [] { return zipArchive({ { stored("a", "x") }, QByteArray(65'535, 'c') }) + "!"; }, {} },
        ZipCase { "signature_in_the_comment_nearest_the_end_wins",
            [] {
                // The comment holds a copy of the record that counts one entry of two.
                const QList<ZipTestEntry> entries { stored("a", "1"), stored("b", "2") };
                // Without a comment the end record is exactly the last 22 bytes. Bytes 8 and 10
                // are the low bytes of its two entry counts, which must agree, so both go from 2
                // to 1.
                QByteArray record = zipArchive({ entries }).right(22);
                record[10] = 1;
                record[8] = 1;
                // The copy still points at the real directory, because the same entries come
                // before it. A search from the end meets the copy first and so lists only "a".
                return zipArchive({ entries, record });
            },
            { "a=1" } },
        ZipCase { "count_larger_than_the_headers",
            [] { return zipArchive({ { stored("a", "1"), stored("b", "2") }, {}, quint16(9) }); }, { "a=1", "b=2" } },
        ZipCase { "name_that_is_not_utf8_ends_the_list",
            [] { return zipArchive({ { stored("a", "1"), stored("b\xff", "2"), stored("c", "3") } }); }, { "a=1" } },
        ZipCase { "local_extra_field_of_its_own_length",
            [] {
                // The two headers may carry extra fields of different lengths, and the data starts
                // after the local one: 30 + 1 + 7 = 38. Using the directory's length of 3 would
                // start at 34, inside the extra field.
                ZipTestEntry entry = deflated("a", "text");
                entry.localExtraLength = 7;
                entry.centralExtraLength = 3;
                return zipArchive({ { entry } });
            },
            { "a=text" } },
        ZipCase { "data_declared_past_the_end",
            [] {
                // The bad size costs only this entry its data: it is still listed, and the entry
                // before it still reads.
                ZipTestEntry over = stored("over", "12345");
                over.declaredCompressedSize = 1'000'000;
                return zipArchive({ { stored("fine", "ok"), over } });
            },
            { "fine=ok", "over=-" } },
        ZipCase { "declared_size_smaller_than_the_content_cuts_it",
            [] {
                // Output is capped at the declared size, so ten characters declared as four come
                // back as "0123" and not as a refusal.
                ZipTestEntry entry = deflated("a", "0123456789");
                entry.declaredUncompressedSize = 4;
                return zipArchive({ { entry } });
            },
            { "a=0123" } },
        ZipCase { "other_methods_give_nothing",
            [] { return zipArchive({ { ZipTestEntry { "bz", "data", 12 }, ZipTestEntry { "aes", "data", 99 } } }); },
            { "bz=-", "aes=-" } },
        ZipCase { "deflate_declaring_nothing",
            [] {
                // Unlike a stored entry of no bytes, a DEFLATE entry that declares no output is
                // refused.
                ZipTestEntry entry = deflated("a", "text");
                entry.declaredUncompressedSize = 0;
                return zipArchive({ { entry } });
            },
            { "a=-" } },
        ZipCase { "damaged_deflate_stream",
            [] {
                // Written as stored, so the writer leaves these bytes alone. The first one already
                // names a block type DEFLATE does not have, so there is no output to keep.
                ZipTestEntry entry { "a", QByteArray("\xff\xff\xff\xff", 4), 0 };
                QByteArray archive = zipArchive({ { entry } });
                archive[8] = 8; // the method, now DEFLATE over bytes that are none
                // The method is written twice, at byte 8 of the local header and byte 10 of the
                // directory header, and both must say DEFLATE. The local header is at 0 because
                // this is the only entry.
                const qsizetype central = archive.indexOf(QByteArray("PK\x01\x02", 4));
                archive[central + 10] = 8;
                return archive;
            },
            { "a=-" } },
        ZipCase { "stream_that_stops_keeps_what_it_decoded",
            [] {
                ZipTestEntry entry = deflated("a", "decoded so far");
                entry.data = rawDeflateUnfinished("decoded so far");
                return zipArchive({ { entry } });
            },
            { "a=decoded so far" } },
        ZipCase { "stream_damaged_after_its_first_blocks_keeps_them",
            [] {
                // The invalid block header comes after usable output here, so the text survives,
                // where damage in the first byte leaves "-".
                ZipTestEntry entry = deflated("a", "before the damage");
                entry.data = rawDeflateUnfinished("before the damage") + "\xff\xff";
                return zipArchive({ { entry } });
            },
            { "a=before the damage" } },
        ZipCase { "entries_declaring_four_gibibytes",
            [] { return declaredBomb(3, "word/document.xml", 0xFFFFFFFF); },
            { "word/document.xml=-", "word/document.xml=-", "word/document.xml=-" } },
        ZipCase { "too_short", [] { return QByteArray("PK\x05\x06", 4); }, {} }),
    test::caseName);

TEST(ZipReader, TruncatedArchivesNeverReadPastTheirEnd)
{
    // One entry of each method, so that the cuts fall in both kinds of data.
    const QByteArray whole = zipArchive({ { deflated("a.xml", QByteArray(2000, 'a')), stored("b.txt", "bee") } });
    for (qsizetype length = 0; length < whole.size(); ++length) {
        // A copy of its own, so the sanitizer sees any read past the cut.
        const QByteArray cut(whole.constData(), length);
        for (const ZipEntry& entry : readZipEntries(cut))
            (void)readZipEntryData(entry, cut);
    }
    // Cut inside the directory: the comment-less record is gone, so nothing is listed.
    EXPECT_TRUE(readZipEntries(whole.left(whole.size() - 1)).isEmpty());
    // The uncut archive reads in full, so the empty list above comes from the missing byte alone.
    EXPECT_EQ(entryData(whole), (QStringList { QStringLiteral("a.xml=") + QString(2000, u'a'), QStringLiteral("b.txt=bee") }));
}

TEST(ZipReader, StoredDataMayEndExactlyAtTheEndOfTheArchive)
{
    const QByteArray archive = zipArchive({ { stored("exact", "12345") } });
    const QList<ZipEntry> entries = readZipEntries(archive);
    ASSERT_EQ(entries.size(), 1);
    ZipEntry entry = entries.first();
    // The local header is 30 bytes and the name "exact" is 5; this entry has no extra field.
    const qint64 dataOffset = 30 + 5;
    // Stretches the entry over the directory and the end record, up to the last byte of the
    // archive. That is the largest size that fits; one byte more is refused.
    entry.compressedSize = archive.size() - dataOffset;
    EXPECT_EQ(readZipEntryData(entry, archive), archive.mid(dataOffset));
    entry.compressedSize += 1;
    EXPECT_EQ(readZipEntryData(entry, archive), std::nullopt);
    entry.localHeaderOffset = -1;
    EXPECT_EQ(readZipEntryData(entry, archive), std::nullopt);
}

TEST(ZipReader, LittleEndianFieldsAreReadOnlyWithinTheBytes)
{
    const QByteArray bytes("\x01\x02\x03\x04", 4);
    EXPECT_EQ(readUInt16LE(bytes, 2), quint16(0x0403));
    EXPECT_EQ(readUInt32LE(bytes, 0), quint32(0x04030201));
    // Offset 3 leaves one byte where two are needed, and offset 1 below leaves three where four
    // are needed.
    EXPECT_EQ(readUInt16LE(bytes, 3), std::nullopt);
    EXPECT_EQ(readUInt32LE(bytes, 1), std::nullopt);
    EXPECT_EQ(readUInt32LE(bytes, -1), std::nullopt);
    // Adding the field's four bytes to this offset would overflow qint64, so the bounds check must
    // hold without forming that sum.
    EXPECT_EQ(readUInt32LE(bytes, std::numeric_limits<qint64>::max() - 1), std::nullopt);
}
