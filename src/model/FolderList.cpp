/*
 * Holds the rules for the folder list as functions that take a list and return a new one, leaving
 * the caller's list unchanged. Moving a folder first normalises the list, so its result has
 * history in front and no repeated ids.
 */
#include "model/FolderList.h"

namespace vorlen {

QString folderDisplayName(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Untitled Folder") : trimmed;
}

QList<ClipCategory> normalizeCategories(const QList<ClipCategory>& categories)
{
    QList<ClipCategory> result { ClipCategory::history() };
    // Starting with the history id makes the loop treat a stored history folder as a repeat and
    // drop it.
    QSet<QString> seen { ClipCategory::historyID() };
    for (const ClipCategory& category : categories) {
        if (seen.contains(category.id))
            continue;
        ClipCategory normalized = category;
        normalized.displayName = folderDisplayName(category.displayName);
        result.append(normalized);
        seen.insert(category.id);
    }
    return result;
}

const QHash<QString, QString>& legacyFolderNames()
{
    static const QHash<QString, QString> names = {
        { QStringLiteral("usefulLinks"), QStringLiteral("Useful Links") },
        { QStringLiteral("personal"), QStringLiteral("Personal") },
        { QStringLiteral("emails"), QStringLiteral("My Emails") },
        { QStringLiteral("access"), QStringLiteral("Access") },
        { QStringLiteral("temp"), QStringLiteral("Temp") },
    };
    return names;
}

QList<ClipCategory> migrateLegacyFolderNames(const QList<ClipCategory>& categories)
{
    QList<ClipCategory> result = categories;
    for (ClipCategory& category : result) {
        const auto legacy = legacyFolderNames().constFind(category.id);
        if (legacy == legacyFolderNames().constEnd() || category.displayName.trimmed() != *legacy)
            continue;
        // The new name is looked up by id among the built-in folders; if none has that id, the
        // folder keeps its name.
        for (const ClipCategory& builtIn : ClipCategory::builtInCategories()) {
            if (builtIn.id == category.id) {
                category.displayName = builtIn.displayName;
                break;
            }
        }
    }
    return result;
}

std::optional<QList<ClipCategory>> categoriesAfterMove(const QList<ClipCategory>& categories, const QString& movedID,
    const QString& targetID, FolderDropPlacement placement)
{
    if (movedID == ClipCategory::historyID() || movedID == targetID)
        return std::nullopt;
    const QList<ClipCategory> normalized = normalizeCategories(categories);
    qsizetype movedIndex = -1;
    for (qsizetype i = 0; i < normalized.size(); ++i) {
        if (normalized[i].id == movedID) {
            movedIndex = i;
            break;
        }
    }
    if (movedIndex < 0)
        return std::nullopt;

    QList<ClipCategory> moved = normalized;
    // The folder is taken out before the target is looked up, so the target's index already fits
    // the shortened list. Moving A after C in history, A, B, C leaves history, B, C; C is at 2 and
    // A goes in at 3, the end.
    const ClipCategory folder = moved.takeAt(movedIndex);
    qsizetype index;
    if (targetID == ClipCategory::historyID()) {
        index = 1;
    } else {
        // An unknown target leaves the index at the end. "after" then adds one more, which the
        // std::min at the insertion takes back.
        index = moved.size();
        for (qsizetype i = 0; i < moved.size(); ++i) {
            if (moved[i].id == targetID) {
                index = i;
                break;
            }
        }
        if (placement == FolderDropPlacement::after)
            ++index;
        index = std::max<qsizetype>(index, 1);
    }
    moved.insert(std::min(index, moved.size()), folder);
    // Dropping a folder next to where it already is gives an equal list, reported as no move.
    if (moved == normalized)
        return std::nullopt;
    return moved;
}

QHash<QString, QString> folderNamesByID(const QList<ClipCategory>& categories)
{
    QHash<QString, QString> names;
    for (const ClipCategory& category : categories)
        if (!names.contains(category.id))
            names.insert(category.id, category.displayName);
    return names;
}

} // namespace vorlen
