#pragma once

#include "cards/CardFrameTimer.h"
#include "cards/CardInputs.h"
#include "cards/CardPainter.h"
#include "cards/ClipCardActions.h"
#include "ui/look/ColorScheme.h"

#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;

namespace vorlen {

class ClipCardController;
class PopoverHost;
class RenameField;

// One clip as a card: paints what its controller says and forwards the
// pointer to it. The widget is the card plus `margins()` of room for its
// shadow and drag halo, which fit inside half the rail's spacing.
class ClipCardView final : public QWidget {
    Q_OBJECT
public:
    explicit ClipCardView(QWidget* parent = nullptr, CardFrameTimer& frames = CardFrameTimer::shared());
    ~ClipCardView() override;

    ClipCardController& controller() const { return *m_controller; }
    void setInputs(CardInputs inputs);
    void setActions(ClipCardActions actions);
    void setServices(ClipCardServices services) { m_services = services; }

    // The open popovers and the rename field, none when closed.
    PopoverHost* previewPopover() const { return m_previewPopover; }
    PopoverHost* intelligenceResultPopover() const { return m_resultPopover; }
    PopoverHost* intelligenceMenuPopover() const { return m_menuPopover; }
    RenameField* titleField() const { return m_titleField; }
    // The card's own menu while it is open (a child of the card: it goes with it).
    QMenu* openContextMenu() const;

    // Design units around the card's own 246 x 268.
    static QMarginsF margins() { return { 10, 4, 10, 16 }; }
    // The card's frame inside the widget, in design units.
    static QRectF cardFrame();

    QSize sizeHint() const override;
    // The surface image kept between frames (null until first painted).
    const QImage& cachedSurface() const { return m_surface; }

signals:
    void contextMenuClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Whether a widget point lies on the card's rounded shape.
    bool hits(QPointF widgetPoint) const;
    void setHovering(bool hovering);
    void invalidateSurface();
    // Opens, moves, refreshes or closes each popover to match the card's state.
    void syncPopovers();
    void syncPreviewPopover();
    // Tells a reader that a preview of text or code opened beside the card it stays on.
    void tellPreviewOpened(bool readByCaret);
    void syncResultPopover();
    void syncMenuPopover();
    void syncTitleField();
    // A new popover in `slot`; `closedByItself` runs when it closes without the card asking.
    PopoverHost* openPopover(PopoverHost*& slot, bool takesFocus, std::function<void()> closedByItself);
    void closePopover(PopoverHost*& slot);
    // A rectangle of the card (design units, card coordinates) in widget pixels.
    QRect widgetRect(const QRectF& cardRect) const;

    ClipCardController* m_controller = nullptr;
    QImage m_surface;
    bool m_surfaceValid = false;
    double m_surfaceRatio = 0;
    ColorScheme m_surfaceScheme = ColorScheme::light;
    CardMotion m_surfaceMotion;
    std::optional<QPointF> m_pressedAt;
    bool m_hovering = false;
    ClipCardServices m_services;
    PopoverHost* m_previewPopover = nullptr;
    // What the open preview was built from; other input changes keep it (and a playing video) as it is.
    CardInputs m_previewInputs;
    PopoverHost* m_resultPopover = nullptr;
    PopoverHost* m_menuPopover = nullptr;
    RenameField* m_titleField = nullptr;
    QPointer<QMenu> m_contextMenu;
};

} // namespace vorlen
