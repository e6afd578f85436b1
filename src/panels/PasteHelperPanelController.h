#pragma once

#include "panels/PanelClickMonitors.h"
#include "panels/PasteHelperPanelControlling.h"
#include "panels/PasteHelperPlacement.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vorlen {

class ActiveWindowTracker;
class GlobalPointerMonitor;

// The paste helper's window: placed beside an anchor, above other windows,
// and never active. It stays out of the window manager's hands and takes the
// keyboard by a grab, so the program that was active keeps its focus and
// receives the paste. A click anywhere outside it closes it.
class PasteHelperPanelController final : public QObject, public PasteHelperPanelControlling {
    Q_OBJECT
public:
    static constexpr QSizeF firstPassSize { 288, 220 };
    static constexpr QSizeF minimumSize { 252, 128 };

    PasteHelperPanelController(ActiveWindowTracker& windows, GlobalPointerMonitor& pointer, QObject* parent = nullptr);
    ~PasteHelperPanelController() override;

    bool isVisible() const override;
    void show(const ClipItemList& clips, PasteHelperViewMaking& appState, QPointF anchor) override;
    void hide() override;

    QWidget* panel() const { return m_panel; }
    QWidget* rootView() const { return m_rootView; }
    // Takes the panel away and deletes its root view now: the views use the
    // application state, which goes before this controller at the end.
    void releaseRootView();
    bool hasEventMonitors() const { return m_clickMonitors.isInstalled(); }
    bool hasKeyboardGrab() const { return m_keyboardGrabbed; }
    // The placement for a panel of `size` at `anchor` over the screens now.
    static PasteHelperPanelLayout layout(QPointF anchor, QSizeF size);

    // A press at a global point (from either monitor).
    void handleMouseDown(QPoint globalPoint);

private:
    void makePanel();
    void installEventMonitors();
    void removeEventMonitors();
    void grabKeyboard(int attemptsLeft);
    void replaceRootView(QWidget* view);

    ActiveWindowTracker& m_windows;
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_rootView;
    PanelClickMonitors m_clickMonitors;
    bool m_keyboardGrabbed = false;
    // Each show takes the next number; a keyboard grab retried for an earlier
    // show gives up.
    quint64 m_generation = 0;
};

} // namespace vorlen
