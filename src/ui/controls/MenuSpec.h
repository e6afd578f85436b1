#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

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

// A menu showing `items` (owned by `parent`); choosing an entry calls its action
// after the menu has closed.
QMenu* makeMenu(const QList<MenuSpec>& items, QWidget* parent);

} // namespace vorlen
