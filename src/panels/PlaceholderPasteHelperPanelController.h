#pragma once

#include "panels/PasteHelperPanelControlling.h"

#include <QPointer>

namespace vorlen {

// Shows the paste helper's root view in a small window beside the anchor,
// until the real helper panel exists.
class PlaceholderPasteHelperPanelController final : public PasteHelperPanelControlling {
public:
    PlaceholderPasteHelperPanelController() = default;
    ~PlaceholderPasteHelperPanelController() override;

    bool isVisible() const override;
    void show(const ClipItemList& clips, PasteHelperViewMaking& appState, QPointF anchor) override;
    void hide() override;

private:
    QPointer<QWidget> m_panel;
};

} // namespace vorlen
