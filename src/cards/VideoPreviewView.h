#pragma once

#include "cards/VideoPlayback.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;
class QStackedLayout;

namespace vorlen {

// The player of a video file in its preview: the picture, a play/pause button
// and a position slider. Nothing starts by itself; the video pauses when the
// view is hidden (its popover closes) and whenever its owner calls pause().
// When the desktop has no media backend, the playback module cannot be loaded
// or the backend cannot play the file, the view shows the file's thumbnail and an "Open" button that hands the
// file to the desktop's own player.
class VideoPreviewView final : public QWidget {
    Q_OBJECT
public:
    VideoPreviewView(QString filePath, QImage thumbnail, QWidget* parent = nullptr);
    ~VideoPreviewView() override;

    void pause();

    // Whether Qt has a media backend it can load; read once per run.
    static bool hasMediaBackend();

    // Whether the view fell back to the thumbnail and "Open".
    bool isShowingFallback() const { return m_fallback; }
    bool isPlaying() const;
    // None when there is no media backend or playback module.
    VideoPlayback* playback() const { return m_playback.get(); }
    QPushButton* playButton() const { return m_playButton; }
    QPushButton* openButton() const { return m_openButton; }

    QSize sizeHint() const override;

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showFallback();
    void togglePlayback();
    void updateControls();

    QString m_filePath;
    QImage m_thumbnail;
    bool m_fallback = false;
    std::unique_ptr<VideoPlayback> m_playback;
    QPushButton* m_playButton = nullptr;
    QSlider* m_position = nullptr;
    QPushButton* m_openButton = nullptr;
    QLabel* m_still = nullptr;
    QStackedLayout* m_stack = nullptr;
};

} // namespace vorlen
