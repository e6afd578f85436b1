#pragma once

#include "app/CopiedBadgeController.h"

#include <QPainterPath>
#include <QPoint>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

namespace vorlen {

class ActiveWindowTracker;

// The badge's window: a 124 x 42 capsule with a green check and "Copied"
// (or "Pasted").
// It never takes focus and lets clicks through to the window below it.
class CopiedBadgeWindow final : public QWidget, public CopiedBadgeSurface {
    Q_OBJECT
public:
    // `windows` marks it a notification to the desktop; none leaves it a tool tip.
    explicit CopiedBadgeWindow(ActiveWindowTracker* windows = nullptr, QWidget* parent = nullptr);

    bool isShown() const override { return isVisible(); }
    void orderFront() override;
    void orderOut() override;
    void moveTo(QPoint topLeft) override { move(topLeft); }
    void setAlpha(double alpha) override;
    void animateAlpha(double from, double to, double seconds) override;
    void setDark(bool dark) override;

    bool isDark() const { return m_dark; }
    // What the badge says happened: "Copied", or "Pasted" once the paste went in.
    void setWord(const QString& word);
    const QString& word() const { return m_word; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyAlpha(double alpha);
    QPainterPath capsuleShape() const;

    ActiveWindowTracker* m_windows = nullptr;
    QVariantAnimation m_animation;
    bool m_dark = false;
    QString m_word = QStringLiteral("Copied");
};

// The badge with its window, reused for every "Copied" of its owner.
class CopiedBadge final {
public:
    CopiedBadge(Clock& clock, ActiveWindowTracker& windows);

    // Shows the badge on the screen under the pointer (a badge still up
    // stays where it is), in the colours of the application's current
    // palette, saying `word`.
    void show(const QString& word = QStringLiteral("Copied"));

    CopiedBadgeController& controller() { return m_controller; }
    CopiedBadgeWindow& window() { return *m_window; }

private:
    std::unique_ptr<CopiedBadgeWindow> m_window;
    CopiedBadgeController m_controller;
    // Where the pointer was when the badge last came up.
    QPoint m_pointer;
};

} // namespace vorlen
