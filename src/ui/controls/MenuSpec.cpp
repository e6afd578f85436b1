/*
 * Builds menus from lists of specs and settles how long they live. makeMenu() creates the top menu
 * and fill() adds the entries, calling itself for each submenu. A top menu deletes itself a while
 * after it hides, while a submenu lives as long as the menu that owns it.
 */
#include "ui/controls/MenuSpec.h"

#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace vorlen {

namespace {

QIcon markIcon(const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(8, 8, 16, 16));
    return QIcon(pixmap);
}

void fill(QMenu& menu, const QList<MenuSpec>& items)
{
    const ColorScheme scheme = colorSchemeOf(menu);
    const QColor glyph = SystemColors::color(SystemColor::label, scheme);
    for (const MenuSpec& item : items) {
        switch (item.kind) {
        case MenuSpec::Kind::divider:
            menu.addSeparator();
            break;
        case MenuSpec::Kind::submenu: {
            // The parent menu owns the submenu, and hideEvent() tells a submenu by that parent.
            auto* sub = new ContextMenu(&menu);
            sub->setTitle(menuItemText(item.title));
            menu.addMenu(sub);
            if (!item.symbolName.isEmpty())
                sub->setIcon(SymbolIcons::icon(item.symbolName, glyph));
            sub->setEnabled(item.isEnabled);
            fill(*sub, item.items);
            break;
        }
        case MenuSpec::Kind::action: {
            QAction* action = menu.addAction(menuItemText(item.title));
            if (item.markColor)
                action->setIcon(markIcon(*item.markColor));
            else if (!item.symbolName.isEmpty())
                action->setIcon(SymbolIcons::icon(item.symbolName,
                    item.isDestructive ? SystemColors::color(SystemColor::red, scheme) : glyph));
            action->setEnabled(item.isEnabled);
            // The callback is copied, so it does not depend on the spec list, and its timer is
            // tied to the application, so deleting the menu does not cancel it.
            if (item.action) {
                // After the menu has gone: the action may open a popover or rebuild the card.
                QObject::connect(action, &QAction::triggered, action,
                    [run = item.action] { QTimer::singleShot(0, qApp, run); });
            }
            break;
        }
        }
    }
}

} // namespace

QString menuItemText(const QString& title)
{
    // Qt reads a single ampersand as a shortcut mark: "Cut & Paste" is passed as "Cut && Paste"
    // and shows one.
    return QString(title).replace(u'&', QStringLiteral("&&"));
}

ContextMenu::ContextMenu(QWidget* parent)
    : QMenu(parent)
{
    constexpr int readerGraceMs = 2000;
    m_retire.setSingleShot(true);
    m_retire.setInterval(readerGraceMs);
    connect(&m_retire, &QTimer::timeout, this, &QObject::deleteLater);
}

void ContextMenu::showEvent(QShowEvent* event)
{
    // Shown again within the two seconds, the menu must not be deleted while open.
    m_retire.stop();
    QMenu::showEvent(event);
}

void ContextMenu::hideEvent(QHideEvent* event)
{
    auto* owner = qobject_cast<QMenu*>(parentWidget());
    // Read before the base class handles the hide, so it is the parent's active entry as the
    // submenu closes.
    const bool onItsEntry = owner && owner->activeAction() == menuAction();
    QMenu::hideEvent(event);
    // A submenu goes with its menu, which may open it again.
    if (!owner) {
        m_retire.start();
        return;
    }
    // Closed alone (Left, Escape), it leaves the keyboard on its entry in the
    // menu, which the menu does not tell again: the reader would stay on an
    // entry of the closed submenu.
    if (onItsEntry && owner->isVisible() && isAccessibilityListening()) {
        QAccessibleEvent back(owner, QAccessible::Focus);
        // The child number makes the event speak of the entry, not of the whole menu.
        back.setChild(int(owner->actions().indexOf(menuAction())));
        QAccessible::updateAccessibility(&back);
    }
}

QMenu* makeMenu(const QList<MenuSpec>& items, QWidget* parent)
{
    // A parent that is itself a QMenu makes this count as a submenu, which does not delete itself.
    auto* menu = new ContextMenu(parent);
    fill(*menu, items);
    return menu;
}

} // namespace vorlen
