#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QStackedLayout;
class QVideoWidget;

namespace vorlen {

// The player of a video file in its preview: the picture, a play/pause button
// and a position slider. Nothing starts by itself; the video pauses when the
// view is hidden (its popover closes) and whenever its owner calls pause().
// When the desktop has no media backend, or the backend cannot play the file,
// the view shows the file's thumbnail and an "Open" button that hands the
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
    // None when there is no media backend.
    QMediaPlayer* player() const { return m_player; }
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
    QMediaPlayer* m_player = nullptr;
    QVideoWidget* m_video = nullptr;
    QPushButton* m_playButton = nullptr;
    QSlider* m_position = nullptr;
    QPushButton* m_openButton = nullptr;
    QLabel* m_still = nullptr;
    QStackedLayout* m_stack = nullptr;
};

} // namespace vorlen
