/*
 * Turns a list of folders and a slot size into rectangles for the tabs and the new-folder button.
 * make() lays the tabs out from x = 0, then either centres row and button or gives the row a
 * viewport with the button to its right. The scroll and reveal methods read the finished layout,
 * while the static fade helpers work from plain numbers, so a caller can ask them about any scroll
 * position.
 */
#include "shelf/folders/FolderStripLayout.h"

#include <algorithm>

namespace vorlen {

double FolderStripLayout::tabWidth(double nameWidth)
{
    // A name 50 wide gives 26 + 8 + 6 + 50 = 90.
    return 2 * tabHorizontalPadding + tabDotSide + tabDotSpacing + nameWidth;
}

FolderStripLayout FolderStripLayout::make(const QList<ClipCategory>& folders,
    const std::function<double(const QString&)>& textWidth, QSizeF available)
{
    FolderStripLayout layout;
    double x = 0;
    for (const ClipCategory& folder : folders) {
        // The gap comes before each tab but the first, so x ends at the last tab's right edge: two
        // tabs of 90 end at 188, and an empty list leaves 0.
        if (!layout.tabFrames.isEmpty())
            x += tabSpacing;
        const double width = tabWidth(textWidth(folder.displayName));
        layout.folderIDs.append(folder.id);
        layout.tabFrames.append(QRectF(x, 0, width, tabHeight));
        x += width;
    }
    layout.rowSize = QSizeF(x, tabHeight);
    layout.idealFixedWidth = x + fixedButtonSpacing + buttonSide;

    const double midY = available.height() / 2;
    if (layout.idealFixedWidth <= available.width()) {
        layout.variant = Variant::fixed;
        const double left = (available.width() - layout.idealFixedWidth) / 2;
        // With a row of 188 the ideal width is 228; in a slot 300 wide, left is 36 and the button
        // starts at 232.
        layout.rowOrigin = QPointF(left, midY - tabHeight / 2);
        layout.newFolderButton = QRectF(left + x + fixedButtonSpacing, midY - buttonSide / 2, buttonSide, buttonSide);
        return layout;
    }
    layout.variant = Variant::scrolling;
    // Stops at 0 in a slot narrower than the button and its gap, so the viewport never gets a
    // negative width.
    const double viewportWidth = std::max(0.0, available.width() - scrollingButtonSpacing - buttonSide);
    const double viewportHeight = tabHeight + 2 * scrollPaddingY;
    layout.viewport = QRectF(0, midY - viewportHeight / 2, viewportWidth, viewportHeight);
    layout.rowOrigin = layout.viewport.topLeft() + QPointF(scrollPaddingX, scrollPaddingY);
    layout.newFolderButton = QRectF(viewportWidth + scrollingButtonSpacing, midY - buttonSide / 2, buttonSide, buttonSide);
    return layout;
}

QHash<QString, QRectF> FolderStripLayout::tabFrameMap() const
{
    QHash<QString, QRectF> map;
    // The two lists run in parallel, so they must stay equally long. A repeated id keeps its last
    // frame.
    for (qsizetype i = 0; i < folderIDs.size(); ++i)
        map.insert(folderIDs[i], tabFrames[i]);
    return map;
}

double FolderStripLayout::maxScrollOffset() const
{
    if (variant != Variant::scrolling)
        return 0;
    return std::max(0.0, contentWidth() - viewport.width());
}

double FolderStripLayout::offsetRevealing(qsizetype index, double offset) const
{
    if (variant != Variant::scrolling || index < 0 || index >= tabFrames.size())
        return 0;
    const double fade = fadeWidth(viewport.width());
    // The tab's edges in the viewport's content, which the offset shifts.
    const double left = scrollPaddingX + tabFrames[index].left();
    const double right = scrollPaddingX + tabFrames[index].right();
    // In a viewport 158 wide the fade is 12.64. A tab spanning 106 to 196 at offset 0 passes
    // 145.36, so the offset becomes 50.64, which the clamp cuts to 46 when the content is 204
    // wide.
    if (left - offset < fade)
        offset = left - fade;
    else if (right - offset > viewport.width() - fade)
        offset = right - viewport.width() + fade;
    return std::clamp(offset, 0.0, maxScrollOffset());
}

double FolderStripLayout::fadeWidth(double viewportWidth)
{
    return std::clamp(viewportWidth * 0.08, 12.0, 22.0);
}

bool FolderStripLayout::fadesLeading(double contentMinX)
{
    // A slack of 2 units keeps rounding at rest from showing a fade.
    return contentMinX < -2;
}

bool FolderStripLayout::overflowsTrailing(double contentMinX, double contentWidth, double viewportWidth)
{
    // Written as a negation so that NaN sizes are turned away too.
    if (!(viewportWidth > 0 && contentWidth > 0))
        return false;
    return contentMinX + contentWidth > viewportWidth + 2;
}

} // namespace vorlen
