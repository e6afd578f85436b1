#pragma once

#include <QImage>

#include <memory>
#include <optional>

namespace vorlen {

// Single frames of a video file through libavformat, libavcodec and
// libswscale: on any thread, without a display. Reads from a descriptor the
// caller keeps open for the reader's life. Every open and every frame is
// bounded in time and in packets read, so a broken file costs a few seconds
// at most, never a hang. Nothing but that descriptor is ever opened.
//
// libav and its codecs are the module "vorlen-video", loaded at the first
// open(): a run that shows no video never loads them.
class VideoFrameReader {
public:
    // Null when the file holds no video that can be read (or the module is missing).
    static std::unique_ptr<VideoFrameReader> open(int fileDescriptor, qint64 fileSize);
    virtual ~VideoFrameReader() = default;
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The first frame shown at or after `seconds` from the start, no larger
    // than `maxPixelSize` on either side (pixel aspect honoured), turned as
    // the stream's rotation metadata says.
    virtual std::optional<QImage> frameAt(double seconds, int maxPixelSize) = 0;

    // Packets read after a seek before the reader gives up on a frame.
    static constexpr int maximumPacketsPerFrame = 2000;
    // Seconds one reader may spend in libav altogether.
    static constexpr double timeBudget = 8.0;
    // The demuxers a file may be read by (libav's names): the containers of
    // the video extensions, and those such files often turn out to be.
    static constexpr const char* allowedContainers = "mov,matroska,avi,mpegts,mpeg,flv,ogg,hevc,h264";

protected:
    VideoFrameReader() = default;
};

} // namespace vorlen
