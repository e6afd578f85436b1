#pragma once

#include "panels/PasteHelperPanelControlling.h"

#include <QObject>
#include <QPointF>

#include <optional>

namespace vorlen {

class ActiveWindowTracker;
class AppState;
class AutoPasteControlling;
class SystemAppearance;

// The paste helper window's host: it opens the helper with the newest clips
// at the pointer (or an anchor), makes its view, pastes the chosen clip into
// the application it came over and opens the shelf from its last row. The
// panel reaches it as its view maker.
class PasteHelper final : public QObject, public PasteHelperViewMaking {
    Q_OBJECT
public:
    static constexpr int clipLimit = 10;

    // `windows` and `autoPaste` remember the application the helper opened
    // over; the view takes the colours of `appearance`.
    PasteHelper(AppState& state, PasteHelperPanelControlling& panel, ActiveWindowTracker& windows,
        AutoPasteControlling& autoPaste, const SystemAppearance& appearance, QObject* parent = nullptr);

    // With no anchor it opens at the pointer. Nothing opens before
    // onboarding, with the helper turned off, or over the shelf.
    void show(std::optional<QPointF> anchor);
    void toggle(std::optional<QPointF> anchor);
    void hide();

    QWidget* makePasteHelperView(const PasteHelperPopoverLayout& layout, const ClipItemList& clips,
        QWidget* parent) override;
    void paste(ClipItemPtr clip);
    void openShelf();

private:
    AppState& m_state;
    PasteHelperPanelControlling& m_panel;
    ActiveWindowTracker& m_windows;
    AutoPasteControlling& m_autoPaste;
    const SystemAppearance& m_appearance;
};

} // namespace vorlen
