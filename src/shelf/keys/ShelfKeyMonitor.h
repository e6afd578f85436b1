#pragma once

#include "shelf/keys/ShelfKeyRouter.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace vorlen {

// The shelf's key monitor: an application event filter, installed while the
// shelf shows, that puts every key press meant for the shelf's window through
// the router before any control sees it. A key the shelf takes is claimed at
// the shortcut stage too (so neither a shortcut nor the focused field acts on
// it) and is carried out on the press. Keys of other windows (a popover,
// the settings window) are left alone, so popovers get their keys first.
class ShelfKeyMonitor final : public QObject {
    Q_OBJECT
public:
    using StateProvider = std::function<ShelfKeyState()>;
    using Handler = std::function<void(const ShelfKeyDecision&)>;

    ShelfKeyMonitor(QWidget* shelfWindow, StateProvider state, Handler handler, QObject* parent = nullptr);
    ~ShelfKeyMonitor() override;

    void install();
    void remove();
    void setShelfWindow(QWidget* window) { m_shelfWindow = window; }
    // The search field, the one text field of the shelf whose keys the
    // shelf shares; every other (a title, a folder name, an AI answer) keeps
    // Return and the text keys for itself while it has the keyboard.
    void setSearchField(QWidget* field) { m_searchField = field; }

    // Run when a key of the shelf's window reaches the shortcut stage, before
    // the window's shortcuts are matched: their enabled states can be brought
    // up to date there.
    std::function<void()> beforeShortcuts;
    bool isInstalled() const { return m_installed; }

    // The key as the router sees it: keypad Enter apart from Return,
    // Shift-Tab (Backtab) as Tab with Shift, Shift+F10 as the menu key, and
    // Z found by its position when the layout types no Latin letter there.
    static ShelfKeyEvent shelfKeyEvent(const QKeyEvent& event);
    // The X11 key code of the key that types Z on a US layout.
    static constexpr quint32 zScanCode = 52;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isForShelfWindow(QObject* watched) const;
    bool isBubblingUp(QObject* watched, const QKeyEvent& event);
    static bool isTextField(const QWidget* widget);
    bool isEditingField(const QWidget* widget) const;

    QPointer<QWidget> m_shelfWindow;
    QPointer<QWidget> m_searchField;
    StateProvider m_state;
    Handler m_handler;
    bool m_installed = false;
    // The press last judged and where it arrived, until its release.
    const QKeyEvent* m_judgedPress = nullptr;
    quint64 m_judgedTimestamp = 0;
    int m_judgedKey = 0;
    QPointer<QObject> m_judgedAt;
};

} // namespace vorlen
