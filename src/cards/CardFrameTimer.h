#pragma once

#include "ui/motion/FrameTimer.h"

namespace vorlen {

// Cards and the rail beat on the one frame timer every view shares.
using CardFrameTimer = FrameTimer;

} // namespace vorlen
