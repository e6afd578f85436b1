#pragma once

#include "ui/accessibility/PaintedItemsAccessible.h"

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace vorlen::test {

// What a screen reader would have been told about the painted views it
// follows, with the role and name each item had then. While it lives an
// update handler is installed, so the views know someone listens; the
// offscreen platform has no bridge that would pass updates on, so the log
// hears them from the views' announcers.
class AccessibleEventLog final {
public:
    struct Entry {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
    };

    AccessibleEventLog() { m_previous = QAccessible::installUpdateHandler([](QAccessibleEvent*) { }); }
    ~AccessibleEventLog()
    {
        for (const QMetaObject::Connection& connection : std::as_const(m_connections))
            QObject::disconnect(connection);
        QAccessible::installUpdateHandler(m_previous);
    }
    AccessibleEventLog(const AccessibleEventLog&) = delete;
    AccessibleEventLog& operator=(const AccessibleEventLog&) = delete;

    // Hears the announcers of `widget` and everything in it.
    void follow(QWidget& widget)
    {
        for (AccessibleSelectionAnnouncer* announcer : widget.findChildren<AccessibleSelectionAnnouncer*>()) {
            m_connections.append(QObject::connect(announcer, &AccessibleSelectionAnnouncer::announced,
                [this](QAccessibleInterface* item, QAccessible::Event type) {
                    m_entries.append({ type, item ? item->role() : QAccessible::NoRole,
                        item ? item->text(QAccessible::Name) : QString() });
                }));
        }
    }

    const QList<Entry>& entries() const { return m_entries; }
    void clear() { m_entries.clear(); }
    // The names of the items that had an update of `type`, in order.
    QStringList names(QAccessible::Event type) const
    {
        QStringList found;
        for (const Entry& entry : m_entries)
            if (entry.type == type)
                found.append(entry.name);
        return found;
    }

private:
    QAccessible::UpdateHandler m_previous = nullptr;
    QList<QMetaObject::Connection> m_connections;
    QList<Entry> m_entries;
};

// The first interface at or below `root` (depth first) that `matches`.
inline QAccessibleInterface* findAccessible(QAccessibleInterface* root,
    const std::function<bool(QAccessibleInterface&)>& matches)
{
    if (!root)
        return nullptr;
    if (matches(*root))
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = findAccessible(root->child(i), matches))
            return found;
    return nullptr;
}

inline QAccessibleInterface* findAccessible(QAccessibleInterface* root, QAccessible::Role role)
{
    return findAccessible(root, [role](QAccessibleInterface& item) { return item.role() == role; });
}

// The child of `parent` named `name`.
inline QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (QAccessibleInterface* child = parent->child(i); child && child->text(QAccessible::Name) == name)
            return child;
    return nullptr;
}

inline QStringList childNames(QAccessibleInterface* parent)
{
    QStringList names;
    for (int i = 0; parent && i < parent->childCount(); ++i)
        names.append(parent->child(i) ? parent->child(i)->text(QAccessible::Name) : QString());
    return names;
}

inline void doAccessibleAction(QAccessibleInterface* item, const QString& action)
{
    if (QAccessibleActionInterface* actions = item ? item->actionInterface() : nullptr)
        actions->doAction(action);
}

inline QStringList accessibleActions(QAccessibleInterface* item)
{
    QAccessibleActionInterface* actions = item ? item->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

} // namespace vorlen::test
