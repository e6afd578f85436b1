// Feeds arbitrary bytes to the video container probe and frame reader: a file
// with a video name can hold anything, so no input may crash them, run past
// their bounds or give a frame larger than asked for. Manifests and playlists
// are among the seeds: whatever they become, nothing but the file is opened.
#include "previews/VideoFrameReader.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader works on a descriptor, as it does on the user's files.
    const int descriptor = ::memfd_create("video", MFD_CLOEXEC);
    if (descriptor < 0)
        std::abort();
    for (size_t written = 0; written < size;) {
        const ssize_t count = ::write(descriptor, data + written, size - written);
        if (count <= 0)
            std::abort();
        written += size_t(count);
    }
    ::lseek(descriptor, 0, SEEK_SET);
    if (std::unique_ptr<vorlen::VideoFrameReader> reader = vorlen::VideoFrameReader::open(descriptor, qint64(size))) {
        for (double seconds : { 0.5, 0.0 }) {
            const std::optional<QImage> frame = reader->frameAt(seconds, 64);
            if (frame && (frame->isNull() || frame->width() > 64 || frame->height() > 64))
                std::abort();
        }
    }
    ::close(descriptor);
    return 0;
}
