#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vorlen {

// What one painted part of a widget (a card, a tab, a row, a swatch) is to
// a screen reader, read afresh each time one asks.
struct AccessibleItem {
    QAccessible::Role role = QAccessible::ListItem;
    QString name;
    QString description;
    QAccessible::State state;
    // In the widget's pixels.
    QRect rect;
    // The names of the actions it offers; QAccessibleActionInterface's own
    // names (pressAction(), setFocusAction()) where one fits.
    QStringList actions;
};

// The interface of a widget that paints its parts instead of making widgets
// of them. The painted parts become children a screen reader can walk, read
// and act on, each known by a key that outlives a repaint or a new list (a
// clip's or a folder's id); its interface is made when first asked for and
// stays valid while its key is there. Subclasses say how many parts there
// are and what each is; nothing is built ahead, so a list of any length
// costs only the parts a reader visits.
class PaintedItemsAccessible : public QAccessibleWidget {
public:
    PaintedItemsAccessible(QWidget* widget, QAccessible::Role role, const QString& name = {});
    ~PaintedItemsAccessible() override;

    virtual int itemCount() const = 0;
    virtual QString itemKey(int index) const = 0;
    // -1 once the key has gone. By default a walk over the keys: a list
    // long enough for that to show looks its keys up instead.
    virtual int itemIndex(const QString& key) const;
    virtual AccessibleItem item(int index) const = 0;
    virtual void doItemAction(int index, const QString& action) = 0;
    // The item under a point of the widget (pixels); by default the first
    // whose rectangle holds it.
    virtual int itemIndexAt(QPoint point) const;
    // The item that stands for the keyboard's place in the widget, if any.
    virtual int focusedItemIndex() const { return -1; }
    // Where the widget's own child widgets (a text field, a button laid over
    // a painted one) stand among the painted items, if they are listed.
    enum class ChildWidgets { unlisted, first, last };
    virtual ChildWidgets childWidgets() const { return ChildWidgets::unlisted; }

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QWidget* paintedWidget() const { return widget(); }
    // A part's frame in design units as the widget's pixels.
    static QRect pixelRect(const QWidget& widget, const QRectF& designRect);
    // The item's interface, made on first use; null when the key is gone.
    QAccessibleInterface* itemInterface(const QString& key) const;

private:
    int widgetChildCount() const;
    // Where the child widgets begin among the children.
    int firstWidgetChild() const;
    void forgetGoneItems() const;

    mutable QHash<QString, QAccessible::Id> m_items;
    mutable qsizetype m_itemsAfterLastSweep = 0;
};

// Installs a factory of accessible interfaces the first time it is asked
// for; later calls with the same factory do nothing (Qt would ask it twice).
void installAccessibleFactory(QAccessible::InterfaceFactory factory);

// Someone listens: a reader through the platform's bridge, or a handler
// installed in the process that takes every update instead. Without one,
// no interface needs making and nothing needs saying.
bool isAccessibilityListening();

// Follows the item of a painted widget that stands for the keyboard's place
// (a selected card, the shown folder's tab, a highlighted row) and tells a
// screen reader when it moves to another item (the old one loses its
// selected state, the new one takes focus and the selection) or when its
// name changes. Its owner calls update() on every change that may have
// moved it; a call reads only that one item, and nothing at all unless
// someone listens: a reader through the platform's bridge, or a handler
// installed in the process.
class AccessibleSelectionAnnouncer final : public QObject {
    Q_OBJECT
public:
    AccessibleSelectionAnnouncer(QWidget& widget, std::function<std::optional<QString>()> selectedKey);

    void update();
    // Tells of the item again though it did not move: the keyboard came
    // back to the widget (the window was shown, a header button let go).
    void announceAgain();
    // Whether a move takes the reader's focus along; while it does not (the
    // keyboard is elsewhere), only the selection is told. Always, unless set.
    void setMovesFocus(std::function<bool()> movesFocus) { m_movesFocus = std::move(movesFocus); }
    // Takes the item there is now as told, saying nothing.
    void markAnnounced();

signals:
    // An update about `item` went to the accessibility bridge.
    void announced(QAccessibleInterface* item, QAccessible::Event type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void post(QAccessibleEvent& event);
    // Whether the update can be read now; with nobody listening, or while
    // the widget is hidden, nothing is made or said.
    PaintedItemsAccessible* listeningOwner() const;
    // The reader's focus was on an item that has gone: it goes back to the
    // control that holds the keyboard, when that is in another window (a
    // list of suggestions beside its field).
    void returnFocus();

    QWidget& m_widget;
    std::function<std::optional<QString>()> m_selectedKey;
    std::function<bool()> m_movesFocus;
    std::optional<QString> m_announcedKey;
    QString m_announcedName;
    bool m_focusOnItem = false;
};

} // namespace vorlen
