#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace vorlen {

// What a music-link search found: the title of the track, album, playlist or
// video, the artist line, and the artwork (at most 420 pixels on its longer side).
struct LinkPreviewMusicMetadata {
    QString title;
    QString subtitle;
    std::optional<QImage> image;
};

} // namespace vorlen
