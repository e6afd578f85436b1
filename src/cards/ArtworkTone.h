#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace vorlen {

class ClipItem;

// Whether a picture with see-through parts is mostly dark or light, so the
// footer laid over it can pick a scrim that stays readable. Opaque pictures
// are `unknown`: the card decides by the colour scheme instead.
enum class ArtworkTone { dark, light, unknown };

// One sample of a picture: the share of translucent pixels and the mean
// luminance of the visible ones, both 0 to 1.
struct ArtworkSample {
    double translucentShare = 0;
    double meanLuminance = 0;
};

// Tones remembered per clip and picture size for the whole process, so a card
// that redraws never samples again. GUI thread only.
namespace ArtworkToneCache {

ArtworkTone tone(const QImage& image, const ClipItem& clip);
// The clip id (upper case), "-", the picture's width, "x", its height, in
// device-independent pixels rounded half away from zero.
QString cacheKey(const QImage& image, const ClipItem& clip);
// The picture scaled onto a grid of at most 24 by 24 pixels; nothing for a
// null picture or one without any visible pixel.
std::optional<ArtworkSample> sample(const QImage& image);

} // namespace ArtworkToneCache

} // namespace vorlen
