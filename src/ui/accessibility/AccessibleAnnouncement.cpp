#include "ui/accessibility/AccessibleAnnouncement.h"

#include "ui/accessibility/PaintedItemsAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace vorlen {

namespace {

constexpr const char* announcementName = "vorlenAnnouncement";
constexpr const char* programWindowName = "vorlenProgramAnnouncements";
// Enough for a test to read what a few steps said, and no more.
constexpr qsizetype keptSentences = 32;
// Long enough for a reader to have spoken it.
constexpr int shownMs = 10000;
// Long enough for a reader to have read one sentence before the next replaces it.
constexpr int gapMs = 600;

// The program's window for what it says with none of its windows shown: in
// the program's tree while it speaks; never mapped, never active, it takes
// no click and keeps the program from quitting.
QWidget* programWindow()
{
    static QPointer<QWidget> window;
    if (!window) {
        window = new QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        window->setObjectName(QLatin1String(programWindowName));
        window->setWindowTitle(QStringLiteral("Vorlen"));
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        window->setAttribute(Qt::WA_TransparentForMouseEvents);
        window->setFocusPolicy(Qt::NoFocus);
        window->setGeometry(0, 0, 1, 1);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [] { delete window.data(); });
    }
    return window;
}

} // namespace

AccessibleAnnouncement::AccessibleAnnouncement(QWidget* window)
    : QWidget(window)
{
    setObjectName(QLatin1String(announcementName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Nothing to see: it exists for readers alone. It stays hidden while it
    // has nothing to say: shown, it would come back with its window each
    // time the window shows, and a reader would speak an empty notification.
    setGeometry(0, 0, 0, 0);
    hide();
    m_clearing.setSingleShot(true);
    m_clearing.setInterval(shownMs);
    connect(&m_clearing, &QTimer::timeout, this, &AccessibleAnnouncement::clear);
    m_gap.setSingleShot(true);
    m_gap.setInterval(gapMs);
    connect(&m_gap, &QTimer::timeout, this, &AccessibleAnnouncement::showNext);
    window->installEventFilter(this);
}

bool AccessibleAnnouncement::eventFilter(QObject* watched, QEvent* event)
{
    // What was said while the window showed is not said again when it comes back.
    if (watched == parent() && event->type() == QEvent::Hide) {
        m_waiting.clear();
        m_gap.stop();
        m_clearing.stop();
        clear();
    }
    return QWidget::eventFilter(watched, event);
}

void AccessibleAnnouncement::showNext()
{
    if (m_waiting.isEmpty())
        return;
    m_text = m_waiting.takeFirst();
    if (isVisible()) {
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    } else {
        // Showing tells the reader itself.
        show();
    }
    m_clearing.start();
    m_gap.start();
}

void AccessibleAnnouncement::clear()
{
    m_text.clear();
    hide();
    // The program's own window leaves the program's tree once it has nothing to say.
    if (parentWidget() && parentWidget()->isVisible() && parentWidget()->objectName() == QLatin1String(programWindowName)
        && m_waiting.isEmpty())
        parentWidget()->hide();
}

void AccessibleAnnouncement::announce(QWidget& widget, const QString& text)
{
    QWidget* window = widget.window();
    if (!window || !window->isVisible() || text.isEmpty() || !isAccessibilityListening())
        return;
    auto* notice = window->findChild<AccessibleAnnouncement*>(QLatin1String(announcementName), Qt::FindDirectChildrenOnly);
    if (!notice)
        notice = new AccessibleAnnouncement(window);
    notice->m_said.append(text);
    if (notice->m_said.size() > keptSentences)
        notice->m_said.removeFirst();
    notice->m_waiting.append(text);
    if (!notice->m_gap.isActive())
        notice->showNext();
}

void AccessibleAnnouncement::announceForProgram(const QString& text)
{
    if (text.isEmpty() || !isAccessibilityListening())
        return;
    // What changes with no window shown comes from a global shortcut, whose
    // key let go also gives the keyboard back to the focused program, which
    // then tells a reader of its window again; a reader cuts short what it
    // was saying for that. Said a moment later, the sentence comes after it.
    QTimer::singleShot(gapMs, programWindow(), [text] {
        QWidget* window = programWindow();
        window->show();
        announce(*window, text);
    });
}

QStringList AccessibleAnnouncement::saidForProgram()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(programWindowName))
            return said(*widget);
    return {};
}

QStringList AccessibleAnnouncement::said(const QWidget& window)
{
    const auto* notice = window.findChild<const AccessibleAnnouncement*>(QLatin1String(announcementName), Qt::FindDirectChildrenOnly);
    return notice ? notice->m_said : QStringList();
}

} // namespace vorlen
