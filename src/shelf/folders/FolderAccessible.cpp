/*
 * Describes the folder tabs, a folder's menu, the folder editor and the delete confirmation to a
 * screen reader, as lists of items painted inside one widget. The accessibles keep no copy of what
 * they describe: each question is answered from the widget and its controller at that moment.
 * Items are addressed by index, and itemCount, itemKey, item, doItemAction and focusedItemIndex of
 * one class must agree on the same order. The announce functions give an announcer a callback that
 * returns the current item's key, and connect the signals on which it looks again; those keys must
 * equal the ones itemKey gives.
 */
#include "shelf/folders/FolderAccessible.h"

#include "model/ClipKind.h"
#include "model/UserPreferences.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/folders/FolderColorSwatch.h"
#include "shelf/folders/FolderDeleteConfirmation.h"
#include "shelf/folders/FolderEditorBar.h"
#include "shelf/folders/FolderEditorDraft.h"
#include "shelf/folders/FolderMenu.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/folders/FolderStripController.h"
#include "ui/look/ColorScheme.h"

namespace vorlen {

namespace {

// Stands last in folderSwatchKeys, so its place equals the palette's size, the index at which
// folderSwatchItem takes a swatch for the custom one.
const QString customSwatchKey = QStringLiteral("swatch:custom");

// The palette's swatches, then the custom one.
const QStringList& folderSwatchKeys()
{
    // Built on the first call and kept. Key i belongs to palette colour i, so a palette of n
    // colours gives n + 1 keys.
    static const QStringList keys = [] {
        QStringList made;
        for (const ClipFolderColor color : folderPaletteColors())
            made.append(QStringLiteral("swatch:") + rawValue(color));
        made.append(customSwatchKey);
        return made;
    }();
    return keys;
}

AccessibleItem folderSwatchItem(const QWidget& widget, qsizetype paletteIndex, const QRectF& frame, bool isChecked)
{
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    // The custom swatch has no entry in the palette, so the palette may be read below only when
    // this is false. Callers must give an index of 0 or more.
    const bool isCustom = paletteIndex >= palette.size();
    AccessibleItem item;
    item.role = QAccessible::RadioButton;
    item.name = isCustom ? QStringLiteral("Custom folder color") : displayName(palette[paletteIndex]) + QStringLiteral(" folder color");
    item.description = isCustom ? QStringLiteral("Custom color") : displayName(palette[paletteIndex]);
    item.state.checkable = true;
    item.state.checked = isChecked;
    item.state.focusable = true;
    item.rect = PaintedItemsAccessible::pixelRect(widget, frame);
    item.actions = { QAccessibleActionInterface::pressAction() };
    return item;
}

// The base for menu rows, editor buttons and confirmation buttons; callers add the states that
// differ, such as disabled or focused, to the item it returns.
AccessibleItem paintedButtonItem(const QWidget& widget, const QString& name, const QRectF& frame, QAccessible::Role role)
{
    AccessibleItem item;
    item.role = role;
    item.name = name;
    item.state.focusable = true;
    item.rect = PaintedItemsAccessible::pixelRect(widget, frame);
    item.actions = { QAccessibleActionInterface::pressAction() };
    return item;
}

} // namespace

// ---------------------------------------------------------------------------
// Tabs

FolderStripAccessible::FolderStripAccessible(FolderStrip* strip)
    : PaintedItemsAccessible(strip, QAccessible::PageTabList, QStringLiteral("Folders"))
{
}

// The unchecked cast holds because the constructor takes nothing but a FolderStrip and hands that
// same widget to the base. The other accessibles here rely on the same rule.
FolderStrip& FolderStripAccessible::strip() const { return *static_cast<FolderStrip*>(paintedWidget()); }

QString FolderStripAccessible::text(QAccessible::Text kind) const
{
    // Said once for the row, not again for every tab.
    if (kind == QAccessible::Description)
        return QStringLiteral("Drag a tab, or press Alt+Left or Alt+Right on it, to reorder folders. Clipboard History stays first.");
    return PaintedItemsAccessible::text(kind);
}

int FolderStripAccessible::itemCount() const { return static_cast<int>(strip().currentLayout().folderIDs.size()); }

// Reads the same layout as itemCount, so counts and keys agree. For an index outside the list,
// value gives an empty string where operator[] would be an error.
QString FolderStripAccessible::itemKey(int index) const { return strip().currentLayout().folderIDs.value(index); }

AccessibleItem FolderStripAccessible::item(int index) const
{
    FolderStrip& view = strip();
    const FolderStripLayout layout = view.currentLayout();
    const std::optional<ClipCategory> folder = view.shownFolder(layout.folderIDs.value(index));
    AccessibleItem item;
    item.role = QAccessible::PageTab;
    // An index past the layout, or an id the strip shows no folder for, yields a bare page tab
    // without name, state or actions.
    if (!folder)
        return item;
    item.name = folder->displayName;
    item.state.selectable = true;
    item.state.focusable = true;
    item.state.selected = view.folders().isSelected(*folder);
    if (item.state.selected)
        item.description = view.selectedTabNote();
    // The selected tab has the focus only while the tabs hold the keyboard (F6).
    item.state.focused = item.state.selected && view.isKeyboardFocusShown();
    // A tab without a rectangle keeps the item's default one and is not marked offscreen.
    if (const std::optional<QRect> rect = view.tabRect(folder->id)) {
        item.rect = *rect;
        // Offscreen means that no part of the tab lies within the strip. A tab starting at x = -40
        // and 50 wide still covers pixels 0 to 9, so it counts as on screen.
        item.state.offscreen = !QRect(QPoint(0, 0), view.size()).intersects(*rect);
    }
    item.actions = { QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction() };
    return item;
}

void FolderStripAccessible::doItemAction(int index, const QString& action)
{
    FolderStrip& view = strip();
    FolderStripController& folders = view.folders();
    // The folder is looked up anew, since the folders may have changed between the reader's
    // listing of the tabs and its action; a folder that is gone makes the action do nothing.
    const std::optional<ClipCategory> folder = view.shownFolder(itemKey(index));
    if (!folder)
        return;
    if (action == QAccessibleActionInterface::pressAction())
        folders.selectFolder(*folder);
    else if (action == QAccessibleActionInterface::showMenuAction())
        folders.openFolderMenu(*folder);
}

int FolderStripAccessible::focusedItemIndex() const
{
    // The same condition as the focused state in item, so the two answers agree: without the
    // keyboard in the tabs no item has the focus, which -1 stands for.
    if (!strip().isKeyboardFocusShown())
        return -1;
    return itemIndex(strip().folders().services().selection.selectedCategory().id);
}

void announceFolderTabChanges(FolderStrip& strip)
{
    const ShelfFolderServices& services = strip.folders().services();
    // The callback below keeps this bare pointer, so the selection must outlive the announcer.
    ShelfSelection* selection = &services.selection;
    auto* announcer = new AccessibleSelectionAnnouncer(strip,
        [selection]() -> std::optional<QString> { return selection->selectedCategory().id; });
    // Only while the tabs hold the keyboard does a new tab take the focus;
    // from the rail (Tab) the reader hears the tab list's new selection and
    // then the folder's selected clip, which takes the focus itself.
    FolderStrip* view = &strip;
    announcer->setMovesFocus([view] { return view->isKeyboardFocusShown(); });
    // A showing speaks its clip, not the tab it opened on.
    announcer->markAnnounced();
    // The announcer is also the context object of both connections, so Qt drops them when it is
    // destroyed and the captured pointer is not used afterwards.
    const auto update = [announcer] { announcer->update(); };
    QObject::connect(selection, &ShelfSelection::selectedCategoryChanged, announcer, update);
    // A rename changes the tab's name but not the selected id, so the categories have to be
    // watched besides the selection.
    QObject::connect(&services.preferences, &UserPreferences::categoriesChanged, announcer, update);
}

// ---------------------------------------------------------------------------
// Menu

FolderMenuAccessible::FolderMenuAccessible(FolderMenu* menu)
    : PaintedItemsAccessible(menu, QAccessible::PopupMenu)
{
}

FolderMenu& FolderMenuAccessible::menu() const { return *static_cast<FolderMenu*>(paintedWidget()); }

// The history's menu has the single row New Folder; another folder's menu has Rename and Delete.
// The other methods use a count of 1 as the test for the history's menu.
int FolderMenuAccessible::rowCount() const { return menu().folder().id == ClipCategory::historyID() ? 1 : 2; }

int FolderMenuAccessible::itemCount() const
{
    // The history's menu has no swatches. With a palette of 8 colours, another folder's menu has 2
    // rows and 9 swatches, 11 items.
    return rowCount() == 1 ? 1 : 2 + static_cast<int>(folderSwatchKeys().size());
}

QString FolderMenuAccessible::itemKey(int index) const
{
    if (index < rowCount())
        return QStringLiteral("row:%1").arg(index);
    // Swatches start after the rows: in a menu with two rows, index 4 is place 2 in the key list,
    // the third swatch.
    return folderSwatchKeys().value(index - rowCount());
}

AccessibleItem FolderMenuAccessible::item(int index) const
{
    AccessibleItem item = menuItem(index);
    // The keyboard's item is the menu's focus.
    item.state.focused = index == menu().folders().folderMenuHighlight();
    return item;
}

// Builds the item without its focus, which item adds from the controller's highlight.
AccessibleItem FolderMenuAccessible::menuItem(int index) const
{
    FolderMenu& view = menu();
    if (index < rowCount()) {
        const QString title = rowCount() == 1 ? QStringLiteral("New Folder")
                                              : (index == 0 ? QStringLiteral("Rename") : QStringLiteral("Delete"));
        return paintedButtonItem(view, title, view.rowFrame(index), QAccessible::MenuItem);
    }
    const qsizetype swatch = index - rowCount();
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    // The checked colour is read from what folderForMenu returns, the same folder doItemAction
    // acts on, and not directly from the one the menu holds.
    const ClipCategory folder = view.folders().folderForMenu(view.folder());
    // Past the presets only the custom swatch is left, checked when the folder has a custom colour
    // at all, whichever colour that is.
    const bool checked = swatch < palette.size() ? FolderStripController::usesPresetColor(folder, palette[swatch])
                                                 : folder.customColorHex.has_value();
    return folderSwatchItem(view, swatch, view.swatchFrame(swatch), checked);
}

int FolderMenuAccessible::focusedItemIndex() const
{
    const int highlight = menu().folders().folderMenuHighlight();
    // A highlight beyond the items becomes -1, while a negative one passes through and means no
    // item already.
    return highlight < itemCount() ? highlight : -1;
}

void announceFolderMenuChanges(FolderMenu& menu)
{
    FolderMenu* view = &menu;
    auto* announcer = new AccessibleSelectionAnnouncer(menu, [view]() -> std::optional<QString> {
        const int highlight = view->folders().folderMenuHighlight();
        // The menu's accessible is asked for at each look and may be null or of another type; the
        // cast then gives null and nothing is announced. Taking the key from its itemKey keeps
        // both sides in step.
        auto* self = dynamic_cast<FolderMenuAccessible*>(QAccessible::queryAccessibleInterface(view));
        if (highlight < 0 || !self || highlight >= self->itemCount())
            return std::nullopt;
        return self->itemKey(highlight);
    });
    QObject::connect(&menu.folders(), &FolderStripController::folderMenuHighlightChanged, announcer,
        [announcer] { announcer->update(); });
}

// The action's name goes unused because the rows and swatches offer only a press.
void FolderMenuAccessible::doItemAction(int index, const QString&)
{
    FolderMenu& view = menu();
    FolderStripController& folders = view.folders();
    const ClipCategory folder = folders.folderForMenu(view.folder());
    // Has to come before the tests on the index: in the history's menu index 0 is New Folder, not
    // Rename.
    if (rowCount() == 1) {
        folders.newFolderFromMenu();
        return;
    }
    if (index == 0)
        return folders.renameFolderFromMenu(folder);
    if (index == 1)
        return folders.deleteFolderFromMenu(folder);
    // With both rows handled above, index 2 is the first swatch, place 0 in the palette.
    const qsizetype swatch = index - rowCount();
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    if (swatch < palette.size())
        folders.applyFolderColor(folder.id, palette[swatch]);
    else
        folders.chooseCustomFolderColor(folder, colorSchemeOf(view));
}

// ---------------------------------------------------------------------------
// Editor

// A dialog named by what it does, as the shelf's popovers are: a reader
// names it as the keyboard enters its name field, which a bare bar left unsaid.
FolderEditorBarAccessible::FolderEditorBarAccessible(FolderEditorBar* bar)
    : PaintedItemsAccessible(bar, QAccessible::Dialog)
{
}

FolderEditorBar& FolderEditorBarAccessible::bar() const { return *static_cast<FolderEditorBar*>(paintedWidget()); }

QString FolderEditorBarAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name) {
        const std::optional<FolderEditorDraft>& draft = bar().folders().folderEditorDraft();
        // Only a draft that edits an existing folder changes the name; with no draft at all it
        // stays "New Folder".
        return draft && !draft->mode.isCreate() ? QStringLiteral("Edit Folder") : QStringLiteral("New Folder");
    }
    return PaintedItemsAccessible::text(kind);
}

// The swatches, then save, then cancel. This order must also be that of the bar's keyboard stops,
// since doItemAction and focusedItemIndex pass stops and indexes across unchanged.
int FolderEditorBarAccessible::itemCount() const { return static_cast<int>(folderSwatchKeys().size()) + 2; }

QString FolderEditorBarAccessible::itemKey(int index) const
{
    const QStringList& swatches = folderSwatchKeys();
    if (index < swatches.size())
        return swatches.value(index);
    // Whatever lies past the save button reads as cancel, so callers have to stay below itemCount.
    return index == swatches.size() ? QStringLiteral("save") : QStringLiteral("cancel");
}

AccessibleItem FolderEditorBarAccessible::item(int index) const
{
    FolderEditorBar& view = bar();
    FolderStripController& folders = view.folders();
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    const std::optional<FolderEditorDraft>& draft = folders.folderEditorDraft();
    // With 8 presets, indexes 0 to 7 are presets, 8 is the custom swatch, 9 is Create or Save and
    // 10 is Cancel.
    if (index < palette.size())
        return folderSwatchItem(view, index, view.swatchFrame(index), folders.isFolderEditorColorSelected(palette[index]));
    if (index == palette.size())
        return folderSwatchItem(view, index, view.swatchFrame(index), draft && draft->customColorHex);
    if (index == palette.size() + 1) {
        AccessibleItem save = paintedButtonItem(view,
            draft && draft->mode.isCreate() ? QStringLiteral("Create") : QStringLiteral("Save"), view.saveButtonFrame(),
            QAccessible::Button);
        // A draft that cannot be saved disables the button but keeps it in the list, so the index
        // of Cancel does not shift.
        save.state.disabled = !folders.canSaveFolderEditorDraft();
        return save;
    }
    return paintedButtonItem(view, QStringLiteral("Cancel"), view.cancelButtonFrame(), QAccessible::Button);
}

void FolderEditorBarAccessible::doItemAction(int index, const QString&)
{
    bar().pressStop(index);
}

// The bar's "no stop" becomes -1, the value that means no focused item in the other accessibles
// too.
int FolderEditorBarAccessible::focusedItemIndex() const { return bar().keyboardStop().value_or(-1); }

void announceFolderEditorChanges(FolderEditorBar& bar)
{
    FolderEditorBar* view = &bar;
    // Without a keyboard stop there is no key, and so no item to tell of.
    auto* announcer = new AccessibleSelectionAnnouncer(bar, [view]() -> std::optional<QString> {
        const std::optional<int> stop = view->keyboardStop();
        if (!stop)
            return std::nullopt;
        auto* accessible = dynamic_cast<FolderEditorBarAccessible*>(QAccessible::queryAccessibleInterface(view));
        return accessible ? std::optional(accessible->itemKey(*stop)) : std::nullopt;
    });
    QObject::connect(view, &FolderEditorBar::keyboardStopChanged, announcer, [announcer] { announcer->update(); });
    // A colour chosen from the keyboard is told as checked, on the swatch the keyboard is on.
    QObject::connect(&view->folders(), &FolderStripController::folderEditorDraftChanged, announcer, [view] {
        // Read when the signal arrives, not when it is connected, so the event goes to the swatch
        // the keyboard is on by then.
        const std::optional<int> stop = view->keyboardStop();
        auto* accessible = dynamic_cast<FolderEditorBarAccessible*>(QAccessible::queryAccessibleInterface(view));
        QAccessibleInterface* swatch = stop && accessible ? accessible->itemInterface(accessible->itemKey(*stop)) : nullptr;
        // The role separates swatches from Save and Cancel, which have no checked state. The last
        // test spares the event when nobody listens.
        if (!swatch || swatch->role() != QAccessible::RadioButton || !isAccessibilityListening())
            return;
        // In Qt's state change event the set bits name the states that changed, not their new
        // values; a reader finds the new value in the swatch's own state, which item computes.
        QAccessible::State checked;
        checked.checked = true;
        QAccessibleStateChangeEvent changed(swatch, checked);
        QAccessible::updateAccessibility(&changed);
    });
}

// ---------------------------------------------------------------------------
// Delete confirmation

namespace {

const QList<FolderDeleteConfirmationButtonRole>& confirmationButtons()
{
    // Place 0 is the deletion and place 1 the cancel; itemKey, item and focusedItemIndex depend on
    // this order.
    static const QList<FolderDeleteConfirmationButtonRole> roles { FolderDeleteConfirmationButtonRole::destructive,
        FolderDeleteConfirmationButtonRole::cancel };
    return roles;
}

} // namespace

// A dialog, as the shelf's popovers are: a reader says an alert as it shows
// and again as the keyboard enters it, and so asked the question twice.
FolderDeleteConfirmationAccessible::FolderDeleteConfirmationAccessible(FolderDeleteConfirmation* confirmation)
    : PaintedItemsAccessible(confirmation, QAccessible::Dialog)
{
}

FolderDeleteConfirmation& FolderDeleteConfirmationAccessible::confirmation() const
{
    return *static_cast<FolderDeleteConfirmation*>(paintedWidget());
}

QString FolderDeleteConfirmationAccessible::text(QAccessible::Text kind) const
{
    const std::optional<ClipCategory>& folder = confirmation().folders().categoryPendingDeletion();
    // Without a pending folder there is no question to ask, and the name comes from the base. The
    // message mentions no folder, so it needs no such test.
    if (kind == QAccessible::Name && folder)
        return FolderDeleteConfirmation::title(*folder);
    if (kind == QAccessible::Description)
        return FolderDeleteConfirmation::message();
    return PaintedItemsAccessible::text(kind);
}

int FolderDeleteConfirmationAccessible::itemCount() const
{
    // With no deletion pending the buttons are gone for a reader as well, even if the widget is
    // still being asked.
    return confirmation().folders().categoryPendingDeletion() ? int(confirmationButtons().size()) : 0;
}

QString FolderDeleteConfirmationAccessible::itemKey(int index) const
{
    // The announcer of this dialog spells out the same two keys itself, so a change here must be
    // made there too.
    return index == 0 ? QStringLiteral("delete") : QStringLiteral("cancel");
}

AccessibleItem FolderDeleteConfirmationAccessible::item(int index) const
{
    FolderDeleteConfirmation& view = confirmation();
    const FolderDeleteConfirmationButtonRole role = confirmationButtons().value(index);
    AccessibleItem item = paintedButtonItem(view, FolderDeleteConfirmation::buttonTitle(role),
        index == 0 ? view.deleteButtonFrame() : view.cancelButtonFrame(), QAccessible::Button);
    // Comparing an empty optional with a role gives false, so neither button is focused until the
    // keyboard has moved to one.
    item.state.focused = view.keyboardButton() == role;
    return item;
}

void FolderDeleteConfirmationAccessible::doItemAction(int index, const QString&)
{
    // Takes the same path as a mouse click or Return, including the check in press that a folder
    // is still pending.
    confirmation().press(confirmationButtons().value(index));
}

int FolderDeleteConfirmationAccessible::focusedItemIndex() const
{
    const auto& role = confirmation().keyboardButton();
    return role ? int(confirmationButtons().indexOf(*role)) : -1;
}

void announceDeleteConfirmationChanges(FolderDeleteConfirmation& confirmation)
{
    FolderDeleteConfirmation* view = &confirmation;
    auto* announcer = new AccessibleSelectionAnnouncer(confirmation, [view]() -> std::optional<QString> {
        const auto& role = view->keyboardButton();
        if (!role)
            return std::nullopt;
        return *role == FolderDeleteConfirmationButtonRole::destructive ? QStringLiteral("delete") : QStringLiteral("cancel");
    });
    // Moving between the buttons emits this signal; opening clears the keyboard button without
    // emitting it, so no button is announced by the opening itself.
    QObject::connect(view, &FolderDeleteConfirmation::keyboardButtonChanged, announcer, [announcer] { announcer->update(); });
}

} // namespace vorlen
