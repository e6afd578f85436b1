/*
 * An application-wide event filter watches focus and key events and hands the focused control to
 * the ring of its window, making the ring when a control first needs it. follow() then filters the
 * control and its ancestors, so that a move, resize, show or hide leads to place(), which works
 * out the frame and the control rectangle that paintEvent() draws from. Settings of a control are
 * kept as dynamic properties on it, so a widget of any class can carry them.
 */
#include "ui/controls/FocusRing.h"

#include "ui/look/DesignScale.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vorlen {

namespace {

constexpr const char* radiusProperty = "vorlenFocusRingRadius";
constexpr const char* shownProperty = "vorlenFocusRingShown";
constexpr const char* ringName = "vorlenFocusRing";
// A control that says nothing gets this corner radius.
constexpr double defaultRadius = 6;
// The radius that stands for a capsule.
constexpr double capsuleRadius = -1;

bool showsRing(const QWidget& control)
{
    // The policy is a bit mask: StrongFocus and WheelFocus contain the TabFocus bit and pass,
    // ClickFocus does not.
    if (control.isWindow() || !(control.focusPolicy() & Qt::TabFocus))
        return false;
    // An explicit setShown() overrides the text field default below, but not the test above.
    const QVariant shown = control.property(shownProperty);
    if (shown.isValid())
        return shown.toBool();
    // Text fields show the keyboard by their caret.
    return !qobject_cast<const QLineEdit*>(&control) && !qobject_cast<const QTextEdit*>(&control)
        && !qobject_cast<const QPlainTextEdit*>(&control);
}

} // namespace

// Puts each window's ring on the control that takes the keyboard.
class FocusRingTracker final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The application's filter sees events of objects that are no widgets too, such as the
        // native window; the cast below relies on this test.
        if ((type != QEvent::FocusIn && type != QEvent::KeyPress) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* window = widget->window();
        if (type == QEvent::KeyPress) {
            // A key shows where the keyboard is, after a click hid it.
            FocusRing* ring = FocusRing::of(*window);
            // The window's focus widget is taken, not the receiver, since a key press that a
            // control ignores goes on to its parents.
            if (ring && !ring->m_control && window->focusWidget() && showsRing(*window->focusWidget())) {
                ring->follow(window->focusWidget());
            }
            return false;
        }
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        FocusRing* ring = FocusRing::of(*window);
        if (!showsRing(*widget) || reason == Qt::MouseFocusReason) {
            if (ring)
                ring->follow(nullptr);
            return false;
        }
        if (!ring)
            ring = new FocusRing(window);
        ring->follow(widget);
        return false;
    }
};

void FocusRing::install()
{
    static FocusRingTracker* tracker = nullptr;
    // Without an application object nothing is stored, so a later call can still install the
    // tracker.
    if (tracker || !qApp)
        return;
    tracker = new FocusRingTracker;
    tracker->setParent(qApp);
    qApp->installEventFilter(tracker);
}

void FocusRing::setCornerRadius(QWidget& control, double radius) { control.setProperty(radiusProperty, radius); }

void FocusRing::setCapsule(QWidget& control) { control.setProperty(radiusProperty, capsuleRadius); }

void FocusRing::setShown(QWidget& control, bool shown) { control.setProperty(shownProperty, shown); }

QColor FocusRing::color(ColorScheme scheme)
{
    // A blue that stands out from white, from the dark window colours and
    // from the accent gradients alike.
    return scheme == ColorScheme::dark ? QColor(102, 170, 255) : QColor(0, 92, 230);
}

FocusRing* FocusRing::of(const QWidget& window)
{
    // A dialog is a child object of its parent window, so a deeper search could return the
    // dialog's ring instead.
    return window.findChild<FocusRing*>(QLatin1String(ringName), Qt::FindDirectChildrenOnly);
}

FocusRing::FocusRing(QWidget* window)
    : QFocusFrame(window)
{
    setObjectName(QLatin1String(ringName));
    // The ring's rectangle covers the control and the edges of its neighbours, so clicks have to
    // pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // A new design scale makes the ring wider and moves its control.
    DesignScale::onChange(*this, [this] { place(); });
}

void FocusRing::follow(QWidget* control)
{
    // The old chain is released first, or its widgets would go on moving the ring; those deleted
    // since read as null.
    for (const QPointer<QWidget>& watched : std::as_const(m_watched))
        if (watched)
            watched->removeEventFilter(this);
    m_watched.clear();
    m_control = control;
    if (!control) {
        hide();
        return;
    }
    // The control and everything it sits in: a scroll or a relayout moves it.
    for (QWidget* w = control; w && w != parentWidget(); w = w->parentWidget()) {
        // The walk stops short of the window, whose own moves change nothing in the coordinates
        // used inside it.
        w->installEventFilter(this);
        m_watched.append(w);
    }
    place();
}

void FocusRing::place()
{
    QWidget* window = parentWidget();
    // Hiding here keeps m_control, so the control's next Show event can bring the ring back.
    if (!m_control || !window || !m_control->isVisible() || m_control->window() != window) {
        hide();
        return;
    }
    const double scale = DesignScale::of(*window);
    // At scale 1 the outset is 1.5 + 2.5 = 4, so a 100 by 30 control at (20, 10) gets a 108 by 38
    // frame at (16, 6).
    const double outset = (gap + width) * scale;
    const QRect control(m_control->mapTo(window, QPoint(0, 0)), m_control->size());
    QRectF area = QRectF(control).adjusted(-outset, -outset, outset, outset);
    // A scroll area shows only part of what it holds; so does the ring.
    for (QWidget* w = m_control->parentWidget(); w && w != window; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(w->parentWidget()); scroll && scroll->viewport() == w)
            area &= QRectF(QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
    }
    const QRect frame = area.toAlignedRect();
    if (frame.isEmpty()) {
        hide();
        return;
    }
    setGeometry(frame);
    // Taken from the uncut control: where a scroll area trimmed the frame, the outline runs past
    // the widget's edge and is clipped there, not squeezed into what is left.
    m_controlRect = QRectF(control.translated(-frame.topLeft()));
    show();
    raise();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        place();
        break;
    // A popup, such as the control's own menu, takes the focus only for a while, so the ring
    // stays. Ancestors are filtered too, hence the check that it is the control that lost it.
    case QEvent::FocusOut:
        if (watched == m_control && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            follow(nullptr);
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::paintEvent(QPaintEvent*)
{
    if (!m_control)
        return;
    const double scale = DesignScale::of(*this);
    QVariant radiusValue = m_control->property(radiusProperty);
    const double controlRadius = radiusValue.isValid() ? radiusValue.toDouble() : defaultRadius;
    // The pen is centred on its path, so the path runs half a ring width beyond the gap: 1.5 +
    // 1.25 = 2.75 at scale 1. A default corner of 6 then becomes 8.75, which keeps the curves
    // parallel; a capsule 30 high gets 35.5 / 2 = 17.75.
    const double middle = (gap + width / 2) * scale;
    const QRectF ring = m_controlRect.adjusted(-middle, -middle, middle, middle);
    const double radius = controlRadius < 0 ? ring.height() / 2 : controlRadius * scale + middle;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color(colorSchemeOf(*this)), width * scale));
    painter.drawRoundedRect(ring, radius, radius);
}

} // namespace vorlen
