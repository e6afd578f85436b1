#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QWindow;

namespace vorlen {

// The edge of the anchor the popover's arrow points at; the popover lies on
// that side of the anchor (bottom: below it), or on the opposite side when
// the screen has no room there.
enum class PopoverArrowEdge { top, bottom, leading, trailing };

// A popover: a frameless window beside a rectangle of another window, with an
// arrow pointing at it, closed by a click outside it, by Escape, or when the
// window it belongs to hides. The content is an ordinary widget sized by its
// size hint; the popover draws the rounded panel, border, shadow and arrow
// around it in the anchor window's design scale and colour scheme.
//
// A popover that takes the keyboard (one holding a text editor) becomes the
// active window; the others leave the keyboard with the window they belong to.
class PopoverHost final : public QWidget {
    Q_OBJECT
public:
    // A popover belonging to `anchorWidget`'s window; it is deleted with the
    // anchor widget at the latest.
    explicit PopoverHost(QWidget* anchorWidget, bool takesFocus = false);
    ~PopoverHost() override;

    // Takes ownership of `content` (a previous content is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    QWidget* anchorWidget() const { return m_anchorWidget; }

    // Shows the popover (or moves the open one) next to `anchor`, a rectangle
    // in the anchor widget's own coordinates.
    void present(const QRect& anchor, PopoverArrowEdge arrowEdge);
    // Places it again after the content's size changed.
    void reposition();
    // Makes the open popover the active window, also one made to leave the
    // keyboard where it was (a text the user asks to move into); the
    // content moves its own focus.
    void takeKeyboard();
    // Closes it; closed() follows once per presentation however it closes.
    void dismiss();
    bool isPresented() const { return m_presented; }
    // A popover that leaves the keyboard where it was, and that nothing else
    // in its window closes by Escape, is closed by an Escape pressed in that
    // window, which then does not act on the key itself.
    void setClosesOnEscapeInItsWindow(bool closes) { m_closesOnEscapeInItsWindow = closes; }
    // Where the popover ended up after flipping for room.
    PopoverArrowEdge placedEdge() const { return m_placedEdge; }

    // Whether `window` is an open popover: a window that belongs to its
    // anchor window as much as the anchor window itself does.
    static bool isPopoverWindow(const QWindow* window);
    // Marks a widget that popovers of its window must leave in view (the
    // field the user types in): one that would cover it goes beside its
    // anchor instead, or past the widget.
    static void keepClear(QWidget& widget);

    // The room around the content for the shadow and the arrow, in design units.
    static constexpr double shadowMargin = 14;
    static constexpr double arrowLength = 9;
    static constexpr double arrowWidth = 20;
    static constexpr double cornerRadius = 12;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    // The marked widgets of the anchor window on screen, in global pixels.
    QList<QRectF> keepClearAreas() const;
    QRectF panelRect() const;
    // The panel with its arrow, in design units of the popover.
    QPainterPath panelShape() const;
    bool ownsWidget(const QObject* object) const;
    void handleFocusWindowChange(QWindow* window);

    QPointer<QWidget> m_anchorWidget;
    QPointer<QWidget> m_anchorWindow;
    QWidget* m_content = nullptr;
    bool m_takesFocus = false;
    bool m_closesOnEscapeInItsWindow = false;
    bool m_presented = false;
    QRect m_anchor;
    PopoverArrowEdge m_arrowEdge = PopoverArrowEdge::bottom;
    PopoverArrowEdge m_placedEdge = PopoverArrowEdge::bottom;
    // Where the arrow's tip sits along its edge, in design units of the popover.
    double m_arrowOffset = 0;
};

} // namespace vorlen
