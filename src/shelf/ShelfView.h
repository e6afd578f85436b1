#pragma once

#include "cards/CardFrameTimer.h"
#include "shelf/ShelfAccessibility.h"
#include "shelf/core/ShelfEmptyState.h"
#include "ui/look/ColorScheme.h"

#include <QPointer>
#include <QWidget>

namespace vorlen {

class ClipDropController;
class RailView;
class ShelfController;

// The shelf's root view: a thin widget over the ShelfController, made anew
// for every show. It lays the shelf out at its design size (the panel's
// width divided by the shelf scale, 362 high, anchored to the bottom) and
// paints the background plate and the empty state; the rest are parts:
//
// - the header slot: a row 48 high with 18 of inset at both ends, above the
//   rail. setHeaderContent() puts one widget in it, sized to the row; the
//   view owns it.
// - the sealed clips' line (SealedClipsNotice), between the header and the
//   rail while it shows: the header moves up into the top padding for it.
// - the rail (RailView) while clips are displayed, else the empty state.
// - the overlay slot: covers the whole shelf, above the header and the rail,
//   for the delete-folder confirmation. setOverlayContent() puts one widget in
//   it; the slot shows while that widget is visible.
// - the hidden shortcut layer: a widget without size or paint whose actions'
//   shortcuts stay in effect: add QActions to hiddenShortcutLayer().
//
// Slot widgets are sized in pixels of the window; they draw in design units
// through DesignScale like every other view.
class ShelfView final : public QWidget, public ShelfEmptyStateReading {
    Q_OBJECT
public:
    static constexpr double headerHeight = 48;
    static constexpr double headerInset = 18;
    static constexpr double topPadding = 10;
    static constexpr double bottomPadding = 14;
    static constexpr double stackSpacing = 12;

    explicit ShelfView(ShelfController& controller, QWidget* parent = nullptr,
        CardFrameTimer& frames = CardFrameTimer::shared());
    ~ShelfView() override;

    ShelfController& controller() const { return m_controller; }

    QWidget* headerSlot() const { return m_headerSlot; }
    void setHeaderContent(QWidget* content);
    QWidget* headerContent() const { return m_headerContent; }

    QWidget* overlaySlot() const { return m_overlaySlot; }
    void setOverlayContent(QWidget* content);
    QWidget* overlayContent() const { return m_overlayContent; }

    QWidget* hiddenShortcutLayer() const { return m_hiddenShortcutLayer; }

    // None once the controller has gone (at quit).
    RailView* railView() const { return m_rail; }
    // Clip drags land on the rail, or on the empty state while it shows.
    void setClipDropController(ClipDropController* drops);
    // The rail area's frame (rail or empty state), in design units of this view.
    QRectF railAreaRect() const;
    // The whole shelf at its design size, in design units of this view.
    QRectF shelfRect() const;
    ShelfEmptyState emptyState() const override;
    bool showsEmptyState() const override;
    QRectF emptyStateTitleFrame() const override;
    QRectF emptyStateMessageFrame() const override;
    bool showsSealedClipsNotice() const;
    // The sealed clips' line, in design units; empty while it does not show.
    QRectF sealedClipsNoticeRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether a drag at `point` (pixels) is over the shown empty state.
    bool isOverEmptyState(QPointF point) const;

    // The shelf scale: the window's design scale.
    double scale() const;
    void relayout();
    void updateRailVisibility();
    void paintSealedClipsNotice(QPainter& painter, ColorScheme scheme) const;
    QRect toPixels(const QRectF& designRect) const;

    ShelfController& m_controller;
    RailView* m_rail = nullptr;
    QPointer<ClipDropController> m_drops;
    QWidget* m_headerSlot = nullptr;
    QPointer<QWidget> m_headerContent;
    QWidget* m_overlaySlot = nullptr;
    QPointer<QWidget> m_overlayContent;
    QWidget* m_hiddenShortcutLayer = nullptr;
    bool m_controllerGone = false;
    bool m_painted = false;
};

} // namespace vorlen
