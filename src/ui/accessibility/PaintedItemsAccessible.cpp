#include "ui/accessibility/PaintedItemsAccessible.h"

#include "ui/look/DesignScale.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace vorlen {

namespace {

// Stale item interfaces (their keys gone) are swept once this many more
// have been made since the last sweep.
constexpr qsizetype paintedItemSweepSlack = 256;

// One painted part: holds only its owner and its key, and asks the owner
// for everything else when asked itself.
class PaintedItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedItemAccessible(const PaintedItemsAccessible& owner, QString key)
        : m_owner(owner)
        , m_key(std::move(key))
    {
    }

    const QString& key() const { return m_key; }

    bool isValid() const override { return index() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_owner.window(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return const_cast<PaintedItemsAccessible*>(&m_owner); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override
    {
        const std::optional<AccessibleItem> item = current();
        if (!item)
            return {};
        switch (kind) {
        case QAccessible::Name: return item->name;
        case QAccessible::Description: return item->description;
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        const std::optional<AccessibleItem> item = current();
        const QWidget* widget = m_owner.paintedWidget();
        if (!item || !widget)
            return {};
        return QRect(widget->mapToGlobal(item->rect.topLeft()), item->rect.size());
    }

    QAccessible::Role role() const override
    {
        const std::optional<AccessibleItem> item = current();
        return item ? item->role : QAccessible::NoRole;
    }

    QAccessible::State state() const override
    {
        const std::optional<AccessibleItem> item = current();
        if (!item) {
            QAccessible::State gone;
            gone.invalid = true;
            return gone;
        }
        QAccessible::State state = item->state;
        // The part of a hidden widget is no more on screen than its widget.
        if (const QWidget* widget = m_owner.paintedWidget(); !widget || !widget->isVisible()) {
            state.invisible = true;
            state.offscreen = true;
            state.focused = false;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        const std::optional<AccessibleItem> item = current();
        return item ? item->actions : QStringList();
    }

    void doAction(const QString& action) override
    {
        const int at = index();
        // An action the item does not offer now (a rename of a clip in the
        // history) does nothing, as its menu would not show it.
        if (at >= 0 && m_owner.item(at).actions.contains(action))
            const_cast<PaintedItemsAccessible&>(m_owner).doItemAction(at, action);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // -1 once the key or the widget has gone.
    int index() const { return m_owner.isValid() ? m_owner.itemIndex(m_key) : -1; }
    std::optional<AccessibleItem> current() const
    {
        const int at = index();
        if (at < 0)
            return std::nullopt;
        return m_owner.item(at);
    }

    const PaintedItemsAccessible& m_owner;
    QString m_key;
};

} // namespace

PaintedItemsAccessible::PaintedItemsAccessible(QWidget* widget, QAccessible::Role role, const QString& name)
    : QAccessibleWidget(widget, role, name)
{
}

PaintedItemsAccessible::~PaintedItemsAccessible()
{
    // The items point at this interface: they go with it (the widget went).
    for (const QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
}

QRect PaintedItemsAccessible::pixelRect(const QWidget& widget, const QRectF& designRect)
{
    const double scale = DesignScale::of(widget);
    return QRectF(designRect.topLeft() * scale, designRect.size() * scale).toAlignedRect();
}

int PaintedItemsAccessible::widgetChildCount() const
{
    return childWidgets() == ChildWidgets::unlisted ? 0 : QAccessibleWidget::childCount();
}

int PaintedItemsAccessible::firstWidgetChild() const { return childWidgets() == ChildWidgets::last ? itemCount() : 0; }

int PaintedItemsAccessible::childCount() const { return widgetChildCount() + itemCount(); }

QAccessibleInterface* PaintedItemsAccessible::child(int index) const
{
    const int widgets = widgetChildCount();
    const int firstWidget = firstWidgetChild();
    if (index < 0 || index >= widgets + itemCount())
        return nullptr;
    if (index >= firstWidget && index < firstWidget + widgets)
        return QAccessibleWidget::child(index - firstWidget);
    return itemInterface(itemKey(index < firstWidget ? index : index - widgets));
}

int PaintedItemsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (const auto* item = dynamic_cast<const PaintedItemAccessible*>(child)) {
        if (item->parent() != this)
            return -1;
        const int at = itemIndex(item->key());
        return at < 0 ? -1 : (childWidgets() == ChildWidgets::first ? widgetChildCount() + at : at);
    }
    if (childWidgets() == ChildWidgets::unlisted)
        return -1;
    const int at = QAccessibleWidget::indexOfChild(child);
    return at < 0 ? -1 : firstWidgetChild() + at;
}

void installAccessibleFactory(QAccessible::InterfaceFactory factory)
{
    static QList<QAccessible::InterfaceFactory> installed;
    if (installed.contains(factory))
        return;
    installed.append(factory);
    QAccessible::installFactory(factory);
}

int PaintedItemsAccessible::itemIndex(const QString& key) const
{
    const int count = itemCount();
    for (int index = 0; index < count; ++index) {
        if (itemKey(index) == key)
            return index;
    }
    return -1;
}

int PaintedItemsAccessible::itemIndexAt(QPoint point) const
{
    const int count = itemCount();
    for (int i = 0; i < count; ++i)
        if (item(i).rect.contains(point))
            return i;
    return -1;
}

QAccessibleInterface* PaintedItemsAccessible::childAt(int x, int y) const
{
    const QWidget* w = widget();
    if (!w)
        return nullptr;
    if (childWidgets() != ChildWidgets::unlisted) {
        if (QAccessibleInterface* found = QAccessibleWidget::childAt(x, y))
            return found;
    }
    const int at = itemIndexAt(w->mapFromGlobal(QPoint(x, y)));
    return at < 0 ? nullptr : itemInterface(itemKey(at));
}

QAccessibleInterface* PaintedItemsAccessible::focusChild() const
{
    const int focused = focusedItemIndex();
    if (focused >= 0)
        return itemInterface(itemKey(focused));
    return childWidgets() != ChildWidgets::unlisted ? QAccessibleWidget::focusChild() : nullptr;
}

QAccessibleInterface* PaintedItemsAccessible::itemInterface(const QString& key) const
{
    if (itemIndex(key) < 0)
        return nullptr;
    if (const auto it = m_items.constFind(key); it != m_items.cend())
        return QAccessible::accessibleInterface(*it);
    forgetGoneItems();
    auto* made = new PaintedItemAccessible(*this, key);
    m_items.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

void PaintedItemsAccessible::forgetGoneItems() const
{
    if (m_items.size() < m_itemsAfterLastSweep + paintedItemSweepSlack)
        return;
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (itemIndex(it.key()) >= 0) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(*it);
        it = m_items.erase(it);
    }
    m_itemsAfterLastSweep = m_items.size();
}

bool isAccessibilityListening()
{
    if (QAccessible::isActive())
        return true;
    const QAccessible::UpdateHandler handler = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(handler);
    return handler != nullptr;
}

AccessibleSelectionAnnouncer::AccessibleSelectionAnnouncer(QWidget& widget,
    std::function<std::optional<QString>()> selectedKey)
    : QObject(&widget)
    , m_widget(widget)
    , m_selectedKey(std::move(selectedKey))
{
    widget.installEventFilter(this);
}

bool AccessibleSelectionAnnouncer::eventFilter(QObject*, QEvent* event)
{
    // What was told before the widget went is forgotten: shown again, its
    // item is new to the reader.
    if (event->type() == QEvent::Hide) {
        returnFocus();
        m_announcedKey.reset();
        m_announcedName.clear();
    }
    // Shown again inside a window that is in use (the rail coming back after
    // an empty folder), the widget tells of its item once it is laid out. A
    // window being shown says so itself, once it holds the keyboard.
    if (event->type() == QEvent::Show && m_widget.window()->isActiveWindow())
        QTimer::singleShot(0, this, &AccessibleSelectionAnnouncer::update);
    return false;
}

void AccessibleSelectionAnnouncer::post(QAccessibleEvent& event)
{
    QAccessible::updateAccessibility(&event);
    emit announced(event.accessibleInterface(), event.type());
}

PaintedItemsAccessible* AccessibleSelectionAnnouncer::listeningOwner() const
{
    // A hidden widget has nothing to say, and without a listener no
    // interface is made for it.
    if (!m_widget.isVisible() || !isAccessibilityListening())
        return nullptr;
    return dynamic_cast<PaintedItemsAccessible*>(QAccessible::queryAccessibleInterface(&m_widget));
}

void AccessibleSelectionAnnouncer::returnFocus()
{
    if (!std::exchange(m_focusOnItem, false) || !isAccessibilityListening())
        return;
    // A window that holds the keyboard itself says where on it the keys act
    // (the shelf, its selected clip) and may have said so already: the bare
    // window told now would take the reader away from there.
    QWidget* holder = QApplication::focusWidget();
    if (!holder || !holder->isVisible() || holder->isWindow() || holder->window() == m_widget.window())
        return;
    QAccessibleInterface* held = QAccessible::queryAccessibleInterface(holder);
    if (!held)
        return;
    QAccessibleEvent focus(held, QAccessible::Focus);
    post(focus);
}

void AccessibleSelectionAnnouncer::markAnnounced()
{
    m_announcedKey = m_selectedKey();
}

void AccessibleSelectionAnnouncer::announceAgain()
{
    m_announcedKey.reset();
    m_announcedName.clear();
    update();
}

void AccessibleSelectionAnnouncer::update()
{
    PaintedItemsAccessible* owner = listeningOwner();
    if (!owner)
        return;
    const std::optional<QString> now = m_selectedKey();
    QAccessibleInterface* item = now ? owner->itemInterface(*now) : nullptr;
    // A selection whose item is not laid out yet (a new folder's first
    // clip) waits for the layout: it is told of then, not skipped.
    if (now && !item)
        return;
    const QString name = item ? item->text(QAccessible::Name) : QString();
    const bool movesFocus = !m_movesFocus || m_movesFocus();
    QAccessible::State changed;
    changed.selected = true;
    changed.focused = movesFocus;
    if (now != m_announcedKey) {
        if (QAccessibleInterface* left = m_announcedKey ? owner->itemInterface(*m_announcedKey) : nullptr) {
            QAccessibleStateChangeEvent event(left, changed);
            post(event);
        }
        if (item) {
            // A selection that no longer takes the focus (suggestions for
            // what is typed) gives it back to where the keys are.
            if (!movesFocus)
                returnFocus();
            QAccessibleStateChangeEvent taken(item, changed);
            post(taken);
            if (movesFocus) {
                QAccessibleEvent focus(item, QAccessible::Focus);
                post(focus);
            }
            m_focusOnItem = movesFocus;
            QAccessibleEvent selection(item, QAccessible::Selection);
            post(selection);
        } else {
            returnFocus();
        }
        m_announcedKey = now;
    } else if (item && !m_announcedName.isEmpty() && name != m_announcedName) {
        QAccessibleEvent renamed(item, QAccessible::NameChanged);
        post(renamed);
    }
    m_announcedName = name;
}

} // namespace vorlen
