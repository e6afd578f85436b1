/*
 * Describes the popover to Qt's accessibility layer through two nested objects: the outer one
 * answers for the painted buttons, the inner one for the clip rows. Neither keeps a copy of the
 * clips or the selection; both read the popover's controller on each call and hand presses back to
 * it. Focus questions start at the outer object, which passes them to the list unless "View More"
 * is selected. The factory at the end picks the object by the widget's class name.
 */
#include "panels/PasteHelperAccessible.h"

#include "model/ClipItem.h"
#include "model/ClipKind.h"
#include "panels/PasteHelperPopoverView.h"
#include "ui/UiAccessibility.h"

namespace vorlen {

PasteHelperAccessible::PasteHelperAccessible(PasteHelperPopoverView* view)
    : PaintedItemsAccessible(view, QAccessible::Grouping)
{
}

PasteHelperPopoverView& PasteHelperAccessible::view() const
{
    // The constructor takes nothing but a PasteHelperPopoverView, which is what makes this
    // unchecked cast hold.
    return *static_cast<PasteHelperPopoverView*>(paintedWidget());
}

QString PasteHelperAccessible::itemKey(int index) const
{
    // These positions must agree with item() and doItemAction(), which test the same indexes; any
    // other index has a null key.
    switch (index) {
    case 0: return viewMoreKey;
    case 1: return closeKey;
    default: return {};
    }
}

AccessibleItem PasteHelperAccessible::item(int index) const
{
    PasteHelperPopoverView& popover = view();
    AccessibleItem item;
    item.role = QAccessible::Button;
    item.state.focusable = true;
    item.actions = { QAccessibleActionInterface::pressAction() };
    // Close returns before the focused state is set, so it is focusable but never reported as
    // focused.
    if (index == 1) {
        item.name = QStringLiteral("Close");
        item.rect = pixelRect(popover, popover.closeButtonFrame());
        return item;
    }
    item.name = QStringLiteral("View More");
    item.description = QStringLiteral("Open the full shelf");
    item.rect = pixelRect(popover, popover.viewMoreFrame());
    // The keys walk on from the last row to it.
    item.state.focused = popover.controller().isViewMoreSelected();
    return item;
}

void PasteHelperAccessible::doItemAction(int index, const QString&)
{
    PasteHelperPopoverController& controller = view().controller();
    if (index == 0)
        controller.chooseViewMore();
    else
        controller.close();
}

// -1 says that neither button has the focus, which sends focusChild() on to the rows.
int PasteHelperAccessible::focusedItemIndex() const { return view().controller().isViewMoreSelected() ? 0 : -1; }

QAccessibleInterface* PasteHelperAccessible::focusChild() const
{
    if (focusedItemIndex() >= 0)
        return PaintedItemsAccessible::focusChild();
    // The rows are a separate widget with its own interface, so the focused row has to be asked of
    // that one.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(view().rowsWidget());
    return rows ? rows->focusChild() : nullptr;
}

std::optional<QString> PasteHelperAccessible::selectedKey(PasteHelperPopoverView& view)
{
    return view.controller().isViewMoreSelected() ? std::optional(viewMoreKey) : std::nullopt;
}

PasteHelperRowsAccessible::PasteHelperRowsAccessible(QWidget* rows, PasteHelperPopoverView& view)
    : PaintedItemsAccessible(rows, QAccessible::List)
    , m_view(view)
{
}

QString PasteHelperRowsAccessible::text(QAccessible::Text kind) const
{
    // The header's count is the list's own: a reader says how many items it holds.
    if (kind == QAccessible::Name)
        return m_view.controller().clips().isEmpty() ? QStringLiteral("No recent clips") : QStringLiteral("Recent clips");
    return PaintedItemsAccessible::text(kind);
}

int PasteHelperRowsAccessible::itemCount() const { return static_cast<int>(m_view.controller().clips().size()); }

QString PasteHelperRowsAccessible::itemKey(int index) const
{
    const ClipItemList& clips = m_view.controller().clips();
    // The key is the clip's id rather than its position, written in the same form as in
    // selectedKey() so that the two compare equal.
    return index >= 0 && index < clips.size() ? clips[index]->id().toString(QUuid::WithoutBraces) : QString();
}

AccessibleItem PasteHelperRowsAccessible::item(int index) const
{
    const PasteHelperPopoverController& controller = m_view.controller();
    // Unlike itemKey(), this does not check the index: it must lie between 0 and itemCount() - 1.
    const ClipItem& clip = *controller.clips()[index];
    AccessibleItem item;
    item.state.focusable = true;
    item.state.selectable = true;
    item.state.selected = controller.selectedIndex() == index;
    // Focus here follows the controller's selection, not the widget's own keyboard focus.
    item.state.focused = item.state.selected;
    item.actions = { QAccessibleActionInterface::pressAction() };
    // Named as the clip's card is, however much of it the row shows.
    item.name = m_view.rowReaderName(index);
    // The kind in full (the badge shortens it), unless the detail line starts with it.
    const QString& detail = m_view.rowTexts(index).detail;
    const QString kind = kindWord(clip.kind());
    // With the kind word "Link", a detail of "Link, 2 min" stays as it is, while "2 min" becomes
    // "Link, 2 min". The match is case-sensitive.
    item.description = detail.startsWith(kind) ? detail : kind + QStringLiteral(", ") + detail;
    const QRectF row = m_view.rowFrame(index);
    const QRectF list = m_view.listFrame();
    // The row is moved into the list's own coordinates: with the list at (10, 40), a row at (10,
    // 88) lands at (0, 48).
    item.rect = pixelRect(m_view, row.translated(-list.topLeft()));
    // Both rectangles are still the untranslated ones here. A partly visible row counts as on
    // screen; one that merely touches the list's edge does not.
    item.state.offscreen = !list.intersects(row);
    return item;
}

void PasteHelperRowsAccessible::doItemAction(int index, const QString&)
{
    PasteHelperPopoverController& controller = m_view.controller();
    // A local copy keeps the chosen element in place even if the choice changes the controller's
    // list.
    const ClipItemList clips = controller.clips();
    if (index >= 0 && index < clips.size())
        controller.chooseClip(clips[index]);
}

int PasteHelperRowsAccessible::focusedItemIndex() const
{
    const PasteHelperPopoverController& controller = m_view.controller();
    // With three clips, index 2 is a row and index 3 gives -1; an empty list gives -1 for index 0
    // as well.
    return controller.selectedIndex() < controller.clips().size() ? controller.selectedIndex() : -1;
}

std::optional<QString> PasteHelperRowsAccessible::selectedKey(PasteHelperPopoverView& view)
{
    const PasteHelperPopoverController& controller = view.controller();
    const ClipItemList& clips = controller.clips();
    const int index = controller.selectedIndex();
    if (index >= 0 && index < clips.size())
        return clips[index]->id().toString(QUuid::WithoutBraces);
    return std::nullopt;
}

namespace {

QAccessibleInterface* pasteHelperAccessibleFactory(const QString& className, QObject* object)
{
    // A null result lets Qt go on to its other factories; an object returned from here becomes
    // Qt's to delete.
    if (className == QLatin1String("vorlen::PasteHelperPopoverView"))
        return new PasteHelperAccessible(qobject_cast<PasteHelperPopoverView*>(object));
    if (className == QLatin1String("vorlen::PasteHelperRows")) {
        auto* rows = static_cast<QWidget*>(object);
        // Rows are recognised only directly under the popover, because their interface reads
        // everything from that view.
        if (auto* view = qobject_cast<PasteHelperPopoverView*>(rows->parentWidget()))
            return new PasteHelperRowsAccessible(rows, *view);
    }
    return nullptr;
}

} // namespace

void installPasteHelperAccessibility()
{
    installUiAccessibility();
    installAccessibleFactory(pasteHelperAccessibleFactory);
}

} // namespace vorlen
