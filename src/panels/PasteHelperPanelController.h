#pragma once

#include "panels/PanelClickMonitors.h"
#include "panels/PasteHelperPanelControlling.h"
#include "panels/PasteHelperPlacement.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vorlen {

class ActiveWindowTracker;
class FloatingPanels;
class GlobalPointerMonitor;

// The paste helper's window: placed beside an anchor, above other windows,
// and never active. It stays out of the window manager's hands, so the
// program that was active keeps its focus and receives the paste. It takes
// only its own keys (Up, Down, Return, keypad Enter, Escape): typing, a
// screen reader's keys and the desktop's shortcuts go where they would go
// without it. A click anywhere outside it closes it.
class PasteHelperPanelController final : public QObject, public PasteHelperPanelControlling {
    Q_OBJECT
public:
    static constexpr QSizeF firstPassSize { 288, 220 };
    static constexpr QSizeF minimumSize { 252, 128 };

    // `floating` says where the panel opens (beside the anchor, or amid the
    // output the user works on where the program cannot know where the
    // pointer is) and brings the panel its keys; a click elsewhere, or the
    // keyboard taken elsewhere where the desktop held it, closes it.
    PasteHelperPanelController(ActiveWindowTracker& windows, GlobalPointerMonitor& pointer, FloatingPanels& floating,
        QObject* parent = nullptr);
    ~PasteHelperPanelController() override;

    bool isVisible() const override;
    void show(const ClipItemList& clips, PasteHelperViewMaking& appState, QPointF anchor) override;
    void hide() override;
    // Makes the panel's window and paints a view of `clips` where nobody sees
    // it, before the first showing: what that view loads (fonts, symbols,
    // artwork) stays loaded for the views of every showing.
    void prepare(const ClipItemList& clips, PasteHelperViewMaking& appState);

    QWidget* panel() const { return m_panel; }
    QWidget* rootView() const { return m_rootView; }
    // Takes the panel away and deletes its root view now: the views use the
    // application state, which goes before this controller at the end.
    void releaseRootView();
    bool hasEventMonitors() const { return m_clickMonitors.isInstalled(); }
    // The helper's keys come to it.
    bool holdsItsKeys() const;
    // The keys the helper takes while it shows.
    static QList<QKeyCombination> helperKeys();
    // The placement for a panel of `size` at `anchor` over the screens now.
    static PasteHelperPanelLayout layout(QPointF anchor, QSizeF size);

    // A press at a global point (from either monitor).
    void handleMouseDown(QPoint globalPoint);

private:
    void makePanel();
    void installEventMonitors();
    void removeEventMonitors();
    void replaceRootView(QWidget* view);
    void deliverKey(QKeyCombination key, bool autoRepeat);

    ActiveWindowTracker& m_windows;
    FloatingPanels& m_floating;
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_rootView;
    PanelClickMonitors m_clickMonitors;
};

} // namespace vorlen
