#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace vorlen {

// The last preview image found for each link, one PNG file per link in a folder
// of the user's cache, so that a link copied again or shown after a restart gets
// its picture without the network. Bounded by a prune, oldest file first: a
// file's modification time is its only age. Holds no state after creation, so
// any thread may use it, several at once; none of it runs on the GUI thread.
class LinkPreviewImageCache final {
public:
    static constexpr int defaultMaxFiles = 512;
    static constexpr int imagePixelSize = 420;

    // `directory` none disables the cache.
    explicit LinkPreviewImageCache(std::optional<QString> directory = defaultDirectory(), int maxFiles = defaultMaxFiles);

    // <XDG cache>/Vorlen/LinkPreviewSnapshotsV8; none when there is no cache folder.
    static std::optional<QString> defaultDirectory();

    const std::optional<QString>& directory() const { return m_directory; }
    int maxFiles() const { return m_maxFiles; }

    std::optional<QImage> image(const QUrl& link) const;
    // Replaces the link's file atomically; when the write fails the old file
    // goes too, so a stale picture never outlives a failed refresh.
    void store(const QImage& image, const QUrl& link) const;
    void prune() const;

    QString filePath(const QUrl& link) const;

private:
    std::optional<QString> m_directory;
    int m_maxFiles;
};

// The link's text without its fragment.
QString linkPreviewCacheKeyURL(const QUrl& link);
// 64 lower-case hexadecimal digits of the key's SHA-256.
QString linkPreviewCacheFileName(const QUrl& link);

} // namespace vorlen
