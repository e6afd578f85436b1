// The module "vorlen-video": libav behind VideoFrameReader, loaded at the
// first video the program reads (see LateLibrary).
#include "previews/VideoFrameReader.h"

#include <QElapsedTimer>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace vorlen {

namespace {

class LibavVideoFrameReader final : public VideoFrameReader {
public:
    struct Impl;
    static std::unique_ptr<VideoFrameReader> open(int fileDescriptor, qint64 fileSize);
    explicit LibavVideoFrameReader(std::unique_ptr<Impl> impl);
    ~LibavVideoFrameReader() override;
    std::optional<QImage> frameAt(double seconds, int maxPixelSize) override;

private:
    std::unique_ptr<Impl> m_impl;
};

// The picture the scaler writes into is laid out as av_frame_get_buffer lays
// out libav's own frames on this machine: lines a multiple of the widest
// vector (64 bytes, 16 RGB32 pixels), then room for a vector's worth more.
constexpr int scalerBlockPixels = 16;
constexpr int scalerLineAlignment = 64;
constexpr size_t scalerTrailingRoom = 16 + scalerLineAlignment - 1;
constexpr size_t tripwireBytes = 64;
constexpr uint8_t tripwirePattern = 0xA5;

struct LibavVideoFrameReader::Impl {
    int descriptor = -1;
    qint64 size = 0;
    QElapsedTimer clock;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;

    ~Impl()
    {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int readPacket(void* opaque, uint8_t* buffer, int size)
    {
        auto* self = static_cast<Impl*>(opaque);
        ssize_t count = 0;
        do {
            count = ::read(self->descriptor, buffer, size_t(size));
        } while (count < 0 && errno == EINTR);
        if (count == 0)
            return AVERROR_EOF;
        return count < 0 ? AVERROR(errno) : int(count);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<Impl*>(opaque);
        if (whence & AVSEEK_SIZE)
            return self->size;
        const off_t position = ::lseek(self->descriptor, off_t(offset), whence & ~AVSEEK_FORCE);
        return position < 0 ? AVERROR(errno) : int64_t(position);
    }

    // Containers that point elsewhere (a data reference, an external track)
    // may not open what they name: only the file handed in is ever read.
    static int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR(EPERM);
    }

    static int interrupted(void* opaque)
    {
        return static_cast<Impl*>(opaque)->clock.elapsed() > qint64(timeBudget * 1000);
    }

    double rotationDegrees() const
    {
        const AVStream* videoStream = format->streams[stream];
        const int32_t* matrix = nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 102)
        if (const AVPacketSideData* data = av_packet_side_data_get(videoStream->codecpar->coded_side_data,
                videoStream->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX))
            matrix = data->size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data->data) : nullptr;
#else
        size_t size = 0;
        const uint8_t* data = av_stream_get_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix = data && size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data) : nullptr;
#endif
        if (!matrix)
            return 0;
        // The matrix turns counter-clockwise; the picture is shown turned the other way.
        const double degrees = -av_display_rotation_get(matrix);
        if (!std::isfinite(degrees))
            return 0;
        // Quarter turns only: anything else is noise in the matrix.
        const double quarter = std::round(degrees / 90.0) * 90.0;
        return std::fmod(std::fmod(quarter, 360.0) + 360.0, 360.0);
    }

    // The scaler's vector code writes whole blocks of pixels, past the end of
    // a line and of the picture when the picture is narrower than a block: a
    // picture 1 or 2 pixels wide (a tiny video, an extreme pixel aspect) took
    // up to 60 bytes beyond a QImage of its exact size. So it writes into a
    // picture laid out as libav's own frames are, and only the pixels are
    // copied out. Slack beyond that layout is filled with a pattern and looked
    // at afterwards: a scaler that reached it is not trusted with the frame.
    static std::optional<QImage> scalePicture(const AVFrame* frame, int targetWidth, int targetHeight)
    {
        std::unique_ptr<SwsContext, void (*)(SwsContext*)> scaler(sws_getContext(frame->width, frame->height,
                                                                      AVPixelFormat(frame->format), targetWidth, targetHeight,
                                                                      AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr),
            &sws_freeContext);
        if (!scaler)
            return std::nullopt;
        int strides[4] = {};
        if (av_image_fill_linesizes(strides, AV_PIX_FMT_RGB32, FFALIGN(targetWidth, scalerBlockPixels)) < 0)
            return std::nullopt;
        strides[0] = FFALIGN(strides[0], scalerLineAlignment);
        const size_t pictureBytes = size_t(strides[0]) * size_t(targetHeight);
        std::unique_ptr<uint8_t, void (*)(void*)> buffer(
            static_cast<uint8_t*>(av_malloc(pictureBytes + scalerTrailingRoom + tripwireBytes)), &av_free);
        if (!buffer)
            return std::nullopt;
        uint8_t* const tripwire = buffer.get() + pictureBytes + scalerTrailingRoom;
        std::memset(tripwire, tripwirePattern, tripwireBytes);
        uint8_t* planes[4] = { buffer.get(), nullptr, nullptr, nullptr };
        const int rows = sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        if (std::any_of(tripwire, tripwire + tripwireBytes, [](uint8_t byte) { return byte != tripwirePattern; })) {
            qWarning("The video scaler wrote past the room given to it for a %dx%d picture; the frame is dropped", targetWidth,
                targetHeight);
            return std::nullopt;
        }
        if (rows != targetHeight)
            return std::nullopt;
        QImage image(targetWidth, targetHeight, QImage::Format_RGB32);
        if (image.isNull())
            return std::nullopt;
        for (int row = 0; row < targetHeight; ++row)
            std::memcpy(image.scanLine(row), buffer.get() + size_t(row) * size_t(strides[0]), size_t(targetWidth) * 4);
        return image;
    }

    std::optional<QImage> convert(const AVFrame* frame, int maxPixelSize) const
    {
        const int width = frame->width;
        const int height = frame->height;
        if (width <= 0 || height <= 0 || frame->format < 0)
            return std::nullopt;
        AVRational aspect = frame->sample_aspect_ratio;
        if (aspect.num <= 0 || aspect.den <= 0)
            aspect = format->streams[stream]->sample_aspect_ratio;
        const double pixelAspect = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
        const double displayWidth = width * (std::isfinite(pixelAspect) && pixelAspect > 0 ? pixelAspect : 1.0);
        const double scale = std::min(1.0, maxPixelSize / std::max(displayWidth, double(height)));
        const int targetWidth = std::clamp(int(std::lround(displayWidth * scale)), 1, maxPixelSize);
        const int targetHeight = std::clamp(int(std::lround(height * scale)), 1, maxPixelSize);

        std::optional<QImage> image = scalePicture(frame, targetWidth, targetHeight);
        if (const double rotation = rotationDegrees(); image && rotation != 0)
            *image = image->transformed(QTransform().rotate(rotation));
        return image;
    }
};

LibavVideoFrameReader::LibavVideoFrameReader(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

LibavVideoFrameReader::~LibavVideoFrameReader() = default;

std::unique_ptr<VideoFrameReader> LibavVideoFrameReader::open(int fileDescriptor, qint64 fileSize)
{
    static std::once_flag quiet;
    // Damaged files are expected here; libav's complaints about them are not news.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    auto impl = std::make_unique<Impl>();
    impl->descriptor = fileDescriptor;
    impl->size = fileSize;
    impl->clock.start();
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer)
        return nullptr;
    impl->io = avio_alloc_context(buffer, bufferSize, 0, impl.get(), &Impl::readPacket, nullptr, &Impl::seek);
    if (!impl->io) {
        av_free(buffer);
        return nullptr;
    }
    impl->format = avformat_alloc_context();
    if (!impl->format)
        return nullptr;
    impl->format->pb = impl->io;
    impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    impl->format->interrupt_callback = AVIOInterruptCB { &Impl::interrupted, impl.get() };
    impl->format->io_open = &Impl::refuseNestedOpen;
    // Containers that hold their pictures themselves. Manifests and playlists
    // (DASH, HLS, concat lists, SDP) are demuxers too, and the probe would pick
    // them for a file that is one whatever its name: they fetch the URLs they
    // list, which would let a file reach the network or the user's LAN.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", allowedContainers, 0);
    // On failure the context is freed and the pointer cleared.
    const int opened = avformat_open_input(&impl->format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    if (avformat_find_stream_info(impl->format, nullptr) < 0)
        return nullptr;
    const AVCodec* decoder = nullptr;
    impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (impl->stream < 0 || !decoder)
        return nullptr;
    impl->codec = avcodec_alloc_context3(decoder);
    if (!impl->codec || avcodec_parameters_to_context(impl->codec, impl->format->streams[impl->stream]->codecpar) < 0)
        return nullptr;
    // The caller is already a worker; one thread per frame is enough.
    impl->codec->thread_count = 1;
    if (avcodec_open2(impl->codec, decoder, nullptr) < 0)
        return nullptr;
    return std::make_unique<LibavVideoFrameReader>(std::move(impl));
}

std::optional<QImage> LibavVideoFrameReader::frameAt(double seconds, int maxPixelSize)
{
    Impl& d = *m_impl;
    if (Impl::interrupted(&d) || maxPixelSize < 1)
        return std::nullopt;
    AVStream* stream = d.format->streams[d.stream];
    const AVRational timeBase = stream->time_base;
    if (timeBase.num <= 0 || timeBase.den <= 0)
        return std::nullopt;
    const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Frame times are asked for in steps of 1/600 s; half a step of slack
    // absorbs rounding in the stream's own time base.
    const int64_t target = origin + av_rescale_q(std::llround(seconds * 600), AVRational { 1, 600 }, timeBase);
    const int64_t slack = av_rescale_q(1, AVRational { 1, 1200 }, timeBase);
    if (av_seek_frame(d.format, d.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        return std::nullopt;
    avcodec_flush_buffers(d.codec);

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!packet || !frame)
        return std::nullopt;
    bool draining = false;
    for (int packets = 0; packets < maximumPacketsPerFrame && !Impl::interrupted(&d);) {
        if (!draining) {
            const int read = av_read_frame(d.format, packet.get());
            if (read < 0) {
                draining = true;
                avcodec_send_packet(d.codec, nullptr);
            } else {
                ++packets;
                if (packet->stream_index == d.stream)
                    avcodec_send_packet(d.codec, packet.get());
                av_packet_unref(packet.get());
            }
        }
        for (;;) {
            const int received = avcodec_receive_frame(d.codec, frame.get());
            if (received == AVERROR_EOF || (draining && received < 0))
                return std::nullopt;
            if (received < 0)
                break;
            int64_t time = frame->best_effort_timestamp;
            if (time == AV_NOPTS_VALUE)
                time = frame->pts;
            if (time == AV_NOPTS_VALUE || time + slack >= target) {
                std::optional<QImage> image = d.convert(frame.get(), maxPixelSize);
                av_frame_unref(frame.get());
                return image;
            }
            av_frame_unref(frame.get());
        }
    }
    return std::nullopt;
}

} // namespace

} // namespace vorlen

// The module's one entry point: a reader, or null when the file holds no video it can read.
extern "C" Q_DECL_EXPORT vorlen::VideoFrameReader* vorlenOpenVideoFrameReader(int fileDescriptor, qint64 fileSize)
{
    return vorlen::LibavVideoFrameReader::open(fileDescriptor, fileSize).release();
}
