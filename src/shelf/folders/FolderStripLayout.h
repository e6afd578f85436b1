#pragma once

#include "model/ClipCategory.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

namespace vorlen {

// Where the folder strip puts its tabs and its "New folder" button, in design
// units. The plain row is used whenever its ideal width fits the slot;
// otherwise the tabs scroll in a viewport beside the button.
struct FolderStripLayout {
    enum class Variant { fixed, scrolling };

    static constexpr double tabHeight = 32;
    static constexpr double tabHorizontalPadding = 13;
    static constexpr double tabDotSide = 8;
    static constexpr double tabDotSpacing = 6;
    static constexpr double tabSpacing = 8;
    static constexpr double buttonSide = 32;
    static constexpr double fixedButtonSpacing = 8;
    static constexpr double scrollingButtonSpacing = 10;
    static constexpr double scrollPaddingX = 8;
    static constexpr double scrollPaddingY = 4;
    static constexpr double tabFontSize = 14;

    Variant variant = Variant::fixed;
    // Tabs in list order, in the row's own coordinates (the space the tab
    // frames, the reorder gesture and the row overlay share).
    QList<QString> folderIDs;
    QList<QRectF> tabFrames;
    QSizeF rowSize;
    // The row's origin in the strip (fixed), or the scroll viewport in the
    // strip, the row sitting at (scrollPaddingX, scrollPaddingY) in its content.
    QPointF rowOrigin;
    QRectF viewport;
    QRectF newFolderButton;
    // The width the plain row with its button asks for.
    double idealFixedWidth = 0;

    // `textWidth` measures a folder name in the tab's font.
    static FolderStripLayout make(const QList<ClipCategory>& folders,
        const std::function<double(const QString&)>& textWidth, QSizeF available);
    static double tabWidth(double nameWidth);

    QHash<QString, QRectF> tabFrameMap() const;
    double contentWidth() const { return rowSize.width() + 2 * scrollPaddingX; }
    double maxScrollOffset() const;
    // The scroll offset nearest to `offset` that shows the tab at `index`
    // clear of the edge fades (as far as the row's ends allow).
    double offsetRevealing(qsizetype index, double offset) const;

    // Edge fades of the scrolling variant: their width for a viewport, and
    // whether tabs hide behind either edge, from the row's position in the
    // viewport (its min x, negative once scrolled) and the padded row's width.
    static double fadeWidth(double viewportWidth);
    static bool fadesLeading(double contentMinX);
    static bool overflowsTrailing(double contentMinX, double contentWidth, double viewportWidth);
};

} // namespace vorlen
