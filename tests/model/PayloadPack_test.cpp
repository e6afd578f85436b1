/*
 * Checks that PayloadVault treats a payload alike whether it is small and kept in the SQLite pack
 * beside the payload folder, or larger and kept as a file inside it. PackedVault gives each test
 * its own folder and a vault with a fixed key, and tests then store, rewrite, remove and reopen
 * through that vault. Some write files or a whole pack by hand to stand for what earlier builds
 * left behind. Those that read or replace the pack on disk first reset the vault, so that it has
 * let go of the database.
 */
#include "model/PayloadPack.h"
#include "model/PayloadVault.h"
#include "support/SampleDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

using namespace vorlen;

namespace {

// Sealing adds a marker, a nonce and a tag, so sealed size is plaintext size plus this constant.
// Even an empty payload takes this much.
constexpr qsizetype sealOverhead = PayloadVault::markerLength + PayloadVault::nonceLength + PayloadVault::tagLength;
// The largest plaintext whose sealed bytes are still packed.
constexpr qsizetype largestPacked = PayloadPack::maximumSealedBytes - sealOverhead;

// The order of the members matters: folder is built from dir, and open() reads folder. Destruction
// runs backwards, so the vault closes before the directory is deleted.
struct PackedVault {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Payloads"));
    std::shared_ptr<PayloadVault> vault = open();

    // Passes no keychain and the same 32-byte key each time, so a later vault can read what an
    // earlier one sealed. Tests reset vault before calling this again, because an assignment alone
    // would open the new vault while the old one still lives.
    std::shared_ptr<PayloadVault> open()
    {
        PayloadVault::Options options;
        options.payloadsDirectory = folder;
        options.keyData = QByteArray(32, '\x3c');
        return PayloadVault::create(nullptr, options).value();
    }
    // Looks in the folder itself, so it answers false for a payload held in the pack.
    bool isFile(const QString& name) const { return QFileInfo::exists(folder + QLatin1Char('/') + name); }
    // How often a name is listed: a name never lives in two places.
    int listed(const QString& name) const
    {
        // Counts instead of stopping at the first match, so a name left in both places gives 2 and
        // fails the test.
        int count = 0;
        for (const PayloadVault::StoredFile& file : vault->storedFiles())
            count += file.fileName == name ? 1 : 0;
        return count;
    }
    // Reads the write-ahead log too: SQLite can keep recent pages there until a checkpoint, and a
    // search of the main file alone could miss them.
    QByteArray packBytes() const
    {
        return test::readFileBytes(vault->packPath()) + test::readFileBytes(vault->packPath() + QStringLiteral("-wal"));
    }
};

// Repeats a run of 23 byte values starting at the seed: 'a' gives a to w, then a again. Different
// seeds give different data, so a mix-up between payloads is noticed.
QByteArray patterned(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 23);
    return bytes;
}

struct SizeCase {
    // Becomes part of the test's name, so it must be unique and hold letters, digits or
    // underscores.
    const char* label;
    qsizetype size;
    bool packed;
};

class PayloadPackSizes : public ::testing::TestWithParam<SizeCase> { };

} // namespace

TEST_P(PayloadPackSizes, WrittenReadListedCheckedRemovedAndRestoredInOnePlace)
{
    const SizeCase c = GetParam();
    PackedVault f;
    const QByteArray data = patterned(c.size, 'a');
    const ClipPayloadRef ref = f.vault->storePayload(data, QStringLiteral("txt")).value();
    // Size alone decides the place; the calls that follow must answer the same for either.
    EXPECT_EQ(f.isFile(ref.fileName), !c.packed);
    EXPECT_TRUE(f.vault->exists(ref.fileName));
    EXPECT_EQ(f.vault->payloadData(ref).value(), data);
    EXPECT_EQ(f.listed(ref.fileName), 1);
    for (const PayloadVault::StoredFile& file : f.vault->storedFiles()) {
        // The listed size is the sealed one: the 61-byte text is listed as 61 plus the overhead.
        // The vault holds a single payload here, so the loop needs no name check.
        EXPECT_EQ(file.size, c.size + sealOverhead);
        EXPECT_LE(qAbs(file.modified.secsTo(QDateTime::currentDateTimeUtc())), 60);
    }
    EXPECT_EQ(f.vault->fileState(ref, false), PayloadVault::FileState::intact);
    EXPECT_EQ(f.vault->fileState(ref, true), PayloadVault::FileState::intact);
    // A reference that promises another length is damaged wherever it is kept.
    EXPECT_EQ(f.vault->fileState({ ref.fileName, ref.byteCount + 1 }, false), PayloadVault::FileState::damaged);

    // Taken before the removal, since these bytes are what restoreSealed gets back below.
    const QByteArray sealed = f.vault->sealedBytes(ref.fileName).value();
    ASSERT_TRUE(f.vault->remove(ref.fileName));
    EXPECT_FALSE(f.vault->exists(ref.fileName));
    EXPECT_EQ(f.vault->fileState(ref, true), PayloadVault::FileState::missing);
    EXPECT_EQ(f.listed(ref.fileName), 0);

    ASSERT_TRUE(f.vault->restoreSealed(ref.fileName, sealed));
    // Restoring picks the place by size again. The bytes must come back identical, which shows
    // that they are not sealed a second time with a new nonce.
    EXPECT_EQ(f.isFile(ref.fileName), !c.packed);
    EXPECT_EQ(f.vault->sealedBytes(ref.fileName).value(), sealed);
    // Another vault over the same folder (the next launch) reads it too.
    f.vault.reset();
    f.vault = f.open();
    EXPECT_EQ(f.vault->payloadData(ref).value(), data);
}

// LargestPacked seals to exactly maximumSealedBytes and OneByteMore to one byte above it, so an
// off-by-one in the limit fails one of the two. OneBlock expects 4096 bytes of plaintext to be
// over the limit already.
INSTANTIATE_TEST_SUITE_P(AroundTheThreshold, PayloadPackSizes,
    ::testing::Values(SizeCase { "Empty", 0, true }, SizeCase { "ShortText", 61, true },
        SizeCase { "LargestPacked", largestPacked, true }, SizeCase { "OneByteMore", largestPacked + 1, false },
        SizeCase { "OneBlock", 4096, false }, SizeCase { "Large", 300000, false }),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.label); });

TEST(PayloadPack, ANameRewrittenAcrossTheThresholdLivesInOnePlace)
{
    PackedVault f;
    const QString name = QStringLiteral("Rewritten.bin");
    const QByteArray small = patterned(100, 's');
    const QByteArray large = patterned(largestPacked + 1, 'L');

    // A file an earlier build left moves into the pack when it is written small.
    {
        // Written straight into the folder, past the vault's own write path. The end of this block
        // closes the file, so its bytes are on disk before the vault reads it.
        QFile file(f.folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.vault->seal(large));
    }
    EXPECT_EQ(f.vault->payloadData({ name, large.size() }).value(), large);
    // The order gives three moves: from file to pack, from pack to file, and back into the pack.
    // After each one the copy in the former place must be gone.
    for (const QByteArray& data : { small, large, small }) {
        ASSERT_TRUE(f.vault->writePayload(data, name, data.size()));
        EXPECT_EQ(f.isFile(name), data.size() > largestPacked);
        EXPECT_EQ(f.listed(name), 1);
        EXPECT_EQ(f.vault->payloadData({ name, data.size() }).value(), data);
    }
    ASSERT_TRUE(f.vault->remove(name));
    EXPECT_EQ(f.listed(name), 0);
}

TEST(PayloadPack, TwoThreadsReadWhileOneWrites)
{
    PackedVault f;
    QList<ClipPayloadRef> fixed;
    for (int i = 0; i < 20; ++i)
        fixed.append(f.vault->storePayload(patterned(50 + i * 37, char('a' + i)), QStringLiteral("txt")).value());
    std::atomic<bool> writing { true };
    std::atomic<int> wrong { 0 };
    // Runs for as long as the writer works, and for at least three rounds even if the writer
    // finishes first. Mismatches are added to an atomic counter that the main thread checks at the
    // end.
    const auto read = [&] {
        int rounds = 0;
        while (writing.load() || rounds < 3) {
            for (int i = 0; i < fixed.size(); ++i) {
                // A failed read is not equal to the expected bytes either, so it counts as wrong
                // too.
                if (f.vault->payloadData(fixed[i]) != patterned(50 + i * 37, char('a' + i)))
                    ++wrong;
            }
            ++rounds;
        }
    };
    QFuture<void> first = QtConcurrent::run(read);
    QFuture<void> second = QtConcurrent::run(read);
    QList<std::pair<ClipPayloadRef, QByteArray>> written;
    for (int i = 0; i < 60; ++i) {
        // Both sides of the threshold, and removals between.
        const QByteArray data = patterned(i % 3 == 0 ? largestPacked + 10 : 30 + i, char('A' + i % 20));
        written.append({ f.vault->storePayload(data, QStringLiteral("bin")).value(), data });
        // Removes the oldest payload still kept, 15 times over the 60 rounds, which leaves 45 to
        // check at the end.
        if (i % 4 == 0)
            ASSERT_TRUE(f.vault->remove(written.takeFirst().first.fileName));
    }
    // Must come before the waits, because the readers loop until they see it.
    writing = false;
    first.waitForFinished();
    second.waitForFinished();
    EXPECT_EQ(wrong.load(), 0);
    for (const auto& [ref, data] : written)
        EXPECT_EQ(f.vault->payloadData(ref).value(), data);
}

TEST(PayloadPack, HoldsNoPlaintextAndForgetsAndGivesBackWhatIsRemoved)
{
    PackedVault f;
    const QByteArray phrase("the marmalade ledger of quentin ostrowski");
    const ClipPayloadRef secret = f.vault->storePayload(phrase, QStringLiteral("txt")).value();
    // The sealed bytes without their marker. The pack can hold a payload without it, so a search
    // for the full sealed bytes could miss.
    const QByteArray box = f.vault->sealedBytes(secret.fileName).value().mid(PayloadVault::markerLength);
    QList<ClipPayloadRef> filler;
    // Adds 400 payloads of 3000 bytes, so that removing them frees enough space for shrinking to
    // show.
    for (int i = 0; i < 400; ++i)
        filler.append(f.vault->storePayload(patterned(3000, char(i)), QStringLiteral("bin")).value());
    EXPECT_FALSE(f.packBytes().contains(phrase));
    // Proves that the search can find the sealed bytes while they are stored; without this, their
    // absence after the removal would mean little.
    EXPECT_TRUE(f.packBytes().contains(box));

    ASSERT_TRUE(f.vault->remove(secret.fileName));
    for (const ClipPayloadRef& ref : filler)
        ASSERT_TRUE(f.vault->remove(ref.fileName));
    // Counts plaintext alone, 1,200,000 bytes, so the closed pack must be smaller than 600,000.
    const qint64 full = 400 * 3000;
    // Closing folds the log into the file: what is left on disk is the pack alone.
    f.vault.reset();
    EXPECT_FALSE(QFileInfo::exists(f.folder + QStringLiteral(".pack-wal")));
    const QByteArray left = test::readFileBytes(f.folder + QStringLiteral(".pack"));
    EXPECT_FALSE(left.contains(box)) << "a removed payload's bytes are zeroed, not left in free pages";
    EXPECT_LT(left.size(), full / 2) << "the file shrinks once much of it is free";
}

TEST(PayloadPack, AnUnreadablePackCostsNoPayloadAndNoFileIsReadThroughALink)
{
    PackedVault f;
    // 9000 bytes is over the limit, so this payload is a file and must not depend on the pack.
    const ClipPayloadRef large = f.vault->storePayload(patterned(9000, 'x'), QStringLiteral("bin")).value();
    f.vault.reset();
    {
        // Replaces the pack while no vault has it open. The repeated byte gives no valid SQLite
        // header, so it cannot be opened as a database.
        QFile pack(f.folder + QStringLiteral(".pack"));
        ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
        pack.write(QByteArray(8192, '\x5e'));
    }
    f.vault = f.open();
    EXPECT_EQ(f.vault->payloadData(large).value(), patterned(9000, 'x'));
    const QByteArray small("still kept");
    const ClipPayloadRef ref = f.vault->storePayload(small, QStringLiteral("txt")).value();
    EXPECT_TRUE(f.isFile(ref.fileName)) << "written as a file when the pack cannot take it";
    EXPECT_EQ(f.vault->payloadData(ref).value(), small);
    EXPECT_EQ(f.vault->fileState(ref, true), PayloadVault::FileState::intact);

    // Sealed copies leave this machine: never the bytes of whatever a link points at.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sealed by this same vault, so the refusal below comes from the link and not from content
        // the vault could not read.
        file.write(f.vault->seal("elsewhere"));
    }
    ASSERT_TRUE(QFile::link(target, f.folder + QStringLiteral("/Linked.txt")));
    EXPECT_FALSE(f.vault->sealedBytes(QStringLiteral("Linked.txt")).has_value());
}

TEST(PayloadPack, SmallFilesOfAnEarlierBuildMoveInSlicesKeepingTheirTimes)
{
    PackedVault f;
    const QDateTime lastWeek = QDateTime::currentDateTimeUtc().addDays(-7);
    // Plants a sealed file with a chosen modification time. The flush comes first, because
    // buffered bytes written out later would set the time to now again.
    const auto earlierFile = [&](const QString& name, const QByteArray& plain, const QDateTime& written) {
        QFile file(f.folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.vault->seal(plain));
        file.flush();
        EXPECT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    };
    const QStringList small { QStringLiteral("A.txt"), QStringLiteral("B.txt"), QStringLiteral("C.txt") };
    for (const QString& name : small)
        earlierFile(name, name.toUtf8(), lastWeek);
    const QByteArray large = patterned(largestPacked + 1, 'g');
    earlierFile(QStringLiteral("Large.bin"), large, lastWeek);
    earlierFile(QStringLiteral("A.txt.resolved-url"), "file:///elsewhere", lastWeek);
    earlierFile(QStringLiteral("Young.txt"), "young", QDateTime::currentDateTimeUtc());
    // Ten minutes ago: the files from last week are old enough to move, while Young.txt is newer
    // and stays.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-600);

    // The first argument caps one call. Three files qualify, so the calls move 2, then 1, then 0.
    EXPECT_EQ(f.vault->packEarlierFiles(2, cutoff), 2);
    EXPECT_EQ(f.vault->packEarlierFiles(2, cutoff), 1);
    EXPECT_EQ(f.vault->packEarlierFiles(2, cutoff), 0);
    for (const QString& name : small) {
        EXPECT_FALSE(f.isFile(name)) << name.toStdString();
        EXPECT_EQ(f.listed(name), 1);
        // Opens the sealed bytes directly, because payloadData for A.txt would answer with its
        // companion file instead.
        EXPECT_EQ(f.vault->readPayload(f.vault->sealedBytes(name).value()).value(), name.toUtf8());
    }
    for (const PayloadVault::StoredFile& file : f.vault->storedFiles()) {
        if (small.contains(file.fileName))
            EXPECT_LE(qAbs(file.modified.msecsTo(lastWeek)), 1000) << "the orphan sweep still sees when it was written";
    }
    for (const QString& stays : { QStringLiteral("Large.bin"), QStringLiteral("A.txt.resolved-url"), QStringLiteral("Young.txt") })
        EXPECT_TRUE(f.isFile(stays)) << stays.toStdString();
    // The 5 is the length of the packed text "A.txt", yet the longer companion text is returned.
    EXPECT_EQ(f.vault->payloadData({ QStringLiteral("A.txt"), 5 }).value(), "file:///elsewhere") << "the companion still wins";
}

// A pack of the first layout (names as text, each payload whole) takes the
// compact one when it is opened: every payload reads and lists as before,
// under its name, size and time, and the file holds less.
TEST(PayloadPack, AFirstLayoutPackIsConvertedOnOpeningAndReadsAsBefore)
{
    PackedVault f;
    QList<std::pair<ClipPayloadRef, QByteArray>> stored;
    for (int i = 0; i < 60; ++i) {
        const QByteArray text = QStringLiteral("copied text number %1, long enough to look like a real note").arg(i).toUtf8();
        stored.append({ f.vault->storePayload(text, QStringLiteral("clip")).value(), text });
    }
    // Kept from before the rebuild, to compare names and sizes after the conversion.
    const QList<PayloadVault::StoredFile> listed = f.vault->storedFiles();
    // A name that is no UUID, and a box without this build's marker, as older builds wrote them.
    const QByteArray foreignBox("\x01older box under another key", 29);
    QList<std::pair<QString, QByteArray>> rows;
    for (const auto& [ref, text] : std::as_const(stored))
        rows.append({ ref.fileName, f.vault->sealedBytes(ref.fileName).value() });
    rows.append({ QStringLiteral("Earlier Name.txt"), foreignBox });
    f.vault.reset();
    const QString pack = f.folder + QStringLiteral(".pack");
    // The log and shared-memory files go too, so SQLite cannot apply an old log to the new
    // database of the same name.
    for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
        QFile::remove(pack + suffix);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(qPrintable(pack), &db), SQLITE_OK);
    // auto_vacuum has to be set before the first table exists to take effect. The user_version of
    // 1 goes with the old table layout.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA auto_vacuum = INCREMENTAL; CREATE TABLE payloads (name TEXT NOT NULL UNIQUE, "
                               "modified INTEGER NOT NULL, sealed BLOB NOT NULL); PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO payloads VALUES (?1, ?2, ?3)", -1, &insert, nullptr), SQLITE_OK);
    // Three days back in milliseconds, 259,200,000, so a conversion that stamped rows with the
    // current time would be caught.
    const qint64 written = QDateTime::currentMSecsSinceEpoch() - 3 * 86'400'000;
    for (const auto& [name, sealed] : std::as_const(rows)) {
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_text(insert, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, written);
        sqlite3_bind_blob(insert, 3, sealed.constData(), int(sealed.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // A stepped statement must be reset before the next row can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    // Measured after closing, when the inserted rows are in the file.
    const qint64 firstLayoutBytes = QFileInfo(pack).size();

    // Opening is what converts the pack; the test makes no separate call for it.
    f.vault = f.open();
    for (const auto& [ref, text] : std::as_const(stored))
        EXPECT_EQ(f.vault->payloadData(ref).value(), text);
    EXPECT_EQ(f.vault->sealedBytes(QStringLiteral("Earlier Name.txt")).value(), foreignBox);
    QHash<QString, qint64> sizes;
    for (const PayloadVault::StoredFile& file : f.vault->storedFiles()) {
        sizes.insert(file.fileName, file.size);
        EXPECT_EQ(file.modified.toMSecsSinceEpoch(), written);
    }
    // One more than before, for the foreign row added by hand.
    EXPECT_EQ(sizes.size(), listed.size() + 1);
    for (const PayloadVault::StoredFile& file : listed)
        EXPECT_EQ(sizes.value(file.fileName), file.size) << file.fileName.toStdString();
    EXPECT_EQ(sizes.value(QStringLiteral("Earlier Name.txt")), foreignBox.size());
    // Removal must find a converted payload by its original name.
    ASSERT_TRUE(f.vault->remove(stored.first().first.fileName));
    EXPECT_FALSE(f.vault->payloadData(stored.first().first).has_value());
    f.vault.reset();
    // Each UUID name as its bytes, each payload of this build without its marker.
    ASSERT_EQ(sqlite3_open(qPrintable(pack), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    // A UUID is 16 bytes and ".clip" adds 5, which gives the length of 21. The foreign row does
    // not match, and the subquery makes the count 0 if the old table is still there. One payload
    // was removed, so 59 are expected.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM packed WHERE typeof(name) = 'blob' AND length(name) = 21 AND bare = 1 "
                                     "AND (SELECT count(*) FROM sqlite_schema WHERE name = 'payloads') = 0", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(count, 0), stored.size() - 1);
    sqlite3_finalize(count);
    sqlite3_close(db);
    EXPECT_LE(QFileInfo(pack).size(), firstLayoutBytes);
}
