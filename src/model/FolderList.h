#pragma once

#include "model/ClipCategory.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vorlen {

// Which side of the folder (or clip) it was dropped on a dragged one lands.
enum class FolderDropPlacement { before, after };

// The rules of the user's folder list, apart from where it is stored.

// The name trimmed of white space at both ends, "Untitled Folder" when nothing is left.
QString folderDisplayName(const QString& name);

// History first (exactly the built-in folder), then every other folder in
// order with its name tidied by folderDisplayName; a second folder with an id
// already seen, and any stored "history", are dropped. Ids are never changed.
QList<ClipCategory> normalizeCategories(const QList<ClipCategory>& categories);

// Display names by folder id, in list order; with a repeated id the first
// folder's name wins. Search matches folder names through it.
QHash<QString, QString> folderNamesByID(const QList<ClipCategory>& categories);
// Old names of the default folders, by folder id, that the current built-in
// names replace once.
const QHash<QString, QString>& legacyFolderNames();

// Renames default folders still carrying their old name (compared after
// trimming, case-sensitive) to the built-in name; everything else stays.
QList<ClipCategory> migrateLegacyFolderNames(const QList<ClipCategory>& categories);

// The normalised list with `movedID` placed before or after `targetID` (right
// after history when the target is history, at the end when the target is
// unknown); nothing when the move does not apply (history, onto itself, an
// unknown folder) or leaves the normalised list as it was.
std::optional<QList<ClipCategory>> categoriesAfterMove(const QList<ClipCategory>& categories, const QString& movedID,
    const QString& targetID, FolderDropPlacement placement);

} // namespace vorlen
