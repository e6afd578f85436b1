/*
 * Draws the folder tabs and the new-folder button, and routes clicks, wheel turns, tab reordering
 * and clip drops to two controllers. relayout() is the hub: it copies the folder list into m_shown
 * and computes m_layout from it, and painting and hit testing read the two by the same index. Tab
 * frames are kept in row coordinates, in design units; toRow() and tabRect() convert from and to
 * widget pixels, scroll offset included. Three motion values animate the reorder and request
 * repaints as they change. Painting also scrolls a newly selected tab into view, so it can change
 * the offset.
 */
#include "shelf/folders/FolderStrip.h"

#include "model/UserPreferences.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/folders/ClipDropController.h"
#include "shelf/folders/FolderAccessible.h"
#include "shelf/folders/FolderStripController.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/PaintedButtonStop.h"
#include "ui/controls/ToolTips.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/DesignScale.h"
#include "ui/look/FolderColor.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QDragEnterEvent>
#include <QImage>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainterPath>
#include <QSet>
#include <QWheelEvent>

#include <algorithm>

namespace vorlen {

namespace {

const SystemFont& tabFont()
{
    // One font both measures and draws the names. If the two differed, tab widths would no longer
    // fit their text.
    static const SystemFont font(FolderStripLayout::tabFontSize, FontWeight::medium);
    return font;
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    // Half the shorter side makes fully round ends whichever way the shape lies: a 100 by 30 tab
    // gets a radius of 15, and a thin upright bar gets half its width.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

FolderStrip::FolderStrip(FolderStripController& folders, ClipDropController& drops, QWidget* parent, FrameTimer& frames)
    : QWidget(parent)
    , m_folders(folders)
    , m_drops(drops)
    , m_slide(1, frames)
    , m_lift(0, frames)
    , m_indicator(0, frames)
{
    // Without this, Qt delivers none of the drag and drop events handled at the end of the class.
    setAcceptDrops(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // The pointer stays the strip's, which draws the button and its tool tip.
    // The button stands beside the strip, over it, in the same place: inside
    // it, a reader would count it as one more tab.
    m_newFolderStop = new PaintedButtonStop(QStringLiteral("New folder"), parent ? parent : this);
    m_newFolderStop->setAttribute(Qt::WA_TransparentForMouseEvents);
    FocusRing::setCornerRadius(*m_newFolderStop, FolderStripLayout::buttonSide / 2);
    // Two routes create a folder. A mouse click passes through the stop and ends in
    // mouseReleaseEvent(), while this signal serves activation by other means, such as the
    // keyboard.
    connect(m_newFolderStop, &QAbstractButton::clicked, &folders, &FolderStripController::beginFolderCreation);
    for (MotionValue* motion : { &m_slide, &m_lift, &m_indicator })
        motion->onChange([this] { update(); });
    connect(&folders, &FolderStripController::folderReorderChanged, this, &FolderStrip::followReorder);
    connect(&folders, &FolderStripController::stripGeometryChanged, this, qOverload<>(&QWidget::update));
    connect(&drops, &ClipDropController::targetedCategoryChanged, this, qOverload<>(&QWidget::update));
    connect(&folders.services().preferences, &UserPreferences::categoriesChanged, this, [this] { relayout(); });
    DesignScale::onChange(*this, [this] { relayout(); });
    relayout();
    announceFolderTabChanges(*this);
}

double FolderStrip::tabNameWidth(const QString& name)
{
    return tabFont().width(name);
}

QSize FolderStrip::sizeHint() const
{
    return DesignScale::toPixels(*this, QSizeF(m_layout.idealFixedWidth, slotHeight));
}

void FolderStrip::relayout()
{
    // Records where the tabs are drawn now, before m_layout is replaced. A reorder that comes
    // during a slide then starts from the tabs' visible positions instead of making them jump.
    QHash<QString, QRectF> before;
    for (qsizetype i = 0; i < m_layout.tabFrames.size() && i < m_layout.folderIDs.size(); ++i)
        before.insert(m_layout.folderIDs[i], shownFrame(i));
    const QList<QString> orderBefore = m_layout.folderIDs;
    // The list and the layout must be replaced together: folderAt() and paintRow() take entry i of
    // one to belong to entry i of the other.
    m_shown = m_folders.services().preferences.categories();
    // Pixels divided by the scale give design units. Only the width is taken from the widget; the
    // layout height is always slotHeight.
    const QSizeF available = QSizeF(width(), height()) / DesignScale::of(*this);
    m_layout = FolderStripLayout::make(m_shown, &FolderStrip::tabNameWidth, QSizeF(available.width(), slotHeight));
    // The row may have become shorter or the strip wider, which can leave the old offset beyond
    // the new end.
    m_scrollOffset = std::clamp(m_scrollOffset, 0.0, m_layout.maxScrollOffset());
    m_folders.storeFolderTabFrames(m_layout.tabFrameMap());
    // A drag moved a folder: the same tabs in a new order slide to their places.
    const bool reordered = m_folders.reorderingCategoryID() && orderBefore != m_layout.folderIDs
        && QSet<QString>(orderBefore.begin(), orderBefore.end()) == QSet<QString>(m_layout.folderIDs.begin(), m_layout.folderIDs.end());
    // The two sets must match, so adding or removing a folder places the tabs at once; a slide
    // needs an old position for each tab.
    if (reordered) {
        m_slideFrom = before;
        // The slide restarts from 0 because shownFrame() reads this value as the progress from the
        // positions just stored in m_slideFrom.
        m_slide.jumpTo(0);
        m_slide.animateTo(1, reorderSpring, isVisible());
    }
    const double scale = DesignScale::of(*this);
    const QRectF button = m_layout.newFolderButton;
    QRect buttonRect = QRectF(button.topLeft() * scale, button.size() * scale).toRect();
    // A stop beside the strip is placed in the parent's coordinates, so the strip's own position
    // has to be added.
    if (m_newFolderStop->parentWidget() != this)
        buttonRect.translate(pos());
    m_newFolderStop->setGeometry(buttonRect);
    reportScrollMetrics();
    // The ideal width may have changed, and with it sizeHint(), which a surrounding layout asks
    // for again only after this call.
    updateGeometry();
    update();
}

QAbstractButton* FolderStrip::newFolderStop() const { return m_newFolderStop; }

QRectF FolderStrip::shownFrame(qsizetype index) const
{
    const QRectF& place = m_layout.tabFrames[index];
    // With no slide running, a tab is at its laid-out place, and m_slideFrom may hold positions
    // from an earlier reorder.
    if (!m_slide.isMoving() || index >= m_layout.folderIDs.size())
        return place;
    const auto from = m_slideFrom.constFind(m_layout.folderIDs[index]);
    if (from == m_slideFrom.constEnd())
        return place;
    const double progress = m_slide.value();
    // Only the left edge travels. Top, width and height come from the new layout at once.
    return { interpolate(from->left(), place.left(), progress), place.top(), place.width(), place.height() };
}

std::optional<QRectF> FolderStrip::shownTabFrame(const QString& folderID) const
{
    const qsizetype index = m_layout.folderIDs.indexOf(folderID);
    if (index < 0 || index >= m_layout.tabFrames.size())
        return std::nullopt;
    return shownFrame(index);
}

void FolderStrip::followReorder()
{
    const bool visible = isVisible();
    if (const std::optional<QString> id = m_folders.reorderingCategoryID()) {
        // The id and the last known centre outlive the drag, because paintRow() still draws the
        // lifted copy while m_lift falls back to 0.
        m_liftedID = id;
        if (const std::optional<QPointF> center = m_folders.draggedFolderTabPreviewCenter())
            m_liftedCenter = *center;
        // Reorder changes arrive again and again during a drag. Checking the target first keeps
        // them from restarting an animation already on its way.
        if (m_lift.target() != 1)
            m_lift.animateTo(1, liftEase, visible);
    } else if (m_lift.target() != 0) {
        m_lift.animateTo(0, dropEase, visible);
    }
    if (const std::optional<QRectF> bar = m_folders.folderReorderIndicatorFrame()) {
        // Kept after the controller stops giving a frame, so the bar can fade out where it last
        // stood.
        m_indicatorFrame = bar;
        if (m_indicator.target() != 1)
            m_indicator.animateTo(1, reorderSpring, visible);
    } else if (m_indicator.target() != 0) {
        m_indicator.animateTo(0, dropEase, visible);
    }
    update();
}

void FolderStrip::hideEvent(QHideEvent* event)
{
    // Hiding ends the motions rather than leaving them to run for a strip that cannot be seen.
    for (MotionValue* motion : { &m_slide, &m_lift, &m_indicator })
        motion->finish();
    // The button beside the strip comes and goes with it.
    if (m_newFolderStop->parentWidget() != this)
        m_newFolderStop->hide();
    QWidget::hideEvent(event);
}

void FolderStrip::showEvent(QShowEvent* event)
{
    // Qt shows and hides only a widget's own children along with it, so a stop beside the strip
    // has to be shown by hand.
    if (m_newFolderStop->parentWidget() != this)
        m_newFolderStop->show();
    QWidget::showEvent(event);
}

void FolderStrip::moveEvent(QMoveEvent* event)
{
    // The stop moves by the same distance as the strip: from x 10 to x 30 shifts it by 20. Its
    // place relative to the strip needs no new layout.
    if (m_newFolderStop->parentWidget() != this)
        m_newFolderStop->move(m_newFolderStop->pos() + event->pos() - event->oldPos());
    QWidget::moveEvent(event);
}

void FolderStrip::reportScrollMetrics()
{
    // The fixed row does not scroll, so it reports nothing. The fades that depend on these numbers
    // are painted only in the scrolling variant.
    if (m_layout.variant != FolderStripLayout::Variant::scrolling)
        return;
    m_folders.updateFolderViewportWidth(m_layout.viewport.width());
    // The content's left edge is the negated offset: scrolled by 40, the row begins at -40
    // relative to the viewport.
    m_folders.updateFolderScrollMetrics(QRectF(-m_scrollOffset, 0, m_layout.contentWidth(),
        m_layout.rowSize.height() + 2 * FolderStripLayout::scrollPaddingY));
}

void FolderStrip::setScrollOffset(double offset)
{
    const double clamped = std::clamp(offset, 0.0, m_layout.maxScrollOffset());
    // A wheel turn past either end clamps to the present offset and stops here, without a report
    // or a repaint.
    if (clamped == m_scrollOffset)
        return;
    m_scrollOffset = clamped;
    reportScrollMetrics();
    update();
}

void FolderStrip::revealSelectedTab()
{
    // The selection changes in the application state (a tab, a key, a clip
    // moved into a folder, a new folder), which the strip reads as it paints
    // rather than observes: the paint is where a change shows. A new width
    // can hide the tab too; a reorder by drag, which lays the row out again
    // at the same width, must not scroll it under the pointer.
    const QString& selected = m_folders.services().selection.selectedCategory().id;
    const double viewportWidth = m_layout.viewport.width();
    if (m_revealedFolderID == selected && m_revealedViewportWidth == viewportWidth)
        return;
    // Remembering both values lets the user scroll the selected tab out of view. The next paint
    // leaves the row alone until the selection or the width changes.
    m_revealedFolderID = selected;
    m_revealedViewportWidth = viewportWidth;
    const qsizetype index = m_layout.folderIDs.indexOf(selected);
    if (index >= 0)
        setScrollOffset(m_layout.offsetRevealing(index, m_scrollOffset));
}

void FolderStrip::resizeEvent(QResizeEvent*)
{
    relayout();
}

QPointF FolderStrip::toRow(QPointF widgetPoint) const
{
    // With the row starting at 20 and scrolled by 60, a point at design x 100 is at 100 - 20 + 60
    // = 140 in the row.
    QPointF point = DesignScale::toDesign(*this, widgetPoint) - m_layout.rowOrigin;
    if (m_layout.variant == FolderStripLayout::Variant::scrolling)
        point.rx() += m_scrollOffset;
    return point;
}

std::optional<ClipCategory> FolderStrip::folderAt(QPointF widgetPoint) const
{
    const QPointF design = DesignScale::toDesign(*this, widgetPoint);
    // Tabs scrolled out of sight keep their row frames, so without this check a point outside the
    // viewport could hit a hidden tab.
    if (m_layout.variant == FolderStripLayout::Variant::scrolling && !m_layout.viewport.contains(design))
        return std::nullopt;
    const QPointF row = toRow(widgetPoint);
    // Tests the laid-out frames, not the sliding ones, so during a slide a tab answers at its
    // destination. The corners outside the capsule do not count.
    for (qsizetype i = 0; i < m_layout.tabFrames.size() && i < m_shown.size(); ++i)
        if (capsule(m_layout.tabFrames[i]).contains(row))
            return m_shown[i];
    return std::nullopt;
}

bool FolderStrip::isOnNewFolderButton(QPointF widgetPoint) const
{
    const QRectF button = m_layout.newFolderButton;
    QPainterPath circle;
    circle.addEllipse(button);
    // Only the circle counts as the button, not the corners of its square.
    return circle.contains(DesignScale::toDesign(*this, widgetPoint));
}

std::optional<QRect> FolderStrip::tabRect(const QString& folderID) const
{
    const qsizetype index = m_layout.folderIDs.indexOf(folderID);
    if (index < 0)
        return std::nullopt;
    // The reverse of toRow(): adds the row origin and subtracts the scroll offset. The result is
    // not cut to the viewport, so a scrolled-out tab can give a rectangle beyond it.
    QRectF frame = m_layout.tabFrames[index].translated(m_layout.rowOrigin);
    if (m_layout.variant == FolderStripLayout::Variant::scrolling)
        frame.translate(-m_scrollOffset, 0);
    const double scale = DesignScale::of(*this);
    // Rounds outwards so that the whole tab is covered: a frame from 10.4 to 50.2 becomes 10 to
    // 51.
    return QRectF(frame.topLeft() * scale, frame.size() * scale).toAlignedRect();
}

std::optional<ClipCategory> FolderStrip::shownFolder(const QString& folderID) const
{
    for (const ClipCategory& folder : m_shown)
        if (folder.id == folderID)
            return folder;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Painting

QColor FolderStrip::folderTabBorderColor(const std::optional<ClipCategory>& folder, bool isSelected,
    bool isDropTargeted, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    // Without a folder, as for the new-folder button, or in a resting state, the border is the
    // neutral separator. In dark mode selected and targeted tabs share one strength; in light mode
    // the selected one is stronger.
    if (folder && (isSelected || isDropTargeted))
        return withOpacity(folderColor(*folder, scheme), dark ? 0.82 : (isSelected ? 0.72 : 0.64));
    return systemColorAt(SystemColor::separator, scheme, dark ? 0.34 : 0.58);
}

void FolderStrip::paintTabChip(QPainter& painter, const QRectF& frame, const ClipCategory& folder, bool isSelected,
    bool isDropTargeted, bool isBeingDragged, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    const QColor tint = folderColor(folder, scheme);
    painter.save();
    // Multiplies the opacity already set instead of replacing it, so the fades that paintRow()
    // applies around this call are kept.
    painter.setOpacity(painter.opacity() * (isBeingDragged ? 0.26 : 1));
    if (isDropTargeted) {
        const QPointF center = frame.center();
        // Scaling works from the origin, so the centre is moved there first and back afterwards.
        // The tab grows by 7 % around its middle, and the -1 raises it by one unit.
        painter.translate(center.x(), center.y() - 1);
        painter.scale(1.07, 1.07);
        painter.translate(-center);
    }
    const QPainterPath shape = capsule(frame);
    // The shadow comes before the fills so that it lies beneath the capsule.
    if (isSelected) {
        BlurEffects::drawRoundedShadow(painter, frame, frame.height() / 2, QColor::fromRgbF(0, 0, 0, dark ? 0.18f : 0.06f),
            dark ? 7 : 6, QPointF(0, dark ? 2 : 1));
    }
    // Keeps the dot below free of an outline. The capsule is not affected, since fillPath and
    // strokePath are given their own brush and pen.
    painter.setPen(Qt::NoPen);
    if (isSelected || isDropTargeted) {
        if (dark) {
            painter.fillPath(shape, withOpacity(tint, 0.26));
        } else {
            // In light mode the tint lies over a nearly opaque white, which keeps what is behind
            // the strip from muddying it.
            painter.fillPath(shape, whiteAt(isSelected ? 0.82 : 0.76));
            painter.fillPath(shape, withOpacity(tint, isSelected ? 0.22 : 0.16));
        }
    } else {
        painter.fillPath(shape, systemColorAt(SystemColor::controlBackground, scheme, dark ? 0.34 : 0.72));
    }
    const bool emphasised = isSelected || isDropTargeted;
    painter.strokePath(shape, QPen(folderTabBorderColor(folder, isSelected, isDropTargeted, scheme), emphasised ? 1.25 : 1));

    const double dotX = frame.left() + FolderStripLayout::tabHorizontalPadding;
    painter.setBrush(tint);
    painter.drawEllipse(QRectF(dotX, frame.center().y() - 4, 8, 8));
    const double textX = dotX + FolderStripLayout::tabDotSide + FolderStripLayout::tabDotSpacing;
    painter.setPen(systemColorAt(emphasised ? SystemColor::label : SystemColor::secondaryLabel, scheme));
    // The half unit is slack for rounding, as the tab is laid out from the measured width of this
    // same name.
    tabFont().drawLine(painter, QRectF(textX, frame.top(), frame.right() - FolderStripLayout::tabHorizontalPadding - textX + 0.5, frame.height()),
        Qt::AlignLeft | Qt::AlignVCenter, folder.displayName);
    painter.restore();
}

void FolderStrip::paintRow(QPainter& painter, ColorScheme scheme) const
{
    const double lift = m_lift.value();
    for (qsizetype i = 0; i < m_layout.tabFrames.size() && i < m_shown.size(); ++i) {
        const ClipCategory& folder = m_shown[i];
        // The dragged tab fades to a quarter as its copy lifts, and back.
        const bool lifted = lift > 0 && m_liftedID == folder.id;
        painter.save();
        if (lifted)
            painter.setOpacity(painter.opacity() * interpolate(1.0, 0.26, lift));
        // Drawn at the sliding position, which can differ from the place folderAt() tests until
        // the slide ends.
        paintTabChip(painter, shownFrame(i), folder, m_folders.isSelected(folder), m_drops.isDropTargeted(folder),
            false, scheme);
        painter.restore();
    }
    // The row's overlay: the accent bar beside the target, then the lifted tab.
    const bool dark = scheme == ColorScheme::dark;
    const double indicator = m_indicator.value();
    if (indicator > 0 && m_indicatorFrame) {
        const QRectF bar = *m_indicatorFrame;
        const QColor accent = SystemColors::color(SystemColor::accent, scheme);
        painter.save();
        // Opacity is capped at 1 because a spring can overshoot, while the scale below may follow
        // it. At 1.1 the bar is fully opaque and 0.84 + 0.176 = 1.016 times its size.
        painter.setOpacity(painter.opacity() * std::min(1.0, indicator));
        const double grow = 0.84 + 0.16 * indicator;
        painter.translate(bar.center());
        painter.scale(grow, grow);
        painter.translate(-bar.center());
        BlurEffects::drawRoundedShadow(painter, bar, 1.5, withOpacity(accent, dark ? 0.36 : 0.18), 5, QPointF(0, 1));
        painter.fillPath(capsule(bar), withOpacity(accent, dark ? 0.95 : 0.9));
        painter.restore();
    }
    const std::optional<QPointF> dragged = m_folders.draggedFolderTabPreviewCenter();
    // During a drag the copy needs a centre from the controller. Once no reorder is running, it is
    // drawn at the stored centre until the lift reaches 0.
    if (lift > 0 && m_liftedID && (dragged || !m_folders.reorderingCategoryID())) {
        const QPointF center = dragged.value_or(m_liftedCenter);
        // Looked up by id because only the id is kept across the drag. The fallback gives
        // something to draw if the folder is gone before the copy has faded.
        const ClipCategory folder = m_folders.services().preferences.category(*m_liftedID).value_or(ClipCategory::fallback(*m_liftedID));
        const QSizeF size(FolderStripLayout::tabWidth(tabNameWidth(folder.displayName)), FolderStripLayout::tabHeight);
        // The copy is sized from the folder's name alone, so it does not depend on a tab in the
        // current layout.
        QRectF frame(QPointF(), size);
        frame.moveCenter(center);
        painter.save();
        painter.setOpacity(painter.opacity() * std::min(1.0, lift));
        // It comes up from 96 % to its lifted 106 %.
        const double grow = 1.06 * (0.96 + 0.04 * lift);
        painter.translate(center);
        painter.scale(grow, grow);
        painter.translate(-center);
        BlurEffects::drawRoundedShadow(painter, frame, frame.height() / 2, QColor::fromRgbF(0, 0, 0, dark ? 0.32f : 0.13f),
            dark ? 12 : 8, QPointF(0, dark ? 6 : 3));
        painter.setOpacity(painter.opacity() * 0.94);
        // The copy wears the selected look whether or not its folder is selected.
        paintTabChip(painter, frame, folder, true, false, false, scheme);
        painter.restore();
    }
}

void FolderStrip::paintEvent(QPaintEvent*)
{
    // Has to come first, since it can change the offset that the rest of the paint uses. The
    // update it may request leads to one more paint, which finds the selection already revealed.
    revealSelectedTab();
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const bool dark = scheme == ColorScheme::dark;

    if (m_layout.variant == FolderStripLayout::Variant::fixed) {
        painter.save();
        painter.translate(m_layout.rowOrigin);
        paintRow(painter, scheme);
        painter.restore();
    } else {
        // The scrolled row is drawn into a layer, then faded at the edges
        // behind which more tabs hide.
        const QRectF viewport = m_layout.viewport;
        const double ratio = DesignScale::pixelRatio(*this);
        // Sized in device pixels to stay sharp: a 300 by 40 viewport at ratio 2 needs 600 by 80.
        // The minimum of 1 by 1 avoids a null image, on which a painter cannot begin.
        QImage layer((viewport.size() * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // From here on the layer's painter works in design units, like the painter of the widget.
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            // The enclosing block ends this painter before the layer is drawn to the widget.
            QPainter layerPainter(&layer);
            layerPainter.setRenderHint(QPainter::Antialiasing);
            // The layer's origin is the viewport's corner, so the row is shifted by its distance
            // from that corner, less the scroll offset.
            layerPainter.translate(m_layout.rowOrigin - viewport.topLeft() - QPointF(m_scrollOffset, 0));
            paintRow(layerPainter, scheme);
            const double fade = FolderStripLayout::fadeWidth(viewport.width());
            // The fades belong to the edges of the layer, so the row's shift must be dropped
            // before they are painted.
            layerPainter.resetTransform();
            // This mode multiplies what is already drawn by the alpha of the source. Black keeps
            // the tabs and transparent erases them; the gradient's colour itself does not show.
            layerPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            if (m_folders.folderStripFadesLeading()) {
                QLinearGradient leading(0, 0, fade, 0);
                leading.setColorAt(0, Qt::transparent);
                leading.setColorAt(1, Qt::black);
                layerPainter.fillRect(QRectF(0, 0, fade, viewport.height()), leading);
            }
            if (m_folders.folderStripOverflowsTrailing()) {
                QLinearGradient trailing(viewport.width() - fade, 0, viewport.width(), 0);
                trailing.setColorAt(0, Qt::black);
                trailing.setColorAt(1, Qt::transparent);
                layerPainter.fillRect(QRectF(viewport.width() - fade, 0, fade, viewport.height()), trailing);
            }
        }
        painter.drawImage(viewport.topLeft(), layer);
    }

    // The "New folder" button.
    const QRectF button = m_layout.newFolderButton;
    QPainterPath circle;
    circle.addEllipse(button);
    painter.fillPath(circle, systemColorAt(SystemColor::controlBackground, scheme, dark ? 0.34 : 0.74));
    painter.strokePath(circle, QPen(folderTabBorderColor(std::nullopt, false, false, scheme), 1));
    SymbolIcons::paint(painter, button, QStringLiteral("plus"), 14, systemColorAt(SystemColor::secondaryLabel, scheme));

    if (m_keyboardFocusShown) {
        // The ring is painted after the layer, so the edge fades do not dim it.
        if (const std::optional<QRect> tab = tabRect(m_folders.services().selection.selectedCategory().id)) {
            const double scale = DesignScale::of(*this);
            const double middle = FocusRing::gap + FocusRing::width / 2;
            // tabRect() answers in widget pixels, while this painter works in design units, so the
            // scale is divided out again.
            const QRectF frame = QRectF(QPointF(tab->topLeft()) / scale, QSizeF(tab->size()) / scale)
                                     .adjusted(-middle, -middle, middle, middle);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(FocusRing::color(scheme), FocusRing::width));
            painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        }
    }
}

void FolderStrip::setKeyboardFocusShown(bool shown)
{
    if (m_keyboardFocusShown == shown)
        return;
    m_keyboardFocusShown = shown;
    update();
    // The selected tab may be the same as before the focus came, so it is announced again although
    // nothing in the selection changed.
    if (shown) {
        if (auto* announcer = findChild<AccessibleSelectionAnnouncer*>(QString(), Qt::FindDirectChildrenOnly))
            announcer->announceAgain();
    }
}

// ---------------------------------------------------------------------------
// Input

bool FolderStrip::event(QEvent* event)
{
    const bool answered = answerToolTip(*this, event, [this](QPoint point) {
        // The button is asked first. Where there is neither button nor tab, the text is empty.
        if (isOnNewFolderButton(point))
            return QStringLiteral("New folder");
        const auto folder = folderAt(point);
        return folder ? FolderStripController::tabHelpText(*folder) : QString();
    });
    return answered || QWidget::event(event);
}

void FolderStrip::mousePressEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    if (event->button() == Qt::RightButton) {
        // The menu opens on the press, and the right button takes no part in the press and release
        // tracking below.
        if (const auto folder = folderAt(position))
            m_folders.openFolderMenu(*folder);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (isOnNewFolderButton(position)) {
        // Only noted here. The folder is created on release, and only if the pointer is still on
        // the button, so moving off it cancels.
        m_buttonPressed = true;
        return;
    }
    // The start is stored in row coordinates, so a scroll during the press does not falsify the
    // distance dragged.
    if (const auto folder = folderAt(position))
        m_press = Press { *folder, toRow(position), false };
}

void FolderStrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_press || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF row = toRow(event->position());
    if (!m_press->reordering) {
        // Clipboard History cannot be dragged. Other tabs wait for the threshold, so that a
        // slightly shaky click still selects.
        if (m_press->folder.id == ClipCategory::historyID()
            || !FolderStripController::passesReorderThreshold(m_press->rowStart, row))
            return;
        // Once set, this holds until the release: bringing the tab back near its start does not
        // turn the drag into a click.
        m_press->reordering = true;
    }
    m_folders.handleFolderReorderDrag(m_press->folder, m_press->rowStart, row);
}

void FolderStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_buttonPressed) {
        m_buttonPressed = false;
        if (isOnNewFolderButton(event->position()))
            m_folders.beginFolderCreation();
        return;
    }
    if (!m_press)
        return;
    // The press is copied and cleared before any call out, so code that runs as a result finds no
    // press in progress.
    const Press press = *m_press;
    m_press.reset();
    if (press.reordering) {
        m_folders.endFolderReorder();
        return;
    }
    // A click needs press and release on the same tab; releasing on another one selects nothing.
    if (const auto folder = folderAt(event->position()); folder && folder->id == press.folder.id) {
        emit tabClicked();
        m_folders.selectFolder(*folder);
    }
}

void FolderStrip::wheelEvent(QWheelEvent* event)
{
    if (m_layout.variant != FolderStripLayout::Variant::scrolling) {
        // An ignored wheel event goes on to the parent widget.
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Most X11 wheels turn vertically: either direction scrolls the row.
    const double delta = !pixels.isNull() ? (pixels.x() != 0 ? pixels.x() : pixels.y())
                                          : (angle.x() != 0 ? angle.x() : angle.y()) / 120.0 * 40;
    // One wheel notch of 120 makes a delta of 40 pixels, which at scale 2 moves the row by 20
    // units. A positive delta moves towards the start of the row.
    setScrollOffset(m_scrollOffset - delta / DesignScale::of(*this));
    event->accept();
}

void FolderStrip::setDropTarget(const std::optional<ClipCategory>& folder)
{
    // Drag moves arrive continuously; the controller hears only of changes.
    if (m_dropTarget == folder)
        return;
    // The old target is cleared before the new one is set, so the strip does not mark two folders
    // at once.
    if (m_dropTarget)
        m_drops.setFolderDropTargeted(*m_dropTarget, false);
    m_dropTarget = folder;
    if (m_dropTarget)
        m_drops.setFolderDropTargeted(*m_dropTarget, true);
}

void FolderStrip::dragEnterEvent(QDragEnterEvent* event)
{
    // Judges only the dragged data, not the position. Accepting here is what makes Qt send the
    // move events, where each tab is judged.
    if (m_drops.folderDropProposal(*event->mimeData()) == ClipDropProposal::refuse) {
        event->ignore();
        return;
    }
    event->accept();
}

void FolderStrip::dragMoveEvent(QDragMoveEvent* event)
{
    const auto folder = folderAt(event->position());
    setDropTarget(folder);
    const Qt::DropAction action = ClipDropController::dropAction(m_drops.folderDropProposal(*event->mimeData()));
    if (!folder || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The action is set before the plain accept(), which keeps it in place of the one the drag
    // source proposed.
    event->setDropAction(action);
    event->accept();
}

void FolderStrip::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropTarget(std::nullopt);
}

void FolderStrip::dropEvent(QDropEvent* event)
{
    const auto folder = folderAt(event->position());
    // A drop is not followed by a leave event, so the highlight is cleared here, before the
    // outcome is known and for failed drops too.
    setDropTarget(std::nullopt);
    // The move happens inside this condition. Off the tabs it is not tried, and if it fails the
    // drop is ignored.
    if (!folder || !m_drops.moveDroppedClipToFolder(*event->mimeData(), *folder)) {
        event->ignore();
        return;
    }
    event->setDropAction(ClipDropController::dropAction(m_drops.folderDropProposal(*event->mimeData())));
    event->accept();
}

} // namespace vorlen
