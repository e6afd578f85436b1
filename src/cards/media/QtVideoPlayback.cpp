// The module "vorlen-media": video playback through Qt Multimedia.
#include "cards/VideoPlayback.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

namespace vorlen {

namespace {

// Passes calls on to a QMediaPlayer and turns its signals into the owner's Events. An error and an
// InvalidMedia status both end in fail(), so one bad file can report failed twice and the owner
// has to bear repeats.
class QtVideoPlayback final : public VideoPlayback {
public:
    QtVideoPlayback(QWidget* videoParent, Events events)
        : m_events(std::move(events))
        , m_video(new QVideoWidget(videoParent))
    {
        m_video->setAspectRatioMode(Qt::KeepAspectRatio);
        // A child of the player, so it is deleted with it. Without an audio output Qt 6 plays the
        // video silently.
        m_player.setAudioOutput(new QAudioOutput(&m_player));
        m_player.setVideoOutput(m_video);
        // The player is sender and context at once, so a single disconnect() in the destructor
        // finds all these connections.
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player, [this] {
            if (m_events.stateChanged)
                m_events.stateChanged();
        });
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player, [this](qint64 duration) {
            if (m_events.durationChanged)
                m_events.durationChanged(duration);
        });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player, [this](qint64 position) {
            if (m_events.positionChanged)
                m_events.positionChanged(position);
        });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError)
                fail();
        });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia)
                fail();
        });
    }

    ~QtVideoPlayback() override
    {
        // The player reports nothing more to an owner that is going away.
        QObject::disconnect(&m_player, nullptr, &m_player, nullptr);
        // stop() can change the state, which is why the connections are cut first.
        m_player.stop();
    }

    QWidget* videoWidget() const override { return m_video; }
    void setSource(const QString& filePath) override { m_player.setSource(QUrl::fromLocalFile(filePath)); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(qint64 milliseconds) override { m_player.setPosition(milliseconds); }

    State state() const override
    {
        switch (m_player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return State::Playing;
        case QMediaPlayer::PausedState:
            return State::Paused;
        case QMediaPlayer::StoppedState:
            break;
        }
        return State::Stopped;
    }

    bool isLoaded() const override
    {
        const QMediaPlayer::MediaStatus status = m_player.mediaStatus();
        // LoadingMedia and StalledMedia are left out, so a stalled source reads as not loaded
        // until its data flows again.
        return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
            || status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia;
    }

    qint64 duration() const override { return m_player.duration(); }
    qint64 position() const override { return m_player.position(); }

private:
    void fail()
    {
        if (m_events.failed)
            m_events.failed();
    }

    // Declared before m_player and so destroyed after it: the callbacks outlive the player that
    // calls them.
    Events m_events;
    QMediaPlayer m_player;
    // Belongs to videoParent and is not deleted here; the parent has to outlive this object for
    // videoWidget() to stay valid.
    QVideoWidget* m_video;
};

} // namespace

} // namespace vorlen

// The module's one entry point.
extern "C" Q_DECL_EXPORT vorlen::VideoPlayback* vorlenCreateVideoPlayback(QWidget* videoParent, vorlen::VideoPlayback::Events* events)
{
    // Moves from the struct that create() passes by address, which is its own by-value parameter
    // and not read again. The raw pointer passes ownership to the caller, where create() wraps it
    // in a unique_ptr.
    return new vorlen::QtVideoPlayback(videoParent, std::move(*events));
}
