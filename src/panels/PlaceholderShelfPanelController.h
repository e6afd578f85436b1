#pragma once

#include "panels/ShelfPanelControlling.h"

#include <QPointer>

class QWidget;

namespace vorlen {

// Shows the shelf's root view in a plain window along the bottom of the
// primary screen, without animation, until the floating shelf panel exists.
class PlaceholderShelfPanelController final : public ShelfPanelControlling {
public:
    PlaceholderShelfPanelController() = default;
    ~PlaceholderShelfPanelController() override;

    bool isVisible() const override;
    void show(ShelfAnimationStyle style, bool allowsThreeFingerSwipeDownToClose, bool showsDimmingOverlay, double height,
        ShelfViewMaking& appState) override;
    void hide(ShelfAnimationStyle style) override;
    void updateHeight(double height) override;

    QWidget* panel() const { return m_panel; }

private:
    void frame(double height);

    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_rootView;
};

} // namespace vorlen
