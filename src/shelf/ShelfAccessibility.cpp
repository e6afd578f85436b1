#include "shelf/ShelfAccessibility.h"

#include "shelf/FolderAccessible.h"
#include "shelf/FolderEditorBar.h"
#include "shelf/FolderMenu.h"
#include "shelf/FolderStrip.h"
#include "shelf/RailAccessible.h"
#include "shelf/RailView.h"
#include "shelf/SearchAccessible.h"
#include "shelf/SearchSuggestionList.h"
#include "shelf/ShelfSearchBar.h"

namespace vorlen {

namespace {

QAccessibleInterface* shelfAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("vorlen::RailView"))
        return new RailAccessible(qobject_cast<RailView*>(object));
    if (className == QLatin1String("vorlen::FolderStrip"))
        return new FolderStripAccessible(qobject_cast<FolderStrip*>(object));
    if (className == QLatin1String("vorlen::FolderMenu"))
        return new FolderMenuAccessible(qobject_cast<FolderMenu*>(object));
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
    installAccessibleFactory(shelfAccessibleFactory);
}

} // namespace vorlen
