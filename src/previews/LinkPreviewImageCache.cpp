#include "previews/LinkPreviewImageCache.h"

#include "model/ImageHelpers.h"
#include "platform/AppPaths.h"
#include "platform/Sha256.h"
#include "previews/ThumbnailDecoding.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <vector>

namespace vorlen {

LinkPreviewImageCache::LinkPreviewImageCache(std::optional<QString> directory, int maxFiles)
    : m_directory(std::move(directory))
    , m_maxFiles(maxFiles)
{
    // A folder that cannot be made leaves the cache finding nothing and writing nothing.
    if (m_directory)
        QDir().mkpath(*m_directory);
}

std::optional<QString> LinkPreviewImageCache::defaultDirectory()
{
    const QString cache = AppPaths::cacheDirectory();
    if (cache.isEmpty())
        return std::nullopt;
    return QDir(cache).filePath(QStringLiteral("LinkPreviewSnapshotsV8"));
}

QString LinkPreviewImageCache::filePath(const QUrl& link) const
{
    if (!m_directory)
        return {};
    return QDir(*m_directory).filePath(linkPreviewCacheFileName(link) + QStringLiteral(".png"));
}

std::optional<QImage> LinkPreviewImageCache::image(const QUrl& link) const
{
    if (!m_directory)
        return std::nullopt;
    QFile file(filePath(link));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decodeThumbnail(file.readAll(), imagePixelSize);
}

void LinkPreviewImageCache::store(const QImage& image, const QUrl& link) const
{
    if (!m_directory)
        return;
    const auto png = pngData(image, double(imagePixelSize));
    if (!png)
        return;
    const QString path = filePath(link);
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(*png) == png->size() && file.commit();
    if (!written) {
        file.cancelWriting();
        QFile::remove(path);
        return;
    }
    prune();
}

void LinkPreviewImageCache::prune() const
{
    if (!m_directory)
        return;
    const QDir folder(*m_directory);
    if (!folder.exists())
        return;
    // Hidden entries are neither counted nor removed.
    QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    if (entries.size() <= m_maxFiles)
        return;
    // An entry without a readable date is the oldest of all.
    const auto age = [](const QFileInfo& entry) {
        const QDateTime modified = entry.lastModified();
        return modified.isValid() ? modified.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    std::vector<std::pair<qint64, QFileInfo>> dated;
    dated.reserve(entries.size());
    for (const QFileInfo& entry : entries)
        dated.emplace_back(age(entry), entry);
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const qsizetype excess = entries.size() - m_maxFiles;
    for (qsizetype i = 0; i < excess; ++i) {
        const QFileInfo& entry = dated[size_t(i)].second;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

QString linkPreviewCacheKeyURL(const QUrl& link)
{
    return link.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

QString linkPreviewCacheFileName(const QUrl& link)
{
    return sha256Hex(linkPreviewCacheKeyURL(link).toUtf8());
}

} // namespace vorlen
