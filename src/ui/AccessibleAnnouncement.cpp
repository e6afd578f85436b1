/*
 * Speaks sentences to a screen reader through one zero-sized child widget in each window. announce
 * finds that child by its object name, or makes it at first need, stores the sentence in it and
 * raises a show event; said looks the same child up and returns what it kept.
 */
#include "ui/AccessibleAnnouncement.h"

#include "ui/PaintedItemsAccessible.h"

#include <QAccessible>

namespace vorlen {

namespace {

constexpr const char* announcementName = "vorlenAnnouncement";
// Enough for a test to read what a few steps said, and no more.
constexpr qsizetype keptSentences = 32;

} // namespace

AccessibleAnnouncement::AccessibleAnnouncement(QWidget* window)
    : QWidget(window)
{
    setObjectName(QLatin1String(announcementName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Nothing to see: it exists for readers alone.
    setGeometry(0, 0, 0, 0);
    // A child added to a window already on screen stays hidden until it is shown.
    show();
}

void AccessibleAnnouncement::announce(QWidget& widget, const QString& text)
{
    QWidget* window = widget.window();
    if (!window || !window->isVisible() || text.isEmpty() || !isAccessibilityListening())
        return;
    auto* notice = window->findChild<AccessibleAnnouncement*>(QLatin1String(announcementName), Qt::FindDirectChildrenOnly);
    if (!notice)
        notice = new AccessibleAnnouncement(window);
    // Set before the event goes out, since a reader may ask for the text while handling it.
    notice->m_text = text;
    notice->m_said.append(text);
    if (notice->m_said.size() > keptSentences)
        notice->m_said.removeFirst();
    QAccessibleEvent shown(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

QStringList AccessibleAnnouncement::said(const QWidget& window)
{
    const auto* notice = window.findChild<const AccessibleAnnouncement*>(QLatin1String(announcementName), Qt::FindDirectChildrenOnly);
    return notice ? notice->m_said : QStringList();
}

} // namespace vorlen
