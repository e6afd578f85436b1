#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace vorlen {

// A sentence for a screen reader that does not move its focus: "Deleted
// notes", "3 results", "Step 2 of 7: Keep Everything You Copy". Each window
// has one notification, a part of it nobody sees, which shows each new
// sentence; readers speak a notification as it appears. Nothing is said for
// a window that is not on screen, and without a listener nothing is made.
class AccessibleAnnouncement final : public QWidget {
    Q_OBJECT
public:
    // Says `text` for the window `widget` belongs to.
    static void announce(QWidget& widget, const QString& text);
    // The sentences said for `window` so far, the last ones, oldest first.
    static QStringList said(const QWidget& window);

    const QString& text() const { return m_text; }

private:
    explicit AccessibleAnnouncement(QWidget* window);

    QString m_text;
    QStringList m_said;
};

} // namespace vorlen
