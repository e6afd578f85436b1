#pragma once

#include "ui/PaintedItemsAccessible.h"

namespace vorlen {

class FolderEditorBar;
class FolderMenu;
class FolderStrip;

// The folder tabs as a tab list: one page tab per folder, named after it and
// selected while its folder is shown, which a press selects and whose menu
// it can open; then the "New folder" button.
class FolderStripAccessible final : public PaintedItemsAccessible {
public:
    static inline const QString newFolderKey = QStringLiteral("+new-folder");

    explicit FolderStripAccessible(FolderStrip* strip);

    int itemCount() const override;
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    int focusedItemIndex() const override;

private:
    FolderStrip& strip() const;
};

// A folder tab's menu: its rows as menu items, then (for a user folder) the
// colour swatches as radio buttons, the folder's colour checked.
class FolderMenuAccessible final : public PaintedItemsAccessible {
public:
    explicit FolderMenuAccessible(FolderMenu* menu);

    int itemCount() const override;
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;

private:
    FolderMenu& menu() const;
    int rowCount() const;
};

// The folder editor: its name field, the colour swatches as radio buttons
// (the draft's colour checked), then Save (or Create) and Cancel.
class FolderEditorBarAccessible final : public PaintedItemsAccessible {
public:
    explicit FolderEditorBarAccessible(FolderEditorBar* bar);

    int itemCount() const override;
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    bool listsChildWidgets() const override { return true; }

private:
    FolderEditorBar& bar() const;
};

// Tells a screen reader when another folder's tab becomes the selected one
// and when the selected folder is renamed.
void announceFolderTabChanges(FolderStrip& strip);

} // namespace vorlen
