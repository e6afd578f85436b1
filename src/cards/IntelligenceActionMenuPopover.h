#pragma once

#include "ai/IntelligenceAction.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace vorlen {

// The AI action menu a card shows in a popover: one row per action, or
// "Working..." and "Cancel" while an action runs on the clip. 220 wide.
class IntelligenceActionMenuPopover final : public QWidget {
    Q_OBJECT
public:
    IntelligenceActionMenuPopover(QList<IntelligenceAction> actions, bool isWorking,
        std::function<void(IntelligenceAction)> perform, std::function<void()> cancel = {}, QWidget* parent = nullptr);

    void setWorking(bool isWorking);
    bool isWorking() const { return m_isWorking; }
    const QList<IntelligenceAction>& actions() const { return m_actions; }
    // The row under the pointer, if any.
    std::optional<qsizetype> hoveredRow() const { return m_hovered; }
    // A row's frame in design units (the button padded 8 on either side).
    QRectF rowRect(qsizetype index) const;

    static constexpr double width = 220;
    static constexpr double rowHeight = 34;
    static constexpr double spacing = 4;
    static constexpr double verticalPadding = 8;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<qsizetype> rowAt(QPointF widgetPoint) const;
    qsizetype rowCount() const;
    // While working: the row under "Working..." that stops the action.
    bool offersCancel() const { return m_isWorking && bool(m_cancel); }
    void paintRow(QPainter& painter, const QRectF& row, bool hovered, const QString& symbol, const QString& title) const;

    QList<IntelligenceAction> m_actions;
    bool m_isWorking = false;
    std::function<void(IntelligenceAction)> m_perform;
    std::function<void()> m_cancel;
    std::optional<qsizetype> m_hovered;
};

} // namespace vorlen
