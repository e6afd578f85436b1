#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace vorlen {

// A sentence for a screen reader that does not move its focus: "Deleted
// notes", "3 results", "Step 2 of 7: Keep Everything You Copy". Each window
// has one notification, a part of it nobody sees, which shows each new
// sentence; readers speak a notification as it appears, and it goes a while
// later, so a reader looking around finds no stale sentence. Sentences that
// come together show one after another, a moment apart: a reader reads the
// notification's text when it gets to the news, and would otherwise hear the
// last sentence only. Nothing is said for a window that is not on screen, and
// without a listener nothing is made.
class AccessibleAnnouncement final : public QWidget {
    Q_OBJECT
public:
    // Says `text` for the window `widget` belongs to.
    static void announce(QWidget& widget, const QString& text);
    // Says `text` for the program itself, with none of its windows on
    // screen (a global shortcut's outcome): a window of its own, never
    // drawn, holds the notification while it speaks. A reader speaks a
    // notification of a program that has no active window as it speaks one
    // of the program the user is in.
    static void announceForProgram(const QString& text);
    // The sentences said for the program itself so far, oldest first.
    static QStringList saidForProgram();
    // The sentences said for `window` so far, the last ones, oldest first.
    static QStringList said(const QWidget& window);

    const QString& text() const { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AccessibleAnnouncement(QWidget* window);

    void showNext();
    void clear();

    QString m_text;
    QStringList m_said;
    QStringList m_waiting;
    QTimer m_gap;
    QTimer m_clearing;
};

} // namespace vorlen
