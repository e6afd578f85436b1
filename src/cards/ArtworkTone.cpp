/*
 * Reduces a picture to a small grid of pixels, measures how much of it is translucent and how
 * bright its seen pixels are, and turns that into a tone. tone() looks the picture up under
 * cacheKey() first and calls sample() only on a miss. The map behind tones() is shared by the
 * whole process and has no lock, so calls must stay on one thread.
 */
#include "cards/ArtworkTone.h"

#include "model/ClipItem.h"
#include "platform/Uuid.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace vorlen::ArtworkToneCache {

namespace {

constexpr int gridLimit = 24;
constexpr double toneShareThreshold = 0.08;
constexpr double lightLuminanceThreshold = 0.58;
// Alpha at or below this is translucent; at or above visibleAlpha a pixel is seen.
constexpr int translucentAlpha = 244;
constexpr int visibleAlpha = 17;

// Grows by one small entry per clip and picture size; a miss only costs a new sample.
QHash<QString, ArtworkTone>& tones()
{
    static QHash<QString, ArtworkTone> cache;
    return cache;
}

} // namespace

QString cacheKey(const QImage& image, const ClipItem& clip)
{
    const QSizeF size = image.deviceIndependentSize();
    const auto rounded = [](double value) { return QString::number(static_cast<qint64>(std::round(value))); };
    return uuidString(clip.id()) + QLatin1Char('-') + rounded(size.width()) + QLatin1Char('x') + rounded(size.height());
}

std::optional<ArtworkSample> sample(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // A side shorter than 24 keeps its length, so a 10 by 300 picture becomes a 10 by 24 grid.
    const int width = std::clamp(image.width(), 1, gridLimit);
    const int height = std::clamp(image.height(), 1, gridLimit);
    const QImage grid = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                            .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (grid.isNull())
        return std::nullopt;

    int translucent = 0;
    int visible = 0;
    double luminanceSum = 0;
    for (int y = 0; y < grid.height(); ++y) {
        const uchar* pixel = grid.constScanLine(y);
        for (int x = 0; x < grid.width(); ++x, pixel += 4) {
            const int alpha = pixel[3];
            if (alpha <= translucentAlpha)
                ++translucent;
            if (alpha < visibleAlpha)
                continue;
            ++visible;
            const double scale = alpha / 255.0;
            // The stored colours are multiplied by alpha, so this divides it out again: 64 at
            // alpha 128 gives about 127.5, or 0.5. The minimum catches rounding that would pass
            // 255, and the visibleAlpha test keeps the scale above zero.
            const auto component = [scale](uchar value) { return std::min(value / scale, 255.0) / 255.0; };
            luminanceSum += 0.2126 * component(pixel[0]) + 0.7152 * component(pixel[1]) + 0.0722 * component(pixel[2]);
        }
    }
    if (visible == 0)
        return std::nullopt;
    // The share counts against the whole grid, the luminance against the visible pixels.
    return ArtworkSample { double(translucent) / double(grid.width() * grid.height()), luminanceSum / visible };
}

ArtworkTone tone(const QImage& image, const ClipItem& clip)
{
    const QString key = cacheKey(image, clip);
    if (const auto found = tones().constFind(key); found != tones().constEnd())
        return *found;
    ArtworkTone result = ArtworkTone::unknown;
    if (const std::optional<ArtworkSample> taken = sample(image); taken && taken->translucentShare >= toneShareThreshold)
        result = taken->meanLuminance >= lightLuminanceThreshold ? ArtworkTone::light : ArtworkTone::dark;
    // `unknown` is stored too, so an opaque picture is not sampled again.
    tones().insert(key, result);
    return result;
}

} // namespace vorlen::ArtworkToneCache
