#include "app/CopiedBadge.h"

#include "platform/ActiveWindowTracker.h"
#include "ui/look/ColorScheme.h"
#include "ui/look/WindowShape.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

namespace vorlen {

CopiedBadgeWindow::CopiedBadgeWindow(ActiveWindowTracker* windows, QWidget* parent)
    : QWidget(parent,
          Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
              | Qt::WindowTransparentForInput)
    , m_windows(windows)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(CopiedBadgeController::width, CopiedBadgeController::height);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { applyAlpha(value.toDouble()); });
}

void CopiedBadgeWindow::orderFront()
{
    if (!isVisible()) {
        winId();
        // A notification to the desktop: an on-screen message that never takes the focus.
        if (m_windows)
            m_windows->applyNotificationHints(*this);
        // Without a compositor the capsule's see-through ends would show black.
        WindowShape::cutToShape(*this, capsuleShape());
        show();
    }
    raise();
}

QPainterPath CopiedBadgeWindow::capsuleShape() const
{
    const QRectF capsule = QRectF(rect()).adjusted(0.75, 1.25, -0.75, -1.25);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    return shape;
}

void CopiedBadgeWindow::orderOut()
{
    m_animation.stop();
    hide();
}

void CopiedBadgeWindow::setAlpha(double alpha)
{
    m_animation.stop();
    applyAlpha(alpha);
}

void CopiedBadgeWindow::animateAlpha(double from, double to, double seconds)
{
    m_animation.stop();
    m_animation.setStartValue(from);
    m_animation.setEndValue(to);
    m_animation.setDuration(static_cast<int>(seconds * 1000.0));
    applyAlpha(from);
    m_animation.start();
}

void CopiedBadgeWindow::applyAlpha(double alpha)
{
    setWindowOpacity(alpha);
    update();
}

void CopiedBadgeWindow::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    update();
}

void CopiedBadgeWindow::setWord(const QString& word)
{
    if (m_word == word)
        return;
    m_word = word;
    update();
}

void CopiedBadgeWindow::paintEvent(QPaintEvent*)
{
    // The fade is the window's opacity, which only a compositor shows;
    // without one the badge shows whole and leaves whole.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor fill = m_dark ? QColor::fromRgbF(0.12f, 0.12f, 0.12f, 0.94f) : QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.96f);
    const QColor outline = m_dark ? QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.14f) : QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.12f);
    const QColor circle = m_dark ? QColor::fromRgbF(0.24f, 0.86f, 0.35f) : QColor::fromRgbF(0.05f, 0.58f, 0.24f);
    const QColor label = m_dark ? QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.94f) : QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.82f);

    const QRectF bounds = rect();
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(fill);
    painter.drawPath(capsuleShape());

    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QString& text = m_word;
    const QFontMetricsF metrics(font);
    const double labelWidth = metrics.horizontalAdvance(text);
    const double labelHeight = metrics.height();

    const double x0 = bounds.center().x() - (labelWidth + 22.0) / 2.0;
    const QRectF dot(x0, bounds.center().y() - 7.5, 15.0, 15.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    painter.drawEllipse(dot);

    // The check is drawn downwards from the left, then up to the right.
    QPainterPath check;
    check.moveTo(dot.left() + 4.0, dot.center().y() + 0.4);
    check.lineTo(dot.left() + 6.6, dot.bottom() - 4.1);
    check.lineTo(dot.right() - 3.6, dot.top() + 4.2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(check);

    painter.setPen(label);
    painter.drawText(QRectF(dot.right() + 7.0, bounds.center().y() - labelHeight / 2.0, labelWidth + 1.0, labelHeight),
        Qt::AlignLeft | Qt::AlignVCenter, text);
}

CopiedBadge::CopiedBadge(Clock& clock, ActiveWindowTracker& windows)
    : m_window(std::make_unique<CopiedBadgeWindow>(&windows))
    , m_controller(*m_window, clock)
{
}

void CopiedBadge::show(const QString& word)
{
    m_window->setWord(word);
    QList<BadgeScreen> screens;
    int primary = 0;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (int i = 0; i < all.size(); ++i) {
        screens.append({ all[i]->geometry(), all[i]->availableGeometry() });
        if (all[i] == QGuiApplication::primaryScreen())
            primary = i;
    }
    // The application's palette follows the theme preference, so the badge does too.
    const bool dark = colorSchemeOf(QApplication::palette()) == ColorScheme::dark;
    // A badge still up keeps its place as its word changes. Asking the X
    // server where the pointer is waits for its answer, and "Pasted" comes
    // just as the target asks this program for the clipboard's content,
    // which is answered on this thread: a busy X server would make that
    // answer late, and the paste empty.
    if (!m_controller.isShown())
        m_pointer = QCursor::pos();
    m_controller.show(m_pointer, screens, primary, dark);
}

} // namespace vorlen
