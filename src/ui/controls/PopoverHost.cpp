#include "ui/controls/PopoverHost.h"

#include "ui/look/BlurEffects.h"
#include "ui/look/DesignScale.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/look/SystemColors.h"
#include "ui/look/WindowShape.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QTransform>
#include <QWindow>

#include <algorithm>

namespace vorlen {

namespace {

constexpr const char* popoverProperty = "vorlenPopover";
constexpr const char* keepClearProperty = "vorlenKeepClearOfPopovers";

Qt::WindowFlags popoverFlags(bool takesFocus)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint;
    if (!takesFocus)
        flags |= Qt::WindowDoesNotAcceptFocus;
    return flags;
}

bool isVertical(PopoverArrowEdge edge) { return edge == PopoverArrowEdge::top || edge == PopoverArrowEdge::bottom; }

PopoverArrowEdge opposite(PopoverArrowEdge edge)
{
    switch (edge) {
    case PopoverArrowEdge::top:
        return PopoverArrowEdge::bottom;
    case PopoverArrowEdge::bottom:
        return PopoverArrowEdge::top;
    case PopoverArrowEdge::leading:
        return PopoverArrowEdge::trailing;
    case PopoverArrowEdge::trailing:
        break;
    }
    return PopoverArrowEdge::leading;
}

// To a reader a popover is a dialog, named by its content (the popover's
// title); one that holds a menu is that menu's window, and a menu, which a
// reader does not announce as "dialog" ahead of the menu's first item.
class PopoverAccessible final : public QAccessibleWidget {
public:
    explicit PopoverAccessible(PopoverHost* host)
        : QAccessibleWidget(host, QAccessible::Dialog)
    {
    }
    QAccessible::Role role() const override
    {
        // Asked each time: the content comes after the host is made, and may change.
        QWidget* content = static_cast<PopoverHost*>(widget())->content();
        QAccessibleInterface* inside = content ? QAccessible::queryAccessibleInterface(content) : nullptr;
        return inside && inside->role() == QAccessible::PopupMenu ? QAccessible::PopupMenu : QAccessible::Dialog;
    }
};

QAccessibleInterface* popoverAccessible(const QString&, QObject* object)
{
    auto* host = qobject_cast<PopoverHost*>(object);
    return host ? new PopoverAccessible(host) : nullptr;
}

// Where a popover's panel goes, in global pixels: beside its anchor on the
// asked side, on the screen, clear of the widgets marked to stay in view.
struct PopoverPlacing {
    QRectF anchor;
    QRectF screen;
    // The screen less room for the shadow and the rounded corners: a panel
    // flush with the screen's edge looks cut.
    QRectF room;
    QSizeF contentSize;
    double arrow = 0;
    double margin = 0;
    // How far the arrow keeps from the panel's corners.
    double inset = 0;
    bool rightToLeft = false;

    // The panel beside the anchor on the side of `edge`.
    QRectF panelFor(PopoverArrowEdge edge) const
    {
        QRectF panel { QPointF(0, 0), contentSize };
        bool right = edge == PopoverArrowEdge::trailing;
        if (rightToLeft && !isVertical(edge))
            right = !right;
        switch (edge) {
        case PopoverArrowEdge::bottom:
            panel.moveTop(anchor.bottom() + arrow);
            break;
        case PopoverArrowEdge::top:
            panel.moveBottom(anchor.top() - arrow);
            break;
        default:
            if (right)
                panel.moveLeft(anchor.right() + arrow);
            else
                panel.moveRight(anchor.left() - arrow);
            break;
        }
        if (isVertical(edge))
            panel.moveLeft(anchor.center().x() - panel.width() / 2);
        else
            panel.moveTop(anchor.center().y() - panel.height() / 2);
        return panel;
    }

    // The asked side, flipped when it lacks the room and the other has more.
    PopoverArrowEdge sideWithRoom(PopoverArrowEdge edge) const
    {
        const QRectF panel = panelFor(edge);
        const double overflow = std::max({ 0.0, screen.top() - panel.top(), panel.bottom() - screen.bottom(),
            screen.left() - panel.left(), panel.right() - screen.right() });
        if (overflow <= 0)
            return edge;
        // Only the overflow across the arrow's axis counts: sliding along it is free.
        const auto across = [&](const QRectF& r) {
            return isVertical(edge) ? std::max({ 0.0, screen.top() - r.top(), r.bottom() - screen.bottom() })
                                    : std::max({ 0.0, screen.left() - r.left(), r.right() - screen.right() });
        };
        return across(panel) > 0 && across(panelFor(opposite(edge))) < across(panel) ? opposite(edge) : edge;
    }

    // Slides the panel along its edge to stay on the screen.
    void slide(QRectF& placed, PopoverArrowEdge along) const
    {
        if (isVertical(along))
            placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - placed.width())));
        else
            placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() - placed.height())));
    }

    // A marked widget stays in view: the panel goes beside its anchor, below
    // the widget where it must, else past the widget on its own side.
    // A popover of the marked widget itself cannot leave it.
    void keepClear(QRectF& panel, PopoverArrowEdge& edge, QList<QRectF> keep) const
    {
        keep.removeIf([this](const QRectF& area) { return area.intersects(anchor); });
        const auto covers = [&keep](const QRectF& placed) {
            return std::any_of(keep.cbegin(), keep.cend(), [&placed](const QRectF& area) { return placed.intersects(area); });
        };
        if (!covers(panel))
            return;
        for (const PopoverArrowEdge side : { PopoverArrowEdge::trailing, PopoverArrowEdge::leading }) {
            QRectF beside = panelFor(side);
            if (beside.left() < room.left() || beside.right() > room.right())
                continue;
            slide(beside, side);
            for (const QRectF& area : keep) {
                if (beside.intersects(area))
                    beside.moveTop(area.bottom() + margin);
            }
            // The arrow must still meet the anchor beside it.
            if (beside.bottom() > room.bottom() || covers(beside) || anchor.center().y() < beside.top() + inset
                || anchor.center().y() > beside.bottom() - inset)
                continue;
            edge = side;
            panel = beside;
            return;
        }
        if (!isVertical(edge))
            return;
        for (const QRectF& area : keep) {
            if (!panel.intersects(area))
                continue;
            if (edge == PopoverArrowEdge::top)
                panel.moveBottom(area.top() - margin);
            else
                panel.moveTop(area.bottom() + margin);
        }
    }
};

} // namespace

PopoverHost::PopoverHost(QWidget* anchorWidget, bool takesFocus)
    : QWidget(anchorWidget, popoverFlags(takesFocus))
    , m_anchorWidget(anchorWidget)
    , m_anchorWindow(anchorWidget ? anchorWidget->window() : nullptr)
    , m_takesFocus(takesFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Palette and font come from the window the popover belongs to, so it
    // draws in that window's colour scheme.
    setAttribute(Qt::WA_WindowPropagation);
    if (!takesFocus)
        setAttribute(Qt::WA_ShowWithoutActivating);
    setProperty(popoverProperty, true);
    installAccessibleFactory(popoverAccessible);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &PopoverHost::handleFocusWindowChange);
}

PopoverHost::~PopoverHost()
{
    if (m_presented)
        qApp->removeEventFilter(this);
}

void PopoverHost::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->show();
        setAccessibleName(m_content->accessibleName());
        setAccessibleDescription(m_content->accessibleDescription());
    }
    if (m_presented)
        reposition();
}

void PopoverHost::present(const QRect& anchor, PopoverArrowEdge arrowEdge)
{
    m_anchor = anchor;
    m_arrowEdge = arrowEdge;
    if (m_anchorWidget)
        DesignScale::set(*this, DesignScale::of(*m_anchorWidget));
    place();
    if (!m_presented) {
        m_presented = true;
        qApp->installEventFilter(this);
    }
    show();
    raise();
    // Asked after what the present change closes: a popover that moves to
    // another card is built there first and closed here after, and the
    // closing one gives the keyboard back to the window behind.
    if (m_takesFocus)
        QTimer::singleShot(0, this, [this] {
            if (m_presented)
                activateWindow();
        });
}

void PopoverHost::takeKeyboard()
{
    if (!m_presented)
        return;
    if (windowFlags() & Qt::WindowDoesNotAcceptFocus) {
        // Told to the window as it stands: the widget's own setter would
        // hide it and show it again.
        overrideWindowFlags(windowFlags() & ~Qt::WindowDoesNotAcceptFocus);
        if (QWindow* window = windowHandle())
            window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
    activateWindow();
}

void PopoverHost::reposition()
{
    if (m_presented)
        place();
}

void PopoverHost::dismiss()
{
    if (!m_presented)
        return;
    m_presented = false;
    qApp->removeEventFilter(this);
    // A popover that held the keyboard gives it back to the window it
    // belongs to: left to the window manager, it could go to another program
    // while that window stays on screen.
    const bool heldKeyboard = isActiveWindow();
    // Asked while the popover still has it: a window manager that guards
    // the keyboard hands it between two windows of one program, and may
    // give it elsewhere once the popover is gone.
    if (heldKeyboard && m_anchorWindow && m_anchorWindow->isVisible())
        m_anchorWindow->activateWindow();
    hide();
    emit closed();
}

bool PopoverHost::isPopoverWindow(const QWindow* window)
{
    for (const QWindow* w = window; w; w = w->transientParent()) {
        for (const QWidget* topLevel : QApplication::topLevelWidgets()) {
            if (topLevel->windowHandle() == w && topLevel->property(popoverProperty).toBool())
                return true;
        }
    }
    return false;
}

void PopoverHost::keepClear(QWidget& widget)
{
    widget.setProperty(keepClearProperty, true);
}

QList<QRectF> PopoverHost::keepClearAreas() const
{
    QList<QRectF> areas;
    if (!m_anchorWindow)
        return areas;
    for (const QWidget* widget : m_anchorWindow->findChildren<QWidget*>()) {
        if (widget->property(keepClearProperty).toBool() && widget->isVisible())
            areas.append(QRectF(widget->mapToGlobal(QPoint(0, 0)), QSizeF(widget->size())));
    }
    return areas;
}

void PopoverHost::place()
{
    const double scale = DesignScale::of(*this);
    const QSize contentSize = m_content ? m_content->sizeHint().expandedTo(QSize(1, 1)) : QSize(1, 1);
    const double margin = shadowMargin * scale;

    PopoverPlacing placing;
    placing.anchor = m_anchor;
    placing.screen = QRectF(0, 0, 1e6, 1e6);
    if (m_anchorWidget) {
        placing.anchor.moveTopLeft(m_anchorWidget->mapToGlobal(m_anchor.topLeft()));
        if (const QScreen* s = m_anchorWidget->screen())
            placing.screen = s->availableGeometry();
    }
    placing.room = placing.screen.adjusted(margin, margin, -margin, -margin);
    placing.contentSize = QSizeF(contentSize);
    placing.arrow = arrowLength * scale;
    placing.margin = margin;
    placing.inset = (cornerRadius + arrowWidth / 2) * scale;
    placing.rightToLeft = m_anchorWidget && m_anchorWidget->layoutDirection() == Qt::RightToLeft;
    const QRectF& anchor = placing.anchor;

    PopoverArrowEdge edge = placing.sideWithRoom(m_arrowEdge);
    QRectF panel = placing.panelFor(edge);
    placing.slide(panel, edge);
    placing.keepClear(panel, edge, keepClearAreas());
    m_placedEdge = edge;

    // The arrow points at the anchor's centre, kept clear of the corners.
    const double tip = isVertical(edge) ? anchor.center().x() - panel.left() : anchor.center().y() - panel.top();
    const double length = isVertical(edge) ? panel.width() : panel.height();
    const double inset = placing.inset;
    m_arrowOffset = std::clamp(tip, std::min(inset, length / 2), std::max(length - inset, length / 2)) / scale;

    const QRect frame = panel.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    setGeometry(frame);
    if (m_content)
        m_content->setGeometry(QRect(QPoint(int(std::lround(panel.left() - frame.left())),
                                         int(std::lround(panel.top() - frame.top()))),
            contentSize));
    // Without a compositor the shadow and the rounded corners would show black.
    WindowShape::cutToShape(*this, QTransform::fromScale(scale, scale).map(panelShape()));
    update();
}

QRectF PopoverHost::panelRect() const
{
    const double scale = DesignScale::of(*this);
    if (!m_content)
        return QRectF(QPointF(shadowMargin, shadowMargin), QSizeF(1, 1));
    const QRect content = m_content->geometry();
    return QRectF(QPointF(content.topLeft()) / scale, QSizeF(content.size()) / scale);
}

QPainterPath PopoverHost::panelShape() const
{
    const QRectF panel = panelRect();
    QPainterPath shape;
    shape.addRoundedRect(panel, cornerRadius, cornerRadius);
    QPainterPath arrow;
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const double half = arrowWidth / 2;
    // The arrow sits on the panel's side facing the anchor: a popover below
    // its anchor points up from its top edge.
    switch (m_placedEdge) {
    case PopoverArrowEdge::bottom: {
        const double x = panel.left() + m_arrowOffset;
        arrow.moveTo(x - half, panel.top() + 1);
        arrow.lineTo(x, panel.top() - arrowLength);
        arrow.lineTo(x + half, panel.top() + 1);
        break;
    }
    case PopoverArrowEdge::top: {
        const double x = panel.left() + m_arrowOffset;
        arrow.moveTo(x - half, panel.bottom() - 1);
        arrow.lineTo(x, panel.bottom() + arrowLength);
        arrow.lineTo(x + half, panel.bottom() - 1);
        break;
    }
    default: {
        const double y = panel.top() + m_arrowOffset;
        const bool onRight = (m_placedEdge == PopoverArrowEdge::leading) != rightToLeft;
        const double base = onRight ? panel.right() - 1 : panel.left() + 1;
        const double point = onRight ? panel.right() + arrowLength : panel.left() - arrowLength;
        arrow.moveTo(base, y - half);
        arrow.lineTo(point, y);
        arrow.lineTo(base, y + half);
        break;
    }
    }
    arrow.closeSubpath();
    return shape.united(arrow).simplified();
}

void PopoverHost::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = colorSchemeOf(*this);
    const bool dark = scheme == ColorScheme::dark;
    const QRectF panel = panelRect();
    const QPainterPath shape = panelShape();

    DesignPainter painter(this);
    BlurEffects::drawRoundedShadow(painter, panel, cornerRadius, QColor(0, 0, 0, dark ? 110 : 46), 8, QPointF(0, 3));
    // In light the fill is the shelf's own tone, and the arrow, outside the
    // panel's shadow, would show by its outline alone: a fainter one leaves
    // it barely there.
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 60), 1));
    painter.setBrush(SystemColors::color(dark ? SystemColor::controlBackground : SystemColor::windowBackground, scheme));
    painter.drawPath(shape);
}

bool PopoverHost::ownsWidget(const QObject* object) const
{
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == this)
            return true;
    }
    return false;
}

bool PopoverHost::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_presented || !watched->isWidgetType())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (ownsWidget(watched))
            break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!frameGeometry().contains(mouse->globalPosition().toPoint()))
            dismiss();
        break;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            break;
        if (event->type() == QEvent::KeyPress && ownsWidget(watched)) {
            dismiss();
            return true;
        }
        if (m_closesOnEscapeInItsWindow && m_anchorWindow && static_cast<QWidget*>(watched)->window() == m_anchorWindow) {
            // Taken before the window's own shortcut for Escape; the press that follows closes.
            key->accept();
            if (event->type() == QEvent::KeyPress)
                dismiss();
            return true;
        }
        break;
    }
    case QEvent::Hide:
        // The window it belongs to, or the widget it points at, went away.
        if (watched == m_anchorWindow || watched == m_anchorWidget)
            dismiss();
        break;
    default:
        break;
    }
    return false;
}

bool PopoverHost::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Close:
        dismiss();
        break;
    case QEvent::Hide:
        // Hidden by someone else (the window manager): closed all the same.
        if (m_presented) {
            m_presented = false;
            qApp->removeEventFilter(this);
            emit closed();
        }
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
        break;
    default:
        if (event->type() == DesignScale::changeEvent() && m_presented)
            QTimer::singleShot(0, this, &PopoverHost::reposition);
        break;
    }
    return QWidget::event(event);
}

void PopoverHost::handleFocusWindowChange(QWindow* window)
{
    if (!m_presented)
        return;
    const auto belongs = [this](const QWindow* w) {
        if (!w)
            return false;
        const QWindow* anchorWindow = m_anchorWindow ? m_anchorWindow->windowHandle() : nullptr;
        for (const QWindow* t = w; t; t = t->transientParent()) {
            if (t == windowHandle() || t == anchorWindow)
                return true;
        }
        return isPopoverWindow(w);
    };
    if (belongs(window))
        return;
    // The keyboard may pass through no window on its way between two of
    // ours; judge where it settled.
    QTimer::singleShot(100, this, [this, belongs] {
        if (m_presented && !belongs(QGuiApplication::focusWindow()))
            dismiss();
    });
}

} // namespace vorlen
