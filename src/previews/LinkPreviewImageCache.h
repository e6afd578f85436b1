#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace vorlen {

class PayloadVault;

// The last preview image found for each link, one file per link in a folder
// of the user's cache, so that a link copied again or shown after a restart gets
// its picture without the network. Bounded by a prune, oldest file first: a
// file's modification time is its only age. Holds no state after creation, so
// any thread may use it, several at once; none of it runs on the GUI thread.
//
// A link is what the user copied, and its picture shows what it leads to:
// each file is the PNG sealed like a payload under the vault's device-only
// key, named by a keyed digest of the link (PayloadVault::cacheNameDigest),
// in a folder only the user may open, files only the user may read.
class LinkPreviewImageCache final {
public:
    static constexpr int defaultMaxFiles = 512;
    static constexpr int imagePixelSize = 420;

    // `directory` none, or no vault to seal with, disables the cache.
    explicit LinkPreviewImageCache(std::shared_ptr<const PayloadVault> vault,
        std::optional<QString> directory = defaultDirectory(), int maxFiles = defaultMaxFiles);

    // <XDG cache>/Vorlen/LinkPreviewSnapshotsV8; none when there is no cache folder.
    static std::optional<QString> defaultDirectory();

    const std::optional<QString>& directory() const { return m_directory; }
    int maxFiles() const { return m_maxFiles; }

    std::optional<QImage> image(const QUrl& link) const;
    // Replaces the link's file atomically; when the write fails the old file
    // goes too, so a stale picture never outlives a failed refresh.
    void store(const QImage& image, const QUrl& link) const;
    // The link's file goes (its clip was deleted).
    void remove(const QUrl& link) const;
    // Every file goes (the history was cleared).
    void removeAll() const;
    void prune() const;

    // Empty when the cache is disabled.
    QString filePath(const QUrl& link) const;

private:
    std::shared_ptr<const PayloadVault> m_vault;
    std::optional<QString> m_directory;
    int m_maxFiles;
};

// The link's text without its fragment: links that differ only there share a file.
QString linkPreviewCacheKeyURL(const QUrl& link);

} // namespace vorlen
