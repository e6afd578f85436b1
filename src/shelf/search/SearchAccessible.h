#pragma once

#include "ui/accessibility/PaintedItemsAccessible.h"

namespace vorlen {

class SearchSuggestionList;
class ShelfSearchBar;

// The search bar: its text field, then each token's remove button (named
// "Remove <token> filter"), then "Clear search" while there is something
// to clear.
class ShelfSearchBarAccessible final : public PaintedItemsAccessible {
public:
    static inline const QString removeAction = QStringLiteral("Remove");
    static inline const QString clearKey = QStringLiteral("+clear");

    explicit ShelfSearchBarAccessible(ShelfSearchBar* bar);

    int itemCount() const override;
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    ChildWidgets childWidgets() const override { return ChildWidgets::first; }

private:
    ShelfSearchBar& bar() const;
};

// The suggestion list: a list whose items are its rows (title as name, kind
// of filter as description), the highlighted row selected; a press adds the
// row's filter.
class SearchSuggestionListAccessible final : public PaintedItemsAccessible {
public:
    explicit SearchSuggestionListAccessible(SearchSuggestionList* list);

    int itemCount() const override;
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    int focusedItemIndex() const override;

private:
    SearchSuggestionList& list() const;
};

} // namespace vorlen
