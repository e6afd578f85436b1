#include "panels/PasteHelperAccessible.h"

#include "model/ClipItem.h"
#include "model/ClipKind.h"
#include "panels/PasteHelperPopoverView.h"
#include "ui/UiAccessibility.h"

namespace vorlen {

PasteHelperAccessible::PasteHelperAccessible(PasteHelperPopoverView* view)
    : PaintedItemsAccessible(view, QAccessible::List)
{
}

PasteHelperPopoverView& PasteHelperAccessible::view() const
{
    return *static_cast<PasteHelperPopoverView*>(paintedWidget());
}

QString PasteHelperAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name)
        return view().controller().recentCountText();
    return PaintedItemsAccessible::text(kind);
}

int PasteHelperAccessible::itemCount() const { return static_cast<int>(view().controller().clips().size()) + 2; }

QString PasteHelperAccessible::itemKey(int index) const
{
    const ClipItemList& clips = view().controller().clips();
    if (index >= 0 && index < clips.size())
        return clips[index]->id().toString(QUuid::WithoutBraces);
    if (index == clips.size())
        return viewMoreKey;
    return index == clips.size() + 1 ? closeKey : QString();
}

AccessibleItem PasteHelperAccessible::item(int index) const
{
    PasteHelperPopoverView& popover = view();
    const PasteHelperPopoverController& controller = popover.controller();
    const ClipItemList& clips = controller.clips();
    AccessibleItem item;
    item.state.focusable = true;
    item.actions = { QAccessibleActionInterface::pressAction() };
    if (index == clips.size() + 1) {
        item.role = QAccessible::Button;
        item.name = QStringLiteral("Close");
        item.rect = pixelRect(popover, popover.closeButtonFrame());
        return item;
    }
    item.role = QAccessible::ListItem;
    item.state.selectable = true;
    item.state.selected = controller.selectedIndex() == index;
    item.state.focused = item.state.selected;
    if (index == clips.size()) {
        item.name = QStringLiteral("View More");
        item.rect = pixelRect(popover, popover.viewMoreFrame());
        return item;
    }
    const ClipItem& clip = *clips[index];
    // The whole title, however much of it the row shows.
    const PasteHelperRowTexts& texts = popover.rowTexts(index);
    item.name = texts.title;
    // The kind in full (the badge shortens it), unless the detail line starts with it.
    const QString& detail = texts.detail;
    const QString kind = kindWord(clip.kind());
    item.description = detail.startsWith(kind) ? detail : kind + QStringLiteral(", ") + detail;
    const QRectF row = popover.rowFrame(index);
    item.rect = pixelRect(popover, row);
    item.state.offscreen = !popover.listFrame().intersects(row);
    return item;
}

void PasteHelperAccessible::doItemAction(int index, const QString&)
{
    PasteHelperPopoverController& controller = view().controller();
    const ClipItemList clips = controller.clips();
    if (index < clips.size())
        controller.chooseClip(clips[index]);
    else if (index == clips.size())
        controller.chooseViewMore();
    else
        controller.close();
}

int PasteHelperAccessible::focusedItemIndex() const { return view().controller().selectedIndex(); }

QString PasteHelperAccessible::selectedKey(PasteHelperPopoverView& view)
{
    const PasteHelperPopoverController& controller = view.controller();
    const ClipItemList& clips = controller.clips();
    const int index = controller.selectedIndex();
    if (index >= 0 && index < clips.size())
        return clips[index]->id().toString(QUuid::WithoutBraces);
    return controller.isViewMoreSelected() ? viewMoreKey : QString();
}

namespace {

QAccessibleInterface* pasteHelperAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("vorlen::PasteHelperPopoverView"))
        return new PasteHelperAccessible(qobject_cast<PasteHelperPopoverView*>(object));
    return nullptr;
}

} // namespace

void installPasteHelperAccessibility()
{
    installUiAccessibility();
    installAccessibleFactory(pasteHelperAccessibleFactory);
}

} // namespace vorlen
