/*
 * Shows a menu to a screen reader as a tree: the menu's interface hands out an interface for an
 * action, and an entry with a submenu has that submenu as its one child. Entries are made when
 * first asked for and registered with Qt under their action, so later lookups by index, screen
 * position or highlight all pass through `child` and meet the same object. Entries read the live
 * menu and action through guarded pointers, and pressing one closes the open menus before the
 * action runs.
 */
#include "ui/accessibility/ContextMenuAccessible.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

namespace vorlen {

namespace {

// The text a menu shows for `text`: a lone "&" marks a mnemonic and is not
// shown, a doubled one is shown once.
QString shownText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // The second "&" is consumed here, so it can't start a mark of its own: "Save &&
            // &Quit" gives "Save & Quit". A single "&" at the very end is dropped.
            if (i + 1 < text.size() && text[i + 1] == u'&')
                shown.append(text[++i]);
            continue;
        }
        shown.append(text[i]);
    }
    return shown;
}

// One entry of the menu, read and pressed as the toolkit's own entries are.
class ContextMenuItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ContextMenuItemAccessible(QMenu* menu, QAction* action)
        : m_menu(menu)
        , m_action(action)
    {
    }

    // Guarded pointers turn null as their object is destroyed, so an entry whose menu or action is
    // gone reports itself invalid instead of reaching for it.
    bool isValid() const override { return m_menu && m_action; }
    QObject* object() const override { return m_action; }
    QWindow* window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_menu.data()); }
    int childCount() const override { return submenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && submenu() ? QAccessible::queryAccessibleInterface(submenu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compared by the object behind the interface, so it doesn't matter which interface
        // pointer the caller holds.
        return child && submenu() && child->object() == submenu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!m_action)
            return {};
        if (kind == QAccessible::Name)
            return shownText(m_action->text());
        if (kind == QAccessible::Accelerator)
            return m_action->shortcut().toString(QKeySequence::NativeText);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // The geometry is in the menu's own coordinates and a reader wants the screen's: an entry
        // at (0, 24) of a menu whose origin is at (100, 200) is reported at (100, 224), its size
        // unchanged.
        const QRect at = m_menu->actionGeometry(m_action);
        return QRect(m_menu->mapToGlobal(at.topLeft()), at.size());
    }
    QAccessible::Role role() const override
    {
        return m_action && m_action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.invisible = !m_action->isVisible();
        // A separator counts as disabled and so isn't focusable; `actionNames` makes the same
        // test, so an entry shown as disabled offers nothing to do.
        state.disabled = m_action->isSeparator() || !m_action->isEnabled();
        state.focusable = !state.disabled;
        // The highlighted entry is the focused one; `focusChild` of the menu reads the same active
        // action, so the two answers agree.
        state.focused = m_menu->activeAction() == m_action;
        state.checkable = m_action->isCheckable();
        state.checked = m_action->isChecked();
        state.hasPopup = submenu() != nullptr;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is a second base at its own address, and the
        // caller turns the bare pointer straight back into that type.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid() || !m_action->isEnabled() || m_action->isSeparator())
            return {};
        return { submenu() ? showMenuAction() : pressAction() };
    }
    void doAction(const QString& name) override
    {
        // Refuses a name not on offer now, which also covers a disabled entry and one whose menu
        // or action is gone; the pointers used below are therefore set.
        if (!actionNames().contains(name))
            return;
        // As Return on the entry: a submenu opens; an action closes the
        // menus and runs.
        m_menu->setActiveAction(m_action);
        if (submenu())
            return;
        // Hiding a menu can run code that deletes the action, and this entry with it, so a local
        // guarded copy is what is tested after the loop and no member is read again.
        QPointer<QAction> action = m_action;
        // Climbs from this menu through parents that are menus too and stops at the first that
        // isn't: for a submenu of a menu over a list, both menus hide and the list stays.
        for (QWidget* shown = m_menu; qobject_cast<QMenu*>(shown); shown = shown->parentWidget())
            shown->hide();
        if (action)
            action->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QMenu* submenu() const { return m_action ? m_action->menu<QMenu*>() : nullptr; }

    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
};

} // namespace

ContextMenuAccessible::ContextMenuAccessible(QMenu* menu)
    : QAccessibleWidget(menu, QAccessible::PopupMenu)
{
}

// The constructor accepts only a QMenu, so the cast holds; the menu must still exist when this is
// called.
QMenu& ContextMenuAccessible::menu() const { return *static_cast<QMenu*>(widget()); }

QAccessibleInterface* ContextMenuAccessible::parent() const
{
    // A popup is a window of its own, and the base class places windows directly under the
    // application; that answer is left for a menu without a parent widget.
    if (QWidget* over = menu().parentWidget())
        return QAccessible::queryAccessibleInterface(over);
    return QAccessibleWidget::parent();
}

// Counts separators and hidden actions too, so that the indexes here, in `child` and in
// `indexOfChild` refer to the same list.
int ContextMenuAccessible::childCount() const { return int(menu().actions().size()); }

QAccessibleInterface* ContextMenuAccessible::child(int index) const
{
    // An index out of range, -1 included, gives a null action rather than a failed access.
    QAction* action = menu().actions().value(index);
    if (!action)
        return nullptr;
    // One interface for each entry while it lives: the reader's focus events
    // and its questions name the same object.
    if (QAccessibleInterface* known = QAccessible::queryAccessibleInterface(action))
        return known;
    // Registering hands ownership to Qt, which deletes the interface along with its action; it is
    // also what lets the query above find it next time.
    auto* item = new ContextMenuItemAccessible(&menu(), action);
    QAccessible::registerAccessibleInterface(item);
    return item;
}

int ContextMenuAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    auto* action = child ? qobject_cast<QAction*>(child->object()) : nullptr;
    return action ? int(menu().actions().indexOf(action)) : -1;
}

QAccessibleInterface* ContextMenuAccessible::childAt(int x, int y) const
{
    // The point comes in screen coordinates, while the menu looks up actions in its own.
    QAction* action = menu().actionAt(menu().mapFromGlobal(QPoint(x, y)));
    return action ? child(int(menu().actions().indexOf(action))) : nullptr;
}

QAccessibleInterface* ContextMenuAccessible::focusChild() const
{
    QAction* active = menu().activeAction();
    return active ? child(int(menu().actions().indexOf(active))) : nullptr;
}

} // namespace vorlen
