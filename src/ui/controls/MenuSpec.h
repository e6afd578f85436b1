#pragma once

#include <QColor>
#include <QList>
#include <QMenu>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace vorlen {

// One entry of a menu as plain data, so what a menu offers is decided (and
// tested) apart from the widget that shows it.
struct MenuSpec {
    enum class Kind { action, submenu, divider };

    Kind kind = Kind::action;
    QString title;
    // A symbol name of the symbol table; empty for none.
    QString symbolName;
    // A coloured dot before the title (a folder's colour).
    std::optional<QColor> markColor;
    bool isDestructive = false;
    bool isEnabled = true;
    std::function<void()> action;
    // The entries of a submenu.
    QList<MenuSpec> items;

    static MenuSpec actionItem(QString title, QString symbolName, std::function<void()> action)
    {
        return { Kind::action, std::move(title), std::move(symbolName), std::nullopt, false, true, std::move(action), {} };
    }
    static MenuSpec submenu(QString title, QString symbolName, QList<MenuSpec> items)
    {
        return { Kind::submenu, std::move(title), std::move(symbolName), std::nullopt, false, true, {}, std::move(items) };
    }
    static MenuSpec divider() { return { Kind::divider }; }
};

// The text to give a QMenu entry so that it shows `title` as it stands: a
// menu reads a single "&" as the mark of a mnemonic and would hide it.
QString menuItemText(const QString& title);

// A menu opened over a widget, its parent, inside which a reader finds it
// (a submenu: inside its menu). Closed, it stays a moment, hidden, before it
// goes: a reader still asks about the entry it was on after the keyboard
// went back to the widget, and an entry gone leaves it no way back to where
// the menu stood.
class ContextMenu final : public QMenu {
    Q_OBJECT
public:
    explicit ContextMenu(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_retire;
};

// A menu showing `items` over `parent` (which owns it until it has closed);
// choosing an entry calls its action after the menu has closed.
QMenu* makeMenu(const QList<MenuSpec>& items, QWidget* parent);

} // namespace vorlen
