#include "shelf/keys/ShelfKeyMonitor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace vorlen {

ShelfKeyMonitor::ShelfKeyMonitor(QWidget* shelfWindow, StateProvider state, Handler handler, QObject* parent)
    : QObject(parent)
    , m_shelfWindow(shelfWindow)
    , m_state(std::move(state))
    , m_handler(std::move(handler))
{
}

ShelfKeyMonitor::~ShelfKeyMonitor()
{
    remove();
}

void ShelfKeyMonitor::install()
{
    if (m_installed || !qApp)
        return;
    qApp->installEventFilter(this);
    m_installed = true;
}

void ShelfKeyMonitor::remove()
{
    if (!m_installed)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    m_installed = false;
}

ShelfKeyEvent ShelfKeyMonitor::shelfKeyEvent(const QKeyEvent& event)
{
    ShelfKeyEvent key;
    key.modifiers = event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    key.isRepeat = event.isAutoRepeat();
    key.text = event.text();
    switch (event.key()) {
    case Qt::Key_Return: key.key = ShelfKey::returnKey; break;
    case Qt::Key_Enter: key.key = ShelfKey::keypadEnter; break;
    case Qt::Key_Tab: key.key = ShelfKey::tab; break;
    case Qt::Key_Backtab:
        key.key = ShelfKey::tab;
        key.modifiers |= Qt::ShiftModifier;
        break;
    case Qt::Key_Space: key.key = ShelfKey::space; break;
    case Qt::Key_Backspace: key.key = ShelfKey::backspace; break;
    case Qt::Key_Escape: key.key = ShelfKey::escape; break;
    case Qt::Key_Left: key.key = ShelfKey::left; break;
    case Qt::Key_Right: key.key = ShelfKey::right; break;
    case Qt::Key_Down: key.key = ShelfKey::down; break;
    case Qt::Key_Up: key.key = ShelfKey::up; break;
    case Qt::Key_Z: key.key = ShelfKey::z; break;
    case Qt::Key_Menu: key.key = ShelfKey::menu; break;
    case Qt::Key_F2: key.key = ShelfKey::f2; break;
    case Qt::Key_F6: key.key = ShelfKey::f6; break;
    case Qt::Key_F10:
        // Shift+F10 is the context-menu key of keyboards without one.
        if (key.modifiers & Qt::ShiftModifier) {
            key.key = ShelfKey::menu;
            key.modifiers &= ~Qt::ShiftModifier;
        }
        break;
    default: {
        const bool typesLatinLetter = event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z;
        if (!typesLatinLetter && event.nativeScanCode() == zScanCode)
            key.key = ShelfKey::z;
        break;
    }
    }
    return key;
}

bool ShelfKeyMonitor::isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

bool ShelfKeyMonitor::isEditingField(const QWidget* widget) const
{
    if (!widget || widget == m_searchField || !isTextField(widget))
        return false;
    // A text only read (a preview's, read by its caret) passes the keys it
    // does not use on to the shelf, which acts on them.
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return !rich->isReadOnly();
    return !static_cast<const QLineEdit*>(widget)->isReadOnly();
}

bool ShelfKeyMonitor::isForShelfWindow(QObject* watched) const
{
    if (!m_shelfWindow)
        return false;
    if (watched->isWidgetType())
        return static_cast<QWidget*>(watched)->window() == m_shelfWindow;
    if (watched->isWindowType())
        return watched == m_shelfWindow->windowHandle();
    return false;
}

bool ShelfKeyMonitor::isBubblingUp(QObject* watched, const QKeyEvent& event)
{
    // A key a widget leaves alone goes on to the widget's parents, through
    // this filter again. By then the widget may have acted on it (Return
    // saving a folder closes the editor and moves the focus), and the
    // shelf's state no longer says whose key it was: a press is judged once,
    // where it first arrives.
    // A modifier's press and the key pressed with it may share an address
    // and a time (made-up events do): the key tells them apart.
    const bool samePress = &event == m_judgedPress && event.timestamp() == m_judgedTimestamp
        && event.key() == m_judgedKey && m_judgedAt;
    if (samePress && watched->isWidgetType() && m_judgedAt->isWidgetType()
        && static_cast<QWidget*>(watched)->isAncestorOf(static_cast<QWidget*>(m_judgedAt.data()))) {
        m_judgedAt = watched;
        return true;
    }
    m_judgedPress = &event;
    m_judgedTimestamp = event.timestamp();
    m_judgedKey = event.key();
    m_judgedAt = watched;
    return false;
}

bool ShelfKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyRelease)
        m_judgedPress = nullptr;
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    // A press comes to the window first and to its focused widget second. A
    // screen reader has the first delivery held until it has answered for
    // the key (by the application's gate, or the toolkit's bridge, another
    // application filter), and a key it kept is dropped: deciding on the
    // second leaves the reader's own keys (Insert+T, keypad Enter) to the
    // reader, whichever filter was installed last.
    if (type == QEvent::KeyPress && watched->isWindowType())
        return false;
    if (!isForShelfWindow(watched))
        return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyPress && isBubblingUp(watched, *keyEvent))
        return false;
    if (type == QEvent::ShortcutOverride) {
        if (beforeShortcuts)
            beforeShortcuts();
        // Ctrl+Backspace deletes a word in whichever text field has the
        // keyboard (search, a title, a folder name); stock fields would leave
        // it to the window's "Delete Selected".
        const bool deletesWord = keyEvent->matches(QKeySequence::DeleteStartOfWord)
            || keyEvent->matches(QKeySequence::DeleteEndOfWord);
        QWidget* focused = QApplication::focusWidget();
        if (deletesWord && isTextField(focused)) {
            keyEvent->accept();
            return true;
        }
        // The search field stays the shelf's focus while a menu, a popover or
        // another window has had the keyboard for a moment, and it looks
        // focused; a deletion the user aims at it must never delete a card.
        // It gets the keyboard back, and the key with it.
        const bool deletes = deletesWord || keyEvent->matches(QKeySequence::Delete);
        if (deletes && m_searchField && !isTextField(focused) && m_state().isSearchFocused) {
            m_searchField->setFocus(Qt::OtherFocusReason);
            keyEvent->accept();
            return true;
        }
    }
    // A field being edited holds the keyboard whatever the shelf's state
    // says: Return commits it (never the window's "Restore Selected"), and
    // the text keys type in it. Escape still reaches the close action,
    // which ends the edit first.
    if (isEditingField(QApplication::focusWidget()) && keyEvent->key() != Qt::Key_Escape) {
        if (type == QEvent::ShortcutOverride
            && (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)) {
            keyEvent->accept();
            return true;
        }
        return false;
    }
    // A button that holds the keyboard (a header button reached by Tab)
    // is pressed by Return and Space, not the window's "Restore Selected".
    if (type == QEvent::ShortcutOverride && qobject_cast<QAbstractButton*>(QApplication::focusWidget())
        && !keyEvent->modifiers()
        && (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter || keyEvent->key() == Qt::Key_Space)) {
        keyEvent->accept();
        return true;
    }
    const ShelfKeyDecision decision = ShelfKeyRouter::route(shelfKeyEvent(*keyEvent), m_state());
    if (!decision.consumes())
        return false;
    keyEvent->accept();
    if (type == QEvent::ShortcutOverride)
        return true;
    m_handler(decision);
    return true;
}

} // namespace vorlen
