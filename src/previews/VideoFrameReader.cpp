/*
 * Keeps the factory it looked up in a function static, so the lookup runs once per process and a
 * failed one is not repeated.
 */
#include "previews/VideoFrameReader.h"

#include "platform/LateLibrary.h"

namespace vorlen {

std::unique_ptr<VideoFrameReader> VideoFrameReader::open(int fileDescriptor, qint64 fileSize)
{
    using Open = VideoFrameReader*(int, qint64);
    static LateLibrary module(QStringLiteral("vorlen-video"));
    static Open* const openReader = module.entry<Open>("vorlenOpenVideoFrameReader");
    if (!openReader)
        return nullptr;
    return std::unique_ptr<VideoFrameReader>(openReader(fileDescriptor, fileSize));
}

} // namespace vorlen
