/*
 * Presents the search bar's chips and the suggestion rows as accessible items addressed by index.
 * Count, key, item and action must agree on one order: in the bar the chips come first and the
 * clear button follows at the index equal to the chip count. Everything is read from the live
 * widget on each call, and actions only emit the widget's signals, leaving the change to their
 * receivers.
 */
#include "shelf/search/SearchAccessible.h"

#include "shelf/search/SearchSuggestionList.h"
#include "shelf/search/ShelfSearchBar.h"

namespace vorlen {

// ---------------------------------------------------------------------------
// Search bar

ShelfSearchBarAccessible::ShelfSearchBarAccessible(ShelfSearchBar* bar)
    : PaintedItemsAccessible(bar, QAccessible::Grouping, QStringLiteral("Search"))
{
}

// The cast holds because the constructor accepts only a ShelfSearchBar.
ShelfSearchBar& ShelfSearchBarAccessible::bar() const { return *static_cast<ShelfSearchBar*>(paintedWidget()); }

// Three chips with the clear button enabled give 4 items, the button at index 3.
int ShelfSearchBarAccessible::itemCount() const
{
    const ShelfSearchBar& view = bar();
    // A clear button with nothing to clear is hidden, to a reader too.
    return static_cast<int>(view.chips().size()) + (view.isClearEnabled() ? 1 : 0);
}

QString ShelfSearchBarAccessible::itemKey(int index) const
{
    const QList<SearchChip>& chips = bar().chips();
    if (index >= 0 && index < chips.size())
        return chips[index].token.id();
    // With two chips, index 2 is the clear button while it is enabled; any other index outside the
    // chips has an empty key.
    return index == chips.size() && bar().isClearEnabled() ? clearKey : QString();
}

AccessibleItem ShelfSearchBarAccessible::item(int index) const
{
    ShelfSearchBar& view = bar();
    const QList<SearchChip>& chips = view.chips();
    AccessibleItem item;
    item.role = QAccessible::Button;
    item.state.focusable = true;
    // An index past the chips is taken for the clear button without a further check, so callers
    // must stay below itemCount().
    if (index < chips.size()) {
        item.name = QStringLiteral("Remove ") + chips[index].token.title + QStringLiteral(" filter");
        item.rect = pixelRect(view, view.chipFrame(index));
        item.actions = { QAccessibleActionInterface::pressAction(), removeAction };
        return item;
    }
    item.name = QStringLiteral("Clear search");
    item.description = item.name;
    item.rect = pixelRect(view, view.clearButtonFrame());
    item.actions = { QAccessibleActionInterface::pressAction() };
    return item;
}

// The action's name is ignored because a press and "Remove" do the same to a chip.
void ShelfSearchBarAccessible::doItemAction(int index, const QString&)
{
    ShelfSearchBar& view = bar();
    const QList<SearchChip>& chips = view.chips();
    if (index < chips.size())
        emit view.chipRemoveRequested(chips[index].token);
    else
        emit view.clearRequested();
}

// ---------------------------------------------------------------------------
// Suggestions

SearchSuggestionListAccessible::SearchSuggestionListAccessible(SearchSuggestionList* list)
    : PaintedItemsAccessible(list, QAccessible::List, QStringLiteral("Search suggestions"))
{
}

SearchSuggestionList& SearchSuggestionListAccessible::list() const
{
    return *static_cast<SearchSuggestionList*>(paintedWidget());
}

int SearchSuggestionListAccessible::itemCount() const { return static_cast<int>(list().suggestions().size()); }

// Rows are keyed by suggestion id, not position, so a row keeps its key when the list around it
// changes.
QString SearchSuggestionListAccessible::itemKey(int index) const
{
    const QList<SearchTagSuggestion>& rows = list().suggestions();
    return index >= 0 && index < rows.size() ? rows[index].id() : QString();
}

AccessibleItem SearchSuggestionListAccessible::item(int index) const
{
    SearchSuggestionList& view = list();
    // at() requires a valid index; there is no fallback row here.
    const SearchTagSuggestion& row = view.suggestions().at(index);
    AccessibleItem item;
    item.role = QAccessible::ListItem;
    item.name = row.title;
    item.description = row.subtitle;
    item.state.selectable = true;
    // highlightedID() falls back to the first row, so that row reads as selected even before the
    // user has picked one.
    item.state.selected = row.id() == view.highlightedID();
    // Fading out, the list is closed already.
    item.state.invisible = !view.isPresented();
    item.state.offscreen = item.state.invisible;
    // The row's frame follows the panel's current height, so the rectangle is right for this
    // moment only while the list springs.
    item.rect = pixelRect(view, view.rowFrame(index));
    item.actions = { QAccessibleActionInterface::pressAction() };
    return item;
}

void SearchSuggestionListAccessible::doItemAction(int index, const QString&)
{
    SearchSuggestionList& view = list();
    emit view.suggestionChosen(view.suggestions().at(index));
}

// Gives -1 until a row was really chosen. Testing the id alone would not do, since it names the
// first row by default and would draw focus out of the search field during typing.
int SearchSuggestionListAccessible::focusedItemIndex() const
{
    const QString highlighted = list().highlightedID();
    return highlighted.isEmpty() || !list().isHighlightChosen() ? -1 : itemIndex(highlighted);
}

} // namespace vorlen
