/*
 * Runs the shelf's folder operations straight against an in-memory store and the preferences, so a
 * test can check both the resulting clips and the order of operations. An operation writes its
 * line to `calls` before it touches the store, the preferences or the selection; deleteFolder
 * stops after that line. Clips come in through addText, and the lookup methods read the store's
 * current list.
 */
#include "support/shelf/FakeFolderHost.h"

#include "support/store/TextCapture.h"
#include "store/ClipEdits.h"
#include "store/ClipFolderRecords.h"

#include <gtest/gtest.h>

namespace vorlen::test {

FakeFolderHost::FakeFolderHost()
{
    // No sample clips: the tests make their own.
    world.openStore(/*inMemory=*/true);
}

FakeFolderHost::~FakeFolderHost()
{
    // clipStore refers to the pointer inside world. Resetting it here ends the store while
    // selection still exists; member order alone would destroy selection first.
    clipStore.reset();
}

ClipItemPtr FakeFolderHost::addText(const QString& text, const QString& folderID)
{
    ClipItemPtr added = captureText(*vault, *clipStore, clock, text);
    // A null capture is handed back as it is. An ID the preferences don't know still gets a
    // category, made by the fallback.
    if (added && folderID != ClipCategory::historyID()) {
        const ClipCategory folder = prefs->category(folderID).value_or(ClipCategory::fallback(folderID));
        clipStore->edits().moveClipToFolder(added, folder);
    }
    return added;
}

ClipItemPtr FakeFolderHost::clip(const QString& title) const
{
    // With equal titles the first clip in store order wins.
    for (const ClipItemPtr& candidate : clipStore->clips())
        if (candidate->previewTitle() == title)
            return candidate;
    return nullptr;
}

QStringList FakeFolderHost::titlesIn(const QString& folderID) const
{
    QStringList titles;
    for (const ClipItemPtr& candidate : clipStore->clips())
        if (candidate->categoryRaw() == folderID)
            titles.append(candidate->previewTitle());
    return titles;
}

QStringList FakeFolderHost::folderIDs() const
{
    QStringList ids;
    for (const ClipCategory& folder : prefs->categories())
        ids.append(folder.id);
    return ids;
}

void FakeFolderHost::moveClip(ClipItemPtr moved, const ClipCategory& folder, bool selectFolder)
{
    calls.append(QStringLiteral("move %1 %2").arg(moved->previewTitle(), folder.id));
    clipStore->edits().moveClipToFolder(moved, folder);
    if (selectFolder)
        selection.setSelectedCategory(folder);
}

void FakeFolderHost::reorderClip(ClipItemPtr moved, const ClipCategory& folder, ClipItemPtr target,
    FolderDropPlacement placement)
{
    // Both titles are read, so neither clip may be null. Dropping A ahead of B records "reorder A
    // before B".
    calls.append(QStringLiteral("reorder %1 %2 %3")
            .arg(moved->previewTitle(), placement == FolderDropPlacement::before ? QStringLiteral("before") : QStringLiteral("after"),
                target->previewTitle()));
    clipStore->edits().reorderClip(moved, folder, target, placement);
    selection.setSelectedClipID(moved->id());
}

ClipCategory FakeFolderHost::createFolder(const QString& name, ClipFolderColor color,
    const std::optional<QString>& customColorHex)
{
    calls.append(QStringLiteral("create %1").arg(name));
    const ClipCategory folder = prefs->addCategory(name, color, customColorHex);
    // The store's folder records are given the new list before the selection names the new folder.
    clipStore->folderRecords().syncFolders(prefs->categories(), true);
    selection.setSelectedCategory(folder);
    return folder;
}

void FakeFolderHost::deleteFolder(const ClipCategory& folder)
{
    calls.append(QStringLiteral("delete %1").arg(folder.id));
}

void FakeFolderHost::refreshSelectedCategory(const QString& id)
{
    calls.append(QStringLiteral("refresh %1").arg(id));
    selection.refreshSelectedCategory(*prefs, id);
}

} // namespace vorlen::test
