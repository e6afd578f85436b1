/*
 * Decides whether a folder draft can be saved and which preset colours folders use, drawing on one
 * palette that is built on first use and then shared by reference.
 */
#include "shelf/folders/FolderEditorDraft.h"

#include <algorithm>

namespace vorlen {

bool FolderEditorDraft::canSave() const
{
    return !name.trimmed().isEmpty();
}

const QList<ClipFolderColor>& folderPaletteColors()
{
    static const QList<ClipFolderColor> colors = [] {
        QList<ClipFolderColor> list;
        for (const ClipFolderColor color : allClipFolderColors())
            if (color != ClipFolderColor::gray && color != ClipFolderColor::pink)
                list.append(color);
        return list;
    }();
    return colors;
}

ClipFolderColor nextFolderColor(qsizetype categoryCount)
{
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    // A count of 0 or 1 gives the first colour; with eight presets, 9 wraps round to it again.
    return palette[std::max<qsizetype>(categoryCount - 1, 0) % palette.size()];
}

} // namespace vorlen
