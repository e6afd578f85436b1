/*
 * Small generated pictures check how artwork is sorted into light, dark or unknown from its
 * see-through and visible pixels, and how the answer is remembered. The cache is shared and keyed
 * by clip id and size in points, so the threshold cases make a new clip for each picture; with one
 * clip, equal sizes would return the first tone again.
 */
#include "cards/ArtworkTone.h"

#include "CardTestSupport.h"
#include "platform/Uuid.h"

namespace vorlen {
namespace {

using test::makeClip;

// A 10 by 10 picture: `special` pixels of one colour and alpha, the rest of another.
QImage picture(int special, QRgb specialPixel, QRgb restPixel, QSize size = QSize(10, 10))
{
    // This format keeps colour and alpha apart, so a faint white pixel still holds 255 in its
    // colour channels.
    QImage image(size, QImage::Format_ARGB32);
    for (int index = 0; index < size.width() * size.height(); ++index)
        image.setPixel(index % size.width(), index / size.width(), index < special ? specialPixel : restPixel);
    return image;
}

// With equal channels the luminance is value / 255: 148 gives about 0.580 and 147 about 0.576, one
// step to either side of 0.58.
QRgb gray(int value, int alpha = 255)
{
    return qRgba(value, value, value, alpha);
}

TEST(ArtworkTone, Thresholds)
{
    const QRgb clear = gray(0, 0);
    struct Case {
        const char* label;
        QImage image;
        ArtworkTone tone;
    };
    // 200 of 2000 columns are clear, a share of 10 percent, above the 8 percent that the small
    // pictures show to be enough.
    QImage bigLogo(2000, 2000, QImage::Format_ARGB32);
    bigLogo.fill(Qt::white);
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 200; ++x)
            bigLogo.setPixel(x, y, clear);
    const Case cases[] {
        { "opaque picture", picture(0, clear, gray(255)), ArtworkTone::unknown },
        { "white logo, 8 of 100 pixels clear", picture(8, clear, gray(255)), ArtworkTone::light },
        { "white logo, 7 of 100 pixels clear", picture(7, clear, gray(255)), ArtworkTone::unknown },
        { "black logo", picture(8, clear, gray(0)), ArtworkTone::dark },
        { "fully transparent", picture(100, clear, clear), ArtworkTone::unknown },
        { "luminance just above 0.58", picture(8, clear, gray(148)), ArtworkTone::light },
        { "luminance just below 0.58", picture(8, clear, gray(147)), ArtworkTone::dark },
        { "alpha 244 is translucent", picture(8, gray(255, 244), gray(255)), ArtworkTone::light },
        { "alpha 245 is not", picture(8, gray(255, 245), gray(255)), ArtworkTone::unknown },
        { "alpha 17 is visible", picture(8, gray(255, 17), clear), ArtworkTone::light },
        { "alpha 16 is not", picture(8, gray(255, 16), clear), ArtworkTone::unknown },
        // Only visible pixels count, taken without their premultiplied alpha.
        { "faint white over clear", picture(50, gray(255, 40), clear), ArtworkTone::light },
        { "large picture on a small grid", bigLogo, ArtworkTone::light },
        { "no picture", QImage(), ArtworkTone::unknown },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArtworkToneCache::tone(c.image, *makeClip({})), c.tone) << c.label;
}

TEST(ArtworkTone, CachedPerClipAndSize)
{
    const auto clip = makeClip({});
    const QImage white = picture(10, gray(0, 0), gray(255));
    const QImage black = picture(10, gray(0, 0), gray(0));
    // This call has to come first: it fills the cache entry that the black picture of the same
    // size then meets.
    EXPECT_EQ(ArtworkToneCache::tone(white, *clip), ArtworkTone::light);
    // Same clip, same size: the remembered tone, without a new look at the pixels.
    EXPECT_EQ(ArtworkToneCache::tone(black, *clip), ArtworkTone::light);
    // 20 of 200 pixels keep the clear share at 10 percent, so only the size differs from the
    // earlier pictures.
    const QImage largerBlack = picture(20, gray(0, 0), gray(0), QSize(20, 10));
    EXPECT_EQ(ArtworkToneCache::tone(largerBlack, *clip), ArtworkTone::dark);
    EXPECT_EQ(ArtworkToneCache::tone(black, *makeClip({})), ArtworkTone::dark);
}

TEST(ArtworkTone, CacheKeyIsInPoints)
{
    const auto clip = makeClip({});
    const QString id = uuidString(clip->id());
    QImage retina(1280, 960, QImage::Format_ARGB32);
    retina.setDevicePixelRatio(2);
    EXPECT_EQ(ArtworkToneCache::cacheKey(retina, *clip), id + "-640x480");
    // Halves round up: 1001 / 2 = 500.5 becomes 501 and 3 / 2 = 1.5 becomes 2. The key needs only
    // the size, so the pixels are never filled.
    QImage odd(1001, 3, QImage::Format_ARGB32);
    odd.setDevicePixelRatio(2);
    EXPECT_EQ(ArtworkToneCache::cacheKey(odd, *clip), id + "-501x2");
    EXPECT_EQ(id, id.toUpper());
}

} // namespace
} // namespace vorlen
