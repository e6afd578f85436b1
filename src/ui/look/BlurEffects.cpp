#include "ui/look/BlurEffects.h"

#include <QCache>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace vorlen::BlurEffects {

namespace {

// Three box passes of these widths approximate a Gaussian of `sigma`.
std::array<int, 3> boxRadii(double sigma)
{
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4));
    std::array<int, 3> radii {};
    for (int i = 0; i < 3; ++i)
        radii[i] = std::max(0, ((i < m ? lower : upper) - 1) / 2);
    return radii;
}

// The rounded mean of a box pass, `(sum + window / 2) / window`, looked up by
// `sum + window / 2`: a pass divides four sums at every pixel, and a look-up
// costs a fraction of a division while giving the very same values.
std::vector<quint8> boxMeans(int window)
{
    std::vector<quint8> means(size_t(255 * window + window / 2 + 1));
    for (size_t n = 0; n < means.size(); ++n)
        means[n] = quint8(n / size_t(window));
    return means;
}

// A pixel's four channels as two pairs of 32-bit lanes (channels 0 and 2,
// and 1 and 3), so that one addition moves two sums. A lane never goes below
// zero in the running sums, so borrows between lanes cancel out.
quint64 evenChannels(quint32 p) { return quint64(p & 0xffu) | (quint64(p & 0xff0000u) << 16); }
quint64 oddChannels(quint32 p) { return quint64((p >> 8) & 0xffu) | (quint64(p & 0xff000000u) << 8); }

// One box pass along rows (or columns) of premultiplied pixels; outside the
// line the edge pixel repeats.
void boxLine(const quint32* in, quint32* out, int count, int stride, int radius, const quint8* means)
{
    if (radius <= 0 || count == 0) {
        for (int i = 0; i < count; ++i)
            out[i * stride] = in[i * stride];
        return;
    }
    const int window = 2 * radius + 1;
    const auto at = [&](int i) { return in[std::clamp(i, 0, count - 1) * stride]; };
    // The sums start at half a window, so that each is its look-up index.
    const quint64 half = quint64(window / 2) | (quint64(window / 2) << 32);
    quint64 even = half;
    quint64 odd = half;
    for (int i = -radius; i <= radius; ++i) {
        even += evenChannels(at(i));
        odd += oddChannels(at(i));
    }
    const auto step = [&](int i, quint32 leaving, quint32 entering) {
        out[i * stride] = quint32(means[quint32(even)]) | quint32(means[quint32(odd)]) << 8
            | quint32(means[even >> 32]) << 16 | quint32(means[odd >> 32]) << 24;
        even += evenChannels(entering) - evenChannels(leaving);
        odd += oddChannels(entering) - oddChannels(leaving);
    };
    // The edge pixel repeats only within a window of the ends.
    const int inner = std::max(0, count - radius - 1);
    int i = 0;
    for (; i < std::min(radius, inner); ++i)
        step(i, at(i - radius), in[(i + radius + 1) * stride]);
    for (; i < inner; ++i)
        step(i, in[(i - radius) * stride], in[(i + radius + 1) * stride]);
    for (; i < count; ++i)
        step(i, at(i - radius), at(i + radius + 1));
}

QCache<QString, QImage>& cache()
{
    static QCache<QString, QImage> images(24 * 1024 * 1024);
    return images;
}

QHash<QString, int>& blurReaches()
{
    static QHash<QString, int> reach;
    return reach;
}

// A blurred copy of a shape that `draw` paints into an image of `pixels`,
// kept under `key`; `reach` receives how far the blur grew it on each side.
const QImage* cachedBlur(const QString& key, QSize pixels, double sigma, const std::function<void(QPainter&)>& draw,
    int* reach)
{
    const QString fullKey = key + QStringLiteral("|%1x%2|%3").arg(pixels.width()).arg(pixels.height()).arg(sigma, 0, 'f', 3);
    if (const QImage* cached = cache().object(fullKey)) {
        *reach = blurReaches().value(fullKey);
        return cached;
    }
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        draw(painter);
    }
    auto* image = new QImage(blurred(shape, sigma, true, reach));
    blurReaches().insert(fullKey, *reach);
    cache().insert(fullKey, image, int(std::max<qsizetype>(1, image->sizeInBytes())));
    return cache().object(fullKey);
}

QString colorKey(const QColor& color) { return QString::number(color.rgba64(), 16); }

// The blurs of shapes, as against those of pictures, start their keys with this.
constexpr QLatin1String shapeKeyPrefix("round|");

} // namespace

QImage blurred(const QImage& source, double sigma, bool grows, int* reach)
{
    const int extra = grows ? int(std::ceil(3 * sigma)) : 0;
    if (reach)
        *reach = extra;
    QImage image(source.size() + QSize(2 * extra, 2 * extra), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(extra, extra), source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    if (sigma <= 0.01 || image.isNull())
        return image;
    const int width = image.width();
    const int height = image.height();
    std::vector<quint32> scratch(size_t(width) * height);
    // 32-bit rows are packed: a row is `width` pixels long.
    auto* pixels = reinterpret_cast<quint32*>(image.bits());
    for (int radius : boxRadii(sigma)) {
        const std::vector<quint8> means = boxMeans(2 * radius + 1);
        for (int y = 0; y < height; ++y)
            boxLine(pixels + size_t(y) * width, scratch.data() + size_t(y) * width, width, 1, radius, means.data());
        for (int x = 0; x < width; ++x)
            boxLine(scratch.data() + x, pixels + x, height, width, radius, means.data());
    }
    return image;
}

double deviceScale(const QPainter& painter)
{
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    return scale > 0 ? scale : 1.0;
}

void releasePictureBlurs(qsizetype keptShapeBytes)
{
    QCache<QString, QImage>& images = cache();
    const QList<QString> keys = images.keys();
    for (const QString& key : keys)
        if (!key.startsWith(shapeKeyPrefix))
            images.remove(key);
    // The cache drops its least recently used entries down to a lower limit.
    const qsizetype limit = images.maxCost();
    images.setMaxCost(keptShapeBytes);
    images.setMaxCost(limit);
    QHash<QString, int>& reaches = blurReaches();
    for (auto it = reaches.begin(); it != reaches.end();)
        it = images.contains(it.key()) ? std::next(it) : reaches.erase(it);
    reaches.squeeze();
}

void drawRoundedShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& color, double radius,
    QPointF offset)
{
    if (color.alpha() == 0 || rect.isEmpty())
        return;
    const double scale = deviceScale(painter);
    const QSize pixels(int(std::ceil(rect.width() * scale)), int(std::ceil(rect.height() * scale)));
    // The shadow radius spreads about twice the blur's standard deviation.
    const double sigma = radius * scale / 2;
    int reach = 0;
    const QString key = shapeKeyPrefix + QStringLiteral("%1|%2").arg(cornerRadius * scale, 0, 'f', 2).arg(colorKey(color));
    const QImage* image = cachedBlur(key, pixels, sigma, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(QPointF(), QSizeF(pixels)), cornerRadius * scale, cornerRadius * scale);
    }, &reach);
    if (!image)
        return;
    const double grow = reach / scale;
    painter.drawImage(rect.translated(offset).adjusted(-grow, -grow, grow, grow), *image);
}

void drawImageShadow(QPainter& painter, const QRectF& target, const QImage& image, const QColor& color, double radius,
    QPointF offset)
{
    if (image.isNull() || color.alpha() == 0 || target.isEmpty())
        return;
    const double scale = deviceScale(painter);
    const QSize pixels(int(std::ceil(target.width() * scale)), int(std::ceil(target.height() * scale)));
    const double sigma = radius * scale / 2;
    int reach = 0;
    const QString key = QStringLiteral("image|%1|%2").arg(image.cacheKey()).arg(colorKey(color));
    const QImage* shadow = cachedBlur(key, pixels, sigma, [&](QPainter& p) {
        p.drawImage(QRectF(QPointF(), QSizeF(pixels)), image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRect(QPoint(), pixels), color);
    }, &reach);
    if (!shadow)
        return;
    const double grow = reach / scale;
    painter.drawImage(target.translated(offset).adjusted(-grow, -grow, grow, grow), *shadow);
}

QImage opaqueBlur(const QImage& image, QSizeF size, double radius, double pixelScale)
{
    if (image.isNull() || size.isEmpty())
        return {};
    const QSize pixels(std::max(1, int(std::ceil(size.width() * pixelScale))), std::max(1, int(std::ceil(size.height() * pixelScale))));
    const QString key = QStringLiteral("opaque|%1|%2x%3|%4").arg(image.cacheKey()).arg(pixels.width()).arg(pixels.height())
                            .arg(radius * pixelScale, 0, 'f', 3);
    if (const QImage* cached = cache().object(key))
        return *cached;
    QImage filled(pixels, QImage::Format_ARGB32_Premultiplied);
    filled.fill(Qt::transparent);
    {
        QPainter p(&filled);
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2), fitted), image);
    }
    QImage result = blurred(filled, radius * pixelScale, false);
    result.setDevicePixelRatio(pixelScale);
    cache().insert(key, new QImage(result), int(std::max<qsizetype>(1, result.sizeInBytes())));
    return result;
}

int cachedCount() { return cache().count(); }

} // namespace vorlen::BlurEffects
