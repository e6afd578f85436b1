#include "ui/accessibility/AccessibleAnnouncement.h"

#include "ui/accessibility/PaintedItemsAccessible.h"

#include <QAccessible>

namespace vorlen {

namespace {

constexpr const char* announcementName = "vorlenAnnouncement";
// Enough for a test to read what a few steps said, and no more.
constexpr qsizetype keptSentences = 32;
// Long enough for a reader to have spoken it.
constexpr int shownMs = 10000;
// Long enough for a reader to have read one sentence before the next replaces it.
constexpr int gapMs = 600;

} // namespace

AccessibleAnnouncement::AccessibleAnnouncement(QWidget* window)
    : QWidget(window)
{
    setObjectName(QLatin1String(announcementName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Nothing to see: it exists for readers alone.
    setGeometry(0, 0, 0, 0);
    show();
    m_clearing.setSingleShot(true);
    m_clearing.setInterval(shownMs);
    connect(&m_clearing, &QTimer::timeout, this, &AccessibleAnnouncement::clear);
    m_gap.setSingleShot(true);
    m_gap.setInterval(gapMs);
    connect(&m_gap, &QTimer::timeout, this, &AccessibleAnnouncement::showNext);
}

void AccessibleAnnouncement::showNext()
{
    if (m_waiting.isEmpty())
        return;
    m_text = m_waiting.takeFirst();
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    m_clearing.start();
    m_gap.start();
}

void AccessibleAnnouncement::clear()
{
    m_text.clear();
    QAccessibleEvent hidden(this, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hidden);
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

QStringList AccessibleAnnouncement::said(const QWidget& window)
{
    const auto* notice = window.findChild<const AccessibleAnnouncement*>(QLatin1String(announcementName), Qt::FindDirectChildrenOnly);
    return notice ? notice->m_said : QStringList();
}

} // namespace vorlen
