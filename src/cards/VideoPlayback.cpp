/*
 * Resolves the media module's entry point once per run and has it build the player; a failed
 * lookup is kept too, so later calls return null.
 */
#include "cards/VideoPlayback.h"

#include "platform/LateLibrary.h"

namespace vorlen {

std::unique_ptr<VideoPlayback> VideoPlayback::create(QWidget* videoParent, Events events)
{
    using Create = VideoPlayback*(QWidget*, Events*);
    static LateLibrary module(QStringLiteral("vorlen-media"));
    static Create* const createPlayback = module.entry<Create>("vorlenCreateVideoPlayback");
    if (!createPlayback)
        return nullptr;
    return std::unique_ptr<VideoPlayback>(createPlayback(videoParent, &events));
}

} // namespace vorlen
