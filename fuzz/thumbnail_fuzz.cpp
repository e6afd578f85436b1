// Thumbnails are decoded from whatever a clip holds: bytes copied from any
// program or arriving from another machine. Decoding must never crash or
// hang, and whatever it gives fits the size asked for.
#include "previews/ThumbnailDecoding.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Image plugins warn about every damaged input; thousands of lines would bury the result.
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { });
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<QImage> image;
    // Decoders run on worker threads only, as the thumbnail worker runs them.
    std::thread worker([&] { image = vorlen::decodeThumbnail(bytes, 96); });
    worker.join();
    if (image && (image->isNull() || image->width() > 96 || image->height() > 96))
        std::abort();
    return 0;
}
