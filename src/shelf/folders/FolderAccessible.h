#pragma once

#include "ui/accessibility/PaintedItemsAccessible.h"

namespace vorlen {

class FolderDeleteConfirmation;
class FolderEditorBar;
class FolderMenu;
class FolderStrip;

// The folder tabs as a tab list: one page tab per folder, named after it and
// selected while its folder is shown, which a press selects and whose menu
// it can open. Only the tabs: a reader counts the list's children as the
// tabs ("1 of 6"), so the "New folder" button stands beside the list. How
// to reorder the tabs is the list's description.
class FolderStripAccessible final : public PaintedItemsAccessible {
public:
    explicit FolderStripAccessible(FolderStrip* strip);

    QString text(QAccessible::Text kind) const override;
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
    int focusedItemIndex() const override;

private:
    FolderMenu& menu() const;
    int rowCount() const;
    AccessibleItem menuItem(int index) const;
};

// Tells a screen reader which item of an open folder menu the keyboard is on.
void announceFolderMenuChanges(FolderMenu& menu);

// The folder editor, a dialog named "New Folder" or "Edit Folder": its name
// field, the colour swatches as radio buttons (the draft's colour checked),
// then Save (or Create) and Cancel.
class FolderEditorBarAccessible final : public PaintedItemsAccessible {
public:
    explicit FolderEditorBarAccessible(FolderEditorBar* bar);

    QString text(QAccessible::Text kind) const override;
    int itemCount() const override;
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    ChildWidgets childWidgets() const override { return ChildWidgets::first; }
    int focusedItemIndex() const override;

private:
    FolderEditorBar& bar() const;
};

// Tells a screen reader which swatch or button of the folder editor the keyboard is on.
void announceFolderEditorChanges(FolderEditorBar& bar);

// The delete-folder confirmation: an alert named by its question, its
// consequence as description, and its two buttons, the keyboard's one focused.
class FolderDeleteConfirmationAccessible final : public PaintedItemsAccessible {
public:
    explicit FolderDeleteConfirmationAccessible(FolderDeleteConfirmation* confirmation);

    QString text(QAccessible::Text kind) const override;
    int itemCount() const override;
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    int focusedItemIndex() const override;

private:
    FolderDeleteConfirmation& confirmation() const;
};

// Tells a screen reader which of the confirmation's buttons the keyboard is on.
void announceDeleteConfirmationChanges(FolderDeleteConfirmation& confirmation);

// Tells a screen reader when another folder's tab becomes the selected one
// and when the selected folder is renamed.
void announceFolderTabChanges(FolderStrip& strip);

} // namespace vorlen
