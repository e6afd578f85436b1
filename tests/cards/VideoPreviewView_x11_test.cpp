/*
 * Plays a real clip through the preview in a window on screen and follows it from stopped through
 * playing to paused when the window hides. A second test gives the view a file that is no video
 * and follows its fallback to the still and the open button. The player reports its progress
 * through the event loop, so the steps that depend on it wait with a generous limit, while the
 * pause on hiding is expected at once.
 */
#include "cards/VideoPreviewView.h"

#include "support/EventLoopWait.h"
#include "support/ui/OffscreenRender.h"
#include "support/UrlOpenRecorder.h"

#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// Half a second of red, then a second of blue.
const QString clip = QStringLiteral(VORLEN_SOURCE_DIR "/tests/previews/fixtures/red-then-blue.mp4");

constexpr int mediaTimeoutMs = 30000;

QImage stillOfClip()
{
    QImage still(160, 90, QImage::Format_RGB32);
    still.fill(QColor(200, 30, 30));
    return still;
}

TEST(VideoPreviewView, PlaysOnlyWhenAskedAndPausesWhenThePopoverCloses)
{
    QWidget popover;
    auto* view = new VideoPreviewView(clip, stillOfClip(), &popover);
    view->resize(view->sizeHint());
    popover.resize(view->sizeHint());
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover, 20000));
    ASSERT_FALSE(view->isShowingFallback())
        << "the view fell back to its still: Qt Multimedia over GStreamer (scripts/install-deps installs both) "
           "did not load or did not open the clip";
    VideoPlayback& player = *view->playback();
    // The media backend's pipeline starts slowly on a busy machine.
    ASSERT_TRUE(test::waitUntil([&] { return player.isLoaded() || view->isShowingFallback(); }, mediaTimeoutMs));
    // The wait above also ends on a fallback, so a broken backend fails here at once instead of
    // using up the whole timeout.
    ASSERT_FALSE(view->isShowingFallback());
    // No automatic playback.
    EXPECT_EQ(player.state(), VideoPlayback::State::Stopped);
    // The clip lasts 1.5 seconds, or 1500 milliseconds; more than 1000 shows that its length was
    // really read.
    EXPECT_GT(player.duration(), 1000);

    QTest::mouseClick(view->playButton(), Qt::LeftButton);
    // The playing state alone could come before anything has moved, so the position must have
    // advanced too.
    ASSERT_TRUE(test::waitUntil([&] { return view->isPlaying() && player.position() > 0; }, mediaTimeoutMs));
    EXPECT_EQ(view->playButton()->accessibleName(), QStringLiteral("Pause"));

    popover.hide();
    // Checked without waiting: the pause happens while the window hides.
    EXPECT_EQ(player.state(), VideoPlayback::State::Paused);
    const qint64 stoppedAt = player.position();
    QTest::qWait(200);
    // A clip still running would be about 200 ms further on; the 50 allow for a position reported
    // late.
    EXPECT_LE(player.position(), stoppedAt + 50);
    EXPECT_EQ(view->playButton()->accessibleName(), QStringLiteral("Play"));
}

TEST(VideoPreviewView, AFileTheBackendCannotPlayFallsBackToTheStillAndOpen)
{
    QTemporaryDir dir;
    const QString broken = QDir(dir.path()).filePath(QStringLiteral("broken.mp4"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and can be read, but holds no video, so it is the backend that has to give
    // up and not the opening of the file.
    file.write(QByteArray(4096, 'x'));
    file.close();

    QWidget popover;
    auto* view = new VideoPreviewView(broken, stillOfClip(), &popover);
    popover.resize(view->sizeHint());
    view->resize(view->sizeHint());
    popover.show();
    // The failure is reported some time after the view was made, so the view may start out without
    // its fallback.
    ASSERT_TRUE(test::waitUntil([&] { return view->isShowingFallback(); }, mediaTimeoutMs));
    ASSERT_TRUE(view->openButton()->isVisible());
    test::UrlOpenRecorder handler(QStringLiteral("file"));
    QTest::mouseClick(view->openButton(), Qt::LeftButton);
    ASSERT_EQ(handler.opened().size(), 1);
    EXPECT_EQ(handler.opened().front(), QUrl::fromLocalFile(broken));
}

} // namespace
} // namespace vorlen
