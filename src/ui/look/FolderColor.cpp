#include "ui/look/FolderColor.h"

#include "model/ColorHelpers.h"
#include "ui/look/SystemColors.h"

namespace vorlen {

QColor folderColor(ClipFolderColor color, ColorScheme scheme)
{
    // Yellow and green are the two colours chosen for the product itself;
    // the others are the desktop palette's named colours.
    switch (color) {
    case ClipFolderColor::gray: return SystemColors::color(SystemColor::gray, scheme);
    case ClipFolderColor::red: return SystemColors::color(SystemColor::red, scheme);
    case ClipFolderColor::yellow: return QColor::fromRgbF(0.84f, 0.61f, 0.04f, 1.0f);
    case ClipFolderColor::green: return QColor::fromRgb(17, 201, 75);
    case ClipFolderColor::orange: return SystemColors::color(SystemColor::orange, scheme);
    case ClipFolderColor::purple: return SystemColors::color(SystemColor::purple, scheme);
    case ClipFolderColor::blue: return SystemColors::color(SystemColor::blue, scheme);
    case ClipFolderColor::teal: return SystemColors::color(SystemColor::teal, scheme);
    case ClipFolderColor::pink: return SystemColors::color(SystemColor::pink, scheme);
    case ClipFolderColor::indigo: return SystemColors::color(SystemColor::indigo, scheme);
    }
    return SystemColors::color(SystemColor::gray, scheme);
}

QColor folderColor(const ClipCategory& folder, ColorScheme scheme)
{
    if (folder.customColorHex) {
        if (std::optional<QColor> custom = parseHexColor(*folder.customColorHex))
            return *custom;
    }
    return folderColor(folder.colorName, scheme);
}

} // namespace vorlen
