#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace vorlen {

// Playing a video file in a widget, through Qt Multimedia and its media
// backend. Those and the libraries they pull in are the module
// "vorlen-media", loaded the first time a video preview is opened: a run that
// plays no video never loads them. Main thread only.
class VideoPlayback {
public:
    enum class State { Stopped, Playing, Paused };

    // What the player tells its owner; each may be empty.
    struct Events {
        std::function<void()> stateChanged;
        std::function<void(qint64 milliseconds)> durationChanged;
        std::function<void(qint64 milliseconds)> positionChanged;
        // The backend cannot play the source.
        std::function<void()> failed;
    };

    // A player drawing into a widget made as a child of `videoParent`; null
    // when the module cannot be loaded (which is logged once). The caller
    // checks first that Qt has a media backend: without one Qt aborts as soon
    // as a player is made.
    static std::unique_ptr<VideoPlayback> create(QWidget* videoParent, Events events);

    virtual ~VideoPlayback() = default;
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    // The picture, owned by the parent widget given to create().
    virtual QWidget* videoWidget() const = 0;
    virtual void setSource(const QString& filePath) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 milliseconds) = 0;
    virtual State state() const = 0;
    // Whether the source is open and its length known.
    virtual bool isLoaded() const = 0;
    virtual qint64 duration() const = 0;
    virtual qint64 position() const = 0;

protected:
    VideoPlayback() = default;
};

} // namespace vorlen
