#pragma once

#include "ui/accessibility/PaintedItemsAccessible.h"

namespace vorlen {

class RailView;

// The rail to a screen reader: a list named after the folder it shows, whose
// items are the laid-out clips, painted or not. An item is the card as the
// user sees it: its title as name; kind, source application and age, then
// what the title leaves out (more of its text, or the files it names and
// how many) as description; selected and focused while it is the selected
// clip; and the
// card's own actions (paste, preview, rename, delete) plus taking the
// selection. Items are made by index when a reader asks, so a long history
// costs nothing until one walks it.
class RailAccessible final : public PaintedItemsAccessible {
public:
    static inline const QString pasteAction = QStringLiteral("Paste");
    static inline const QString previewAction = QStringLiteral("Preview");
    static inline const QString renameAction = QStringLiteral("Rename");
    static inline const QString deleteAction = QStringLiteral("Delete");

    explicit RailAccessible(RailView* rail);

    QString text(QAccessible::Text kind) const override;

    int itemCount() const override;
    QString itemKey(int index) const override;
    int itemIndex(const QString& key) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    int itemIndexAt(QPoint point) const override;
    int focusedItemIndex() const override;

private:
    RailView& rail() const;
};

// Tells a screen reader, while the rail is on screen, when the selection
// moves to another card (by keys or the pointer) and when the selected
// card's title changes.
void announceRailChanges(RailView& rail);

} // namespace vorlen
