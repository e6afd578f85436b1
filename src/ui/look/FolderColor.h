#pragma once

#include "model/ClipCategory.h"
#include "model/ClipKind.h"
#include "ui/look/ColorScheme.h"

#include <QColor>

namespace vorlen {

// The colour a folder of this colour is drawn with, in sRGB. The system
// colours among them follow the colour scheme; the light values when none is given.
QColor folderColor(ClipFolderColor color, ColorScheme scheme = ColorScheme::light);
// The colour a folder is drawn with: its custom colour when that parses,
// otherwise its preset colour.
QColor folderColor(const ClipCategory& folder, ColorScheme scheme = ColorScheme::light);

} // namespace vorlen
