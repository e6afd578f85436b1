/*
 * Gives screen readers interfaces for the shelf's painted widgets. One factory matches an object's
 * class name and builds the interface that belongs to it, while the shelf's root gets the
 * interface defined here. That one reads the empty state through ShelfEmptyStateReading at each
 * call and keeps no copy, so its answers follow the view.
 */
#include "shelf/ShelfAccessibility.h"

#include "cards/CardAccessibility.h"
#include "shelf/folders/FolderAccessible.h"
#include "shelf/folders/FolderDeleteConfirmation.h"
#include "shelf/folders/FolderEditorBar.h"
#include "shelf/folders/FolderMenu.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/rail/RailAccessible.h"
#include "shelf/rail/RailView.h"
#include "shelf/search/SearchAccessible.h"
#include "shelf/search/SearchSuggestionList.h"
#include "shelf/search/ShelfSearchBar.h"

namespace vorlen {

namespace {

// The shelf's root: its parts, then, while no clip shows, the painted
// message in their place.
class ShelfViewAccessible final : public PaintedItemsAccessible {
public:
    ShelfViewAccessible(QWidget* view, const ShelfEmptyStateReading* reading)
        : PaintedItemsAccessible(view, QAccessible::Grouping)
        , m_reading(reading)
    {
    }

    ChildWidgets childWidgets() const override { return ChildWidgets::first; }
    // Two items or none: index 0 is the title, index 1 the message. The methods below don't check
    // the range, and any index but 0 reads as the message.
    int itemCount() const override { return view().showsEmptyState() ? 2 : 0; }
    QString itemKey(int index) const override { return index == 0 ? QStringLiteral("empty:title") : QStringLiteral("empty:message"); }
    AccessibleItem item(int index) const override
    {
        const ShelfEmptyStateReading& shelf = view();
        const ShelfEmptyState state = shelf.emptyState();
        AccessibleItem item;
        item.role = QAccessible::StaticText;
        item.name = index == 0 ? state.title : state.message;
        // The view gives its frames in design units, hence the conversion against the widget.
        item.rect = pixelRect(*widget(), index == 0 ? shelf.emptyStateTitleFrame() : shelf.emptyStateMessageFrame());
        return item;
    }
    void doItemAction(int, const QString&) override { }

private:
    const ShelfEmptyStateReading& view() const { return *m_reading; }

    // Not owned: it points into the same object as the widget, so it must not be used once the
    // view is gone.
    const ShelfEmptyStateReading* m_reading;
};

// The names are compared as strings with their namespace, so renaming or moving a class breaks its
// match without a compile error.
QAccessibleInterface* shelfAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("vorlen::ShelfView")) {
        // A cross-cast, since the reading interface is no QObject; a view that doesn't implement
        // it falls through to the null at the end.
        if (const auto* reading = dynamic_cast<const ShelfEmptyStateReading*>(object))
            return new ShelfViewAccessible(qobject_cast<QWidget*>(object), reading);
    }
    if (className == QLatin1String("vorlen::RailView"))
        return new RailAccessible(qobject_cast<RailView*>(object));
    if (className == QLatin1String("vorlen::FolderStrip"))
        return new FolderStripAccessible(qobject_cast<FolderStrip*>(object));
    if (className == QLatin1String("vorlen::FolderMenu"))
        return new FolderMenuAccessible(qobject_cast<FolderMenu*>(object));
    if (className == QLatin1String("vorlen::FolderDeleteConfirmation"))
        return new FolderDeleteConfirmationAccessible(qobject_cast<FolderDeleteConfirmation*>(object));
    if (className == QLatin1String("vorlen::FolderEditorBar"))
        return new FolderEditorBarAccessible(qobject_cast<FolderEditorBar*>(object));
    if (className == QLatin1String("vorlen::ShelfSearchBar"))
        return new ShelfSearchBarAccessible(qobject_cast<ShelfSearchBar*>(object));
    if (className == QLatin1String("vorlen::SearchSuggestionList"))
        return new SearchSuggestionListAccessible(qobject_cast<SearchSuggestionList*>(object));
    return nullptr;
}

} // namespace

void installShelfAccessibility()
{
    installCardAccessibility();
    installAccessibleFactory(shelfAccessibleFactory);
}

} // namespace vorlen
