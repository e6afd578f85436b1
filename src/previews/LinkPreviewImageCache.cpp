/*
 * Keeps sealed preview pictures on disk, one per link. A store scales and encodes the image as
 * PNG, seals it, writes it under the link's digest and then prunes; a read goes the other way,
 * unsealing before decoding. Both reach the same file because they build its path through
 * filePath(). With the cache disabled, reads find nothing and the other operations return without
 * touching the disk.
 */
#include "previews/LinkPreviewImageCache.h"

#include "model/ImageHelpers.h"
#include "model/PayloadVault.h"
#include "platform/AppPaths.h"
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

namespace {

// The folder and, when it is the program's own cache folder's, that one too.
void makePrivateFolder(const QString& path)
{
    // A folder that cannot be made leaves the cache finding nothing and writing nothing.
    QDir().mkpath(path);
    // Set on every start, because mkpath leaves the mode of an existing folder as it was.
    QFile::setPermissions(path, ownerOnlyFolder);
    const QString parent = QFileInfo(path).absolutePath();
    if (parent == AppPaths::cacheDirectory())
        QFile::setPermissions(parent, ownerOnlyFolder);
}

} // namespace

// The directory is kept only when there is a vault, so a set m_directory means m_vault can be
// used; the methods below test only the former. This needs m_vault to be declared before
// m_directory, since members are initialized in that order.
LinkPreviewImageCache::LinkPreviewImageCache(std::shared_ptr<const PayloadVault> vault, std::optional<QString> directory, int maxFiles)
    : m_vault(std::move(vault))
    , m_directory(m_vault ? std::move(directory) : std::nullopt)
    , m_maxFiles(maxFiles)
{
    if (!m_directory)
        return;
    makePrivateFolder(*m_directory);
    // Earlier builds kept plain pictures named by the link's bare hash.
    QDir folder(*m_directory);
    for (const QString& name : folder.entryList({ QStringLiteral("*.png") }, QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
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
    return QDir(*m_directory).filePath(m_vault->cacheNameDigest(linkPreviewCacheKeyURL(link)));
}

std::optional<QImage> LinkPreviewImageCache::image(const QUrl& link) const
{
    if (!m_directory)
        return std::nullopt;
    // A missing file, one the vault cannot open and one that does not decode are all plain misses.
    // Reading leaves the modification time alone, so a picture's age counts from its last store,
    // not its last use.
    QFile file(filePath(link));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Expected<QByteArray> png = m_vault->readPayload(file.readAll());
    if (!png)
        return std::nullopt;
    return decodeThumbnail(*png, imagePixelSize);
}

void LinkPreviewImageCache::store(const QImage& image, const QUrl& link) const
{
    if (!m_directory)
        return;
    const auto png = pngData(image, double(imagePixelSize));
    if (!png)
        return;
    const QString path = filePath(link);
    const QByteArray sealed = m_vault->seal(*png);
    QSaveFile file(path);
    // The order matters: permissions are narrowed before any byte is written, and only commit()
    // puts the new file in place of the old one. The first step that fails skips the rest.
    const bool written = file.open(QIODevice::WriteOnly) && file.setPermissions(ownerOnlyFile) && file.write(sealed) == sealed.size()
        && file.commit();
    if (!written) {
        file.cancelWriting();
        QFile::remove(path);
        return;
    }
    prune();
}

void LinkPreviewImageCache::remove(const QUrl& link) const
{
    if (m_directory)
        QFile::remove(filePath(link));
}

void LinkPreviewImageCache::removeAll() const
{
    if (!m_directory)
        return;
    QDir folder(*m_directory);
    // Hidden files go too, unlike in prune(); subfolders stay.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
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
    // Compares dates alone, as QFileInfo has no ordering of its own. Each date was read once
    // beforehand, so the order stays consistent while another thread writes.
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // With 515 entries and a cap of 512, the three oldest go.
    const qsizetype excess = entries.size() - m_maxFiles;
    for (qsizetype i = 0; i < excess; ++i) {
        const QFileInfo& entry = dated[size_t(i)].second;
        // isDir() follows symbolic links, so a link to a folder is removed as a file; removing it
        // recursively would empty the folder it points to.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

QString linkPreviewCacheKeyURL(const QUrl& link)
{
    // The query stays, so ?a=1 and ?a=2 get separate files. This text feeds the file name's
    // digest: changing its form would leave stored pictures unfound.
    return link.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

} // namespace vorlen
