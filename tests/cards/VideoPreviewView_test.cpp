#include "cards/VideoPreviewView.h"

#include "support/ui/OffscreenRender.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

const QString clip = QStringLiteral(VORLEN_SOURCE_DIR "/tests/previews/fixtures/red-then-blue.mp4");

QImage sampleStill()
{
    QImage still(320, 180, QImage::Format_RGB32);
    for (int y = 0; y < still.height(); ++y)
        for (int x = 0; x < still.width(); ++x)
            still.setPixel(x, y, qRgb(40 + x / 2, 90, 160 + y / 3));
    return still;
}

// A suite of its own, so that CTest runs it in a process of its own: the
// media backend is chosen once per process, when the first player is made.
// Only a run of the whole program's tests in one process, by hand, can have
// loaded one before it.
TEST(VideoPreviewViewWithoutABackend, ShowsTheStillAndOpen)
{
    qputenv("QT_MEDIA_BACKEND", "none-installed");
    VideoPreviewView view(clip, sampleStill());
    if (!view.isShowingFallback())
        GTEST_SKIP() << "a media backend was loaded earlier in this process";
    ASSERT_TRUE(view.isShowingFallback());
    EXPECT_TRUE(view.openButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.playButton()->isVisibleTo(&view));
    const test::SchemeRenders renders = test::renderForReview(view, QStringLiteral("video-preview-fallback"));
    for (const QImage& image : { renders.light, renders.dark }) {
        // The still fills the middle; the frame's corners are black.
        const QColor middle = test::pixelAt(image, { 198, 90 });
        EXPECT_GT(middle.blue(), 150);
        EXPECT_TRUE(test::colorNear(test::pixelAt(image, { 4, 200 }), Qt::black, 6));
    }
    // Closing the popover of a view without a player is harmless.
    view.hide();
    view.pause();
}

TEST(VideoPreviewView, ShowsItsControlsStoppedUntilPlayIsPressed)
{
    VideoPreviewView view(clip, sampleStill());
    ASSERT_FALSE(view.isShowingFallback())
        << "the view fell back to its still: Qt Multimedia over GStreamer (scripts/install-deps installs both) "
           "did not load or did not open the clip";
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(view.playButton()->accessibleName(), QStringLiteral("Play"));
    test::renderForReview(view, QStringLiteral("video-preview-player"));
}

} // namespace
} // namespace vorlen
