#include "previews/LinkPreviewImageCache.h"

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

using namespace vorlen;

namespace {

QUrl link(const char* text)
{
    return QUrl(QString::fromLatin1(text));
}

QImage picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Reads decode on a worker thread, as in the program, never on the GUI thread.
std::optional<QImage> imageOf(const LinkPreviewImageCache& cache, const QUrl& url)
{
    // A thread of its own: waiting on a pool's future may run the work right here.
    return std::async(std::launch::async, [&] { return cache.image(url); }).get();
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Files larger than `bytes` cannot be written while it lives, even by root.
class FileSizeLimit final {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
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
    const QString name = linkPreviewCacheFileName(link("https://example.com/a?b=1#top"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(name).hasMatch());
    EXPECT_EQ(name, linkPreviewCacheFileName(link("https://example.com/a?b=1#bottom")));
    EXPECT_EQ(name, linkPreviewCacheFileName(link("https://example.com/a?b=1")));
    EXPECT_NE(name, linkPreviewCacheFileName(link("https://example.com/a?b=2")));
    EXPECT_NE(name, linkPreviewCacheFileName(link("https://example.com/A?b=1")));
    EXPECT_EQ(linkPreviewCacheKeyURL(link("https://example.com/a?b=1#top")), QStringLiteral("https://example.com/a?b=1"));
}

TEST(LinkPreviewImageCache, LivesInTheCacheFolderAndSurvivesARestart)
{
    test::TempHome home;
    const QUrl page = link("https://example.com/article");
    {
        const LinkPreviewImageCache cache;
        ASSERT_TRUE(cache.directory());
        EXPECT_TRUE(cache.directory()->startsWith(home.path()));
        EXPECT_TRUE(cache.directory()->endsWith(QStringLiteral("/Vorlen/LinkPreviewSnapshotsV8")));
        EXPECT_FALSE(imageOf(cache, page));
        cache.store(picture(1200, 600, Qt::darkGreen), page);
    }
    const LinkPreviewImageCache reopened;
    const auto image = imageOf(reopened, page);
    ASSERT_TRUE(image);
    // Stored no larger than a preview needs.
    EXPECT_EQ(image->size(), QSize(420, 210));
    EXPECT_EQ(QFileInfo(reopened.filePath(page)).fileName(), linkPreviewCacheFileName(page) + QStringLiteral(".png"));
}

TEST(LinkPreviewImageCache, StoringAgainReplacesTheFileAndRenewsItsDate)
{
    QTemporaryDir folder;
    const LinkPreviewImageCache cache(folder.path());
    const QUrl page = link("https://example.com/");
    cache.store(picture(200, 100, Qt::red), page);
    setModified(cache.filePath(page), QDateTime::currentDateTime().addDays(-3));
    cache.store(picture(100, 200, Qt::blue), page);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(imageOf(cache, page)->size(), QSize(100, 200));
    EXPECT_GT(QFileInfo(cache.filePath(page)).lastModified(), QDateTime::currentDateTime().addDays(-1));
}

TEST(LinkPreviewImageCache, PrunesTheOldestBeyondItsLimit)
{
    QTemporaryDir folder;
    const LinkPreviewImageCache cache(folder.path(), 3);
    const QDateTime now = QDateTime::currentDateTime();
    const QUrl links[] = { link("https://a.example/"), link("https://b.example/"), link("https://c.example/") };
    for (int i = 0; i < 3; ++i) {
        cache.store(picture(10, 10, Qt::gray), links[i]);
        setModified(cache.filePath(links[i]), now.addSecs(-100 + i * 10));
    }
    // Hidden entries are neither counted nor removed; other entries are both.
    QFile hidden(QDir(folder.path()).filePath(QStringLiteral(".keep")));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    setModified(hidden.fileName(), now.addYears(-10));

    cache.store(picture(10, 10, Qt::gray), link("https://d.example/"));
    EXPECT_FALSE(QFile::exists(cache.filePath(links[0]))) << "the oldest goes";
    EXPECT_TRUE(QFile::exists(cache.filePath(links[1])));
    EXPECT_TRUE(QFile::exists(hidden.fileName()));

    // An entry whose date cannot be read counts as the oldest of all.
    const QString dangling = QDir(folder.path()).filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(QDir(folder.path()).filePath(QStringLiteral("nowhere")), dangling));
    cache.store(picture(10, 10, Qt::gray), link("https://e.example/"));
    EXPECT_FALSE(QFileInfo(dangling).isSymLink());
    EXPECT_FALSE(QFile::exists(cache.filePath(links[1])));
    EXPECT_TRUE(QFile::exists(cache.filePath(links[2])));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 3);
}

TEST(LinkPreviewImageCache, AFailedWriteLeavesNoOldPicture)
{
    QTemporaryDir folder;
    const LinkPreviewImageCache cache(folder.path());
    const QUrl page = link("https://example.com/news");
    cache.store(picture(50, 50, Qt::yellow), page);
    ASSERT_TRUE(QFile::exists(cache.filePath(page)));

    // An image that cannot be encoded is no refresh: the old file stays.
    cache.store(QImage(), page);
    EXPECT_TRUE(imageOf(cache, page));

    QImage noisy(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, (x ^ y) % 256));
    {
        const FileSizeLimit limit(1024);
        cache.store(noisy, page);
    }
    EXPECT_FALSE(QFile::exists(cache.filePath(page)));
    EXPECT_FALSE(imageOf(cache, page));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0) << "no temporary file left";
}

TEST(LinkPreviewImageCache, WithoutAFolderItFindsAndKeepsNothing)
{
    const LinkPreviewImageCache cache(std::nullopt);
    cache.store(picture(10, 10, Qt::gray), link("https://example.com/"));
    EXPECT_FALSE(imageOf(cache, link("https://example.com/")));
    cache.prune();
}
