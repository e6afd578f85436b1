/*
 * Checks the on-disk cache of link preview pictures against real files in temporary folders. A
 * picture passed to store() is scaled down, sealed with the vault's key and written under a name
 * derived from the link; image() finds it again by the same name and opens it with the same key.
 * The tests follow that path through restarts, replacement, pruning, removal and failed writes.
 * They change file dates, file modes and a process-wide size limit, so the helpers here set up or
 * restore that state.
 */
#include "previews/LinkPreviewImageCache.h"

#include "model/PayloadVault.h"
#include "platform/Sha256.h"
#include "support/SampleDocuments.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vorlen;

namespace {

QUrl link(const char* text)
{
    return QUrl(QString::fromLatin1(text));
}

// A new QImage has undefined pixels, so it is filled before use. The tests mostly tell pictures
// apart by their size.
QImage picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The vault a cache seals with, its payload folder in a folder of its own.
std::shared_ptr<const PayloadVault> sealingVault(const QTemporaryDir& folder, char key = 'v')
{
    // The key is one character repeated 32 times. Two vaults made with the same character
    // therefore share a key, which the restart test relies on, while 'w' gives a vault that cannot
    // open what 'v' sealed.
    return PayloadVault::create(nullptr, { .payloadsDirectory = folder.filePath(QStringLiteral("Payloads")), .keyData = QByteArray(32, key) })
        .value();
}

// Returns the permission bits of the entry itself, not of a link's target. If lstat fails, the
// zeroed status gives 0, which matches none of the expected modes, so a missing file fails the
// check.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// Reads decode on a worker thread, as in the program, never on the GUI thread.
std::optional<QImage> imageOf(const LinkPreviewImageCache& cache, const QUrl& url)
{
    // A thread of its own: waiting on a pool's future may run the work right here.
    return std::async(std::launch::async, [&] { return cache.image(url); }).get();
}

// Backdates a file so that age can be tested without waiting. The ASSERT lines leave only this
// helper; the calling test is marked as failed but runs on.
void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    // setFileTime needs an open file. ReadWrite keeps the sealed bytes, where WriteOnly alone
    // would truncate them.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Files larger than `bytes` cannot be written while it lives, even by root.
class FileSizeLimit final {
public:
    // Lowers the limit for the whole process, so other threads that write files meanwhile are
    // bound by it too. Keep the object's scope as small as the write under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // A write past the limit raises SIGXFSZ, whose default action ends the process. With the
        // signal ignored, the write fails with an error that the cache can handle.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Only the soft limit is lowered. Lowering the hard limit as well would keep a process
        // without privileges from raising it again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the old handler returns, so no write can meet the low limit
        // with the default action in force.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_previous {};
    void (*m_handler)(int) = nullptr;
};

} // namespace

TEST(LinkPreviewCacheKey, OneFilePerLinkWithoutItsFragment)
{
    QTemporaryDir folder;
    // The folder is declared before the cache, so it is deleted only after the cache is gone. The
    // same order is kept in the tests below.
    const LinkPreviewImageCache cache(sealingVault(folder), folder.filePath(QStringLiteral("cache")));
    const QString name = QFileInfo(cache.filePath(link("https://example.com/a?b=1#top"))).fileName();
    // 64 hex digits stand for the 32 bytes of a 256-bit digest. A name of this form also holds no
    // slash or leading dot, whatever the link contains.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(name).hasMatch());
    EXPECT_EQ(cache.filePath(link("https://example.com/a?b=1#top")), cache.filePath(link("https://example.com/a?b=1#bottom")));
    EXPECT_EQ(cache.filePath(link("https://example.com/a?b=1#top")), cache.filePath(link("https://example.com/a?b=1")));
    EXPECT_NE(cache.filePath(link("https://example.com/a?b=1")), cache.filePath(link("https://example.com/a?b=2")));
    // Paths are case-sensitive, so /a and /A are two pages and need two files.
    EXPECT_NE(cache.filePath(link("https://example.com/a?b=1")), cache.filePath(link("https://example.com/A?b=1")));
    EXPECT_EQ(linkPreviewCacheKeyURL(link("https://example.com/a?b=1#top")), QStringLiteral("https://example.com/a?b=1"));
}

// Someone who can read the cache folder learns nothing of the links behind
// it: not from the folder, not from a file's name, not from its bytes.
TEST(LinkPreviewImageCache, KeepsItsFilesPrivateSealedAndNamedByAKeyedDigest)
{
    // The home must be replaced before defaultDirectory() is asked or a cache is built without a
    // folder, because both look up the user's cache folder.
    test::TempHome home;
    QTemporaryDir keys;
    const QUrl page = link("https://bank.example/reset?token=q8ZtK2pLmW");
    // What an earlier build left: a plain picture named by the bare hash.
    const QString legacy = QDir(*LinkPreviewImageCache::defaultDirectory()).filePath(sha256Hex(page.toEncoded()) + QStringLiteral(".png"));
    QDir().mkpath(QFileInfo(legacy).path());
    picture(10, 10, Qt::red).save(legacy, "PNG");

    const LinkPreviewImageCache cache(sealingVault(keys));
    // The earlier picture, the new file and both folder modes are examined after this one store,
    // so the table below describes the state a first use leaves.
    cache.store(picture(300, 200, Qt::darkGreen), page);
    const QString file = cache.filePath(page);
    const QByteArray stored = test::readFileBytes(file);
    struct Case {
        const char* what;
        bool holds;
    };
    // The conditions are worked out while the array is built, before the loop starts. A PNG file
    // begins with its signature and an IHDR chunk, so finding neither word shows that the bytes
    // were not stored as a plain picture.
    const Case cases[] {
        { "the folder is the user's alone", modeOf(*cache.directory()) == 0700 },
        { "so is the program's cache folder", modeOf(QFileInfo(*cache.directory()).absolutePath()) == 0700 },
        { "the file is the user's alone", modeOf(file) == 0600 },
        { "the file is no picture", !stored.contains("PNG") && !stored.contains("IHDR") },
        { "the name is no bare hash of the link", QFileInfo(file).fileName() != sha256Hex(page.toEncoded()) },
        { "an earlier build's plain picture is gone", !QFile::exists(legacy) },
        { "the picture reads back", imageOf(cache, page).has_value() },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds) << c.what;

    // Under another device key the files are names and bytes of nothing.
    QTemporaryDir otherKeys;
    const LinkPreviewImageCache other(sealingVault(otherKeys, 'w'));
    EXPECT_NE(other.filePath(page), file);
    // Both caches use the default folder. The copy puts the sealed bytes under the name the second
    // cache looks for, so the read has to fail on the key and not on a missing file.
    QFile::copy(file, other.filePath(page));
    EXPECT_FALSE(imageOf(other, page));
}

TEST(LinkPreviewImageCache, AFileGoesWithItsLinkAndAllGoTogether)
{
    QTemporaryDir folder;
    const LinkPreviewImageCache cache(sealingVault(folder), folder.filePath(QStringLiteral("cache")));
    const QUrl kept = link("https://a.example/");
    const QUrl gone = link("https://b.example/");
    cache.store(picture(10, 10, Qt::gray), kept);
    cache.store(picture(10, 10, Qt::gray), gone);
    cache.remove(gone);
    EXPECT_FALSE(QFile::exists(cache.filePath(gone)));
    EXPECT_TRUE(imageOf(cache, kept));
    cache.removeAll();
    // Hidden and system entries are counted too, so a leftover temporary file would show. Without
    // NoDotAndDotDot the folder would not count as empty, as "." and ".." would be listed.
    EXPECT_TRUE(QDir(*cache.directory()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(LinkPreviewImageCache, LivesInTheCacheFolderAndSurvivesARestart)
{
    test::TempHome home;
    QTemporaryDir keys;
    const QUrl page = link("https://example.com/article");
    {
        // The inner block ends this cache's life, so what the second one returns must come from
        // the disk.
        const LinkPreviewImageCache cache(sealingVault(keys));
        ASSERT_TRUE(cache.directory());
        EXPECT_TRUE(cache.directory()->startsWith(home.path()));
        EXPECT_TRUE(cache.directory()->endsWith(QStringLiteral("/Vorlen/LinkPreviewSnapshotsV8")));
        EXPECT_FALSE(imageOf(cache, page));
        cache.store(picture(1200, 600, Qt::darkGreen), page);
    }
    // The vault is made anew with the same folder and key character. File names and sealing depend
    // on the key, so with another key the stored picture would not be found.
    const LinkPreviewImageCache reopened(sealingVault(keys));
    // The stored 1200 by 600 picture comes back scaled by 0.35: 1200 becomes 420 and 600 becomes
    // 210.
    const auto image = imageOf(reopened, page);
    ASSERT_TRUE(image);
    // Stored no larger than a preview needs.
    EXPECT_EQ(image->size(), QSize(420, 210));
}

TEST(LinkPreviewImageCache, StoringAgainReplacesTheFileAndRenewsItsDate)
{
    QTemporaryDir folder;
    const LinkPreviewImageCache cache(sealingVault(folder), folder.filePath(QStringLiteral("cache")));
    const QUrl page = link("https://example.com/");
    cache.store(picture(200, 100, Qt::red), page);
    // Without the backdating both stores would fall within moments of each other, and the date
    // check could not tell a renewed date from the old one. Pruning goes by this date, so a
    // refreshed picture must count as new.
    setModified(cache.filePath(page), QDateTime::currentDateTime().addDays(-3));
    cache.store(picture(100, 200, Qt::blue), page);
    EXPECT_EQ(QDir(*cache.directory()).entryList(QDir::Files).size(), 1);
    // The second picture has width and height swapped, so its size proves which of the two was
    // read.
    EXPECT_EQ(imageOf(cache, page)->size(), QSize(100, 200));
    EXPECT_GT(QFileInfo(cache.filePath(page)).lastModified(), QDateTime::currentDateTime().addDays(-1));
}

TEST(LinkPreviewImageCache, PrunesTheOldestBeyondItsLimit)
{
    QTemporaryDir folder;
    // The third argument is the number of entries kept, here 3.
    const LinkPreviewImageCache cache(sealingVault(folder), folder.filePath(QStringLiteral("cache")), 3);
    const QDateTime now = QDateTime::currentDateTime();
    const QUrl links[] = { link("https://a.example/"), link("https://b.example/"), link("https://c.example/") };
    for (int i = 0; i < 3; ++i) {
        cache.store(picture(10, 10, Qt::gray), links[i]);
        // The dates lie 100, 90 and 80 seconds back, making the first link the oldest. They are
        // set after each store because storing dates the file to the present.
        setModified(cache.filePath(links[i]), now.addSecs(-100 + i * 10));
    }
    // Hidden entries are neither counted nor removed; other entries are both.
    QFile hidden(QDir(*cache.directory()).filePath(QStringLiteral(".keep")));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    // At ten years old this entry would be the first to go if hidden files took part in pruning.
    setModified(hidden.fileName(), now.addYears(-10));

    // The fourth visible entry exceeds the limit by one, so exactly one file goes: that of
    // a.example, dated 100 seconds back.
    cache.store(picture(10, 10, Qt::gray), link("https://d.example/"));
    EXPECT_FALSE(QFile::exists(cache.filePath(links[0]))) << "the oldest goes";
    EXPECT_TRUE(QFile::exists(cache.filePath(links[1])));
    EXPECT_TRUE(QFile::exists(hidden.fileName()));

    // An entry whose date cannot be read counts as the oldest of all.
    const QString dangling = QDir(*cache.directory()).filePath(QStringLiteral("dangling"));
    // The target is not created, so following the link to read a date fails.
    ASSERT_TRUE(QFile::link(QDir(*cache.directory()).filePath(QStringLiteral("nowhere")), dangling));
    // Now b, c, d, e and the dangling link make five entries, two too many. The link goes first as
    // undated, then b at 90 seconds, which leaves c, d and e.
    cache.store(picture(10, 10, Qt::gray), link("https://e.example/"));
    // QFile::exists() follows links and would report false even with the dangling link still
    // there, so the link itself is examined.
    EXPECT_FALSE(QFileInfo(dangling).isSymLink());
    EXPECT_FALSE(QFile::exists(cache.filePath(links[1])));
    EXPECT_TRUE(QFile::exists(cache.filePath(links[2])));
    // QDir::System makes broken links visible to the listing. Hidden is left out, so .keep is not
    // among the three.
    EXPECT_EQ(QDir(*cache.directory()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 3);
}

// After a failed write the cache must find nothing rather than go on showing the page's former
// picture.
TEST(LinkPreviewImageCache, AFailedWriteLeavesNoOldPicture)
{
    QTemporaryDir folder;
    const LinkPreviewImageCache cache(sealingVault(folder), folder.filePath(QStringLiteral("cache")));
    const QUrl page = link("https://example.com/news");
    cache.store(picture(50, 50, Qt::yellow), page);
    ASSERT_TRUE(QFile::exists(cache.filePath(page)));

    // An image that cannot be encoded is no refresh: the old file stays.
    cache.store(QImage(), page);
    EXPECT_TRUE(imageOf(cache, page));

    // The picture has to stay above 1,024 bytes once encoded. A flat colour might compress below
    // that and be written without trouble, so the pixels vary: (1, 0) gets red 239, green 0, blue
    // 1, and (2, 0) gets 222, 0, 2.
    QImage noisy(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, (x ^ y) % 256));
    {
        // The limit needs a name and a block of its own. An unnamed object would end at once, and
        // without the block the limit would still hold during the checks.
        const FileSizeLimit limit(1024);
        cache.store(noisy, page);
    }
    EXPECT_FALSE(QFile::exists(cache.filePath(page)));
    EXPECT_FALSE(imageOf(cache, page));
    EXPECT_EQ(QDir(*cache.directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0) << "no temporary file left";
}

TEST(LinkPreviewImageCache, WithoutAFolderItFindsAndKeepsNothing)
{
    QTemporaryDir folder;
    // An explicit nullopt means no folder. Leaving the argument out means the default folder, as
    // in the restart test.
    const LinkPreviewImageCache cache(sealingVault(folder), std::nullopt);
    cache.store(picture(10, 10, Qt::gray), link("https://example.com/"));
    EXPECT_FALSE(imageOf(cache, link("https://example.com/")));
    // Pruning has no result to check here; it only has to return without a folder to work on.
    cache.prune();
}
