/*
 * Paints a folder's menu by hand and turns presses into calls on the strip controller. The row and
 * swatch rectangles, in design units, serve painting, hit testing, tool tips and the size hint
 * alike, so a layout change made there reaches them all. Before it paints or acts, the menu asks
 * the controller for the folder's present state. The controller also holds the keyboard highlight,
 * which counts the two rows first and the swatches after them.
 */
#include "shelf/folders/FolderMenu.h"

#include "model/ColorHelpers.h"
#include "model/ColorHelpers.h"
#include "model/UserPreferences.h"
#include "shelf/folders/FolderAccessible.h"
#include "shelf/folders/FolderColorSwatch.h"
#include "shelf/folders/FolderEditorDraft.h"
#include "shelf/folders/FolderStripController.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/ToolTips.h"
#include "ui/look/DesignScale.h"
#include "ui/look/FolderColor.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QMouseEvent>
#include <QPainterPath>

namespace vorlen {

namespace {

constexpr double menuPadding = 12;
constexpr double rowHeight = 24;
constexpr double menuStackSpacing = 10;
constexpr double gridSpacing = 10;
constexpr int gridColumns = 6;

const SystemFont& rowFont()
{
    static const SystemFont font(13, FontWeight::semibold);
    return font;
}

} // namespace

FolderMenu::FolderMenu(FolderStripController& folders, ClipCategory folder, QWidget* parent)
    : QWidget(parent)
    , m_folders(folders)
    , m_folder(std::move(folder))
{
    // Hover needs move events while no button is held, which Qt sends only with tracking on.
    setMouseTracking(true);
    // It draws the stored folder's colour.
    connect(&folders.services().preferences, &UserPreferences::categoriesChanged, this, qOverload<>(&QWidget::update));
    connect(&folders, &FolderStripController::folderMenuHighlightChanged, this, qOverload<>(&QWidget::update));
    announceFolderMenuChanges(*this);
}

bool FolderMenu::isHistory() const
{
    return m_folder.id == ClipCategory::historyID();
}

ClipCategory FolderMenu::current() const
{
    // m_folder is the copy taken when the menu was built. Painting and presses go through here
    // instead, because the colour can change while the menu stays open.
    return m_folders.folderForMenu(m_folder);
}

QRectF FolderMenu::rowFrame(int row) const
{
    const double width = (isHistory() ? historyWidth : folderWidth) - 2 * menuPadding;
    // Row 0 starts at 12 and row 1 at 12 + 34 = 46, ending at 70. A user folder's rows are 238 -
    // 24 = 214 wide.
    return QRectF(menuPadding, menuPadding + row * (rowHeight + menuStackSpacing), width, rowHeight);
}

QRectF FolderMenu::swatchFrame(qsizetype index) const
{
    // Below Rename, Delete and the divider, padded 2 on the sides.
    const double gridTop = rowFrame(1).bottom() + menuStackSpacing + 1 + menuStackSpacing;
    // Indices fill the grid row by row. With eight presets the custom swatch has index 8, which
    // lands in column 2 of the second grid row.
    const int column = int(index % gridColumns);
    const int row = int(index / gridColumns);
    return QRectF(menuPadding + 2 + column * (FolderColorSwatch::side + gridSpacing),
        gridTop + row * (FolderColorSwatch::side + gridSpacing), FolderColorSwatch::side, FolderColorSwatch::side);
}

QSizeF FolderMenu::designSize() const
{
    if (isHistory())
        return QSizeF(historyWidth, rowFrame(0).bottom() + menuPadding);
    // The custom swatch has the highest index, so its bottom edge is the lowest in the grid and
    // sets the height.
    return QSizeF(folderWidth, swatchFrame(folderPaletteColors().size()).bottom() + menuPadding);
}

QSize FolderMenu::sizeHint() const
{
    return DesignScale::toPixels(*this, designSize());
}

int FolderMenu::rowAt(QPointF point) const
{
    // The history menu stops after one row, so a point where Delete would stand gives -1 there.
    for (int row = 0; row < (isHistory() ? 1 : 2); ++row)
        if (rowFrame(row).contains(point))
            return row;
    return -1;
}

void FolderMenu::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QColor primary = SystemColors::color(SystemColor::label, scheme);
    const auto paintRow = [&](int row, const QString& title, const QString& symbol) {
        const QRectF frame = rowFrame(row);
        // Pointer and keyboard highlights are independent, so two rows can be lit at once.
        if (row == m_hoveredRow || row == m_folders.folderMenuHighlight()) {
            QPainterPath hover;
            hover.addRoundedRect(frame.adjusted(-6, -2, 6, 2), 6, 6);
            painter.fillPath(hover, withOpacity(primary, 0.07));
        }
        const double glyph = SymbolIcons::glyphSide(13);
        SymbolIcons::paint(painter, QRectF(frame.left(), frame.center().y() - glyph / 2, glyph, glyph), symbol, 13, primary);
        painter.setPen(primary);
        rowFont().drawLine(painter, frame.adjusted(glyph + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    };
    if (isHistory()) {
        paintRow(0, QStringLiteral("New Folder"), QStringLiteral("plus"));
        return;
    }
    paintRow(0, QStringLiteral("Rename"), QStringLiteral("pencil"));
    paintRow(1, QStringLiteral("Delete"), QStringLiteral("trash"));
    // The extra 0.5 centres the 1-unit line in the 1-unit band that swatchFrame() leaves for it:
    // 70 + 10 + 0.5 = 80.5.
    const double dividerY = rowFrame(1).bottom() + menuStackSpacing + 0.5;
    painter.setPen(QPen(SystemColors::color(SystemColor::separator, scheme), 1));
    painter.drawLine(QPointF(menuPadding, dividerY), QPointF(folderWidth - menuPadding, dividerY));

    const ClipCategory folder = current();
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    for (qsizetype i = 0; i < palette.size(); ++i)
        FolderColorSwatch::paintPreset(painter, swatchFrame(i), palette[i],
            FolderStripController::usesPresetColor(folder, palette[i]), 0.28, 0.65, scheme);
    std::optional<QColor> glow;
    // A custom colour that does not parse falls back to the preset colour, yet the custom swatch
    // still counts as chosen. Without a custom colour, glow stays empty.
    if (folder.customColorHex)
        glow = parseHexColor(*folder.customColorHex).value_or(folderColor(folder.colorName, scheme));
    FolderColorSwatch::paintCustom(painter, swatchFrame(palette.size()), glow, folder.customColorHex.has_value(), scheme);
    // The keyboard's swatch wears the focus ring.
    if (const qsizetype swatch = m_folders.folderMenuHighlight() - 2; swatch >= 0 && swatch <= palette.size()) {
        // Highlights 0 and 1 are the rows, so 2 is the first preset and, with eight presets, 10 is
        // the custom swatch. Half the pen width is added because a stroke straddles its path; this
        // leaves the full gap clear around the swatch.
        const double middle = FocusRing::gap + FocusRing::width / 2;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(FocusRing::color(scheme), FocusRing::width));
        painter.drawEllipse(swatchFrame(swatch).adjusted(-middle, -middle, middle, middle));
    }
}

void FolderMenu::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = DesignScale::toDesign(*this, event->position());
    const int row = rowAt(point);
    if (isHistory()) {
        if (row == 0)
            m_folders.newFolderFromMenu();
        return;
    }
    // The controller gets the current folder, not the copy from when the menu opened. The actions
    // below run on the press itself, without waiting for the release.
    const ClipCategory folder = current();
    if (row == 0) {
        m_folders.renameFolderFromMenu(folder);
        return;
    }
    if (row == 1) {
        m_folders.deleteFolderFromMenu(folder);
        return;
    }
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    for (qsizetype i = 0; i < palette.size(); ++i) {
        if (FolderColorSwatch::hits(swatchFrame(i), point)) {
            m_folders.applyFolderColor(folder.id, palette[i]);
            return;
        }
    }
    if (FolderColorSwatch::hits(swatchFrame(palette.size()), point))
        m_folders.chooseCustomFolderColor(folder, colorSchemeOf(*this));
}

void FolderMenu::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(DesignScale::toDesign(*this, event->position()));
    // Repaints only when the row changes, not on each pointer move.
    if (row != m_hoveredRow) {
        m_hoveredRow = row;
        update();
    }
}

void FolderMenu::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opened by the keyboard, the menu is on its first item from the start.
    if (auto* announcer = findChild<AccessibleSelectionAnnouncer*>(QString(), Qt::FindDirectChildrenOnly))
        announcer->update();
}

void FolderMenu::leaveEvent(QEvent*)
{
    m_hoveredRow = -1;
    update();
}

bool FolderMenu::event(QEvent* event)
{
    // The history menu has no swatches, so it skips the lookup. Events not answered as tool tips
    // go on to QWidget, which dispatches them to the handlers above.
    const bool answered = !isHistory() && answerToolTip(*this, event, [this](QPoint widgetPoint) {
        const QPointF point = DesignScale::toDesign(*this, widgetPoint);
        return FolderColorSwatch::toolTipAt(point, [this](qsizetype i) { return swatchFrame(i); });
    });
    return answered || QWidget::event(event);
}

} // namespace vorlen
