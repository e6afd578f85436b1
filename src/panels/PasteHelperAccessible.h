#pragma once

#include "ui/accessibility/PaintedItemsAccessible.h"

namespace vorlen {

class PasteHelperPopoverView;

// The paste helper to a screen reader: a list named by its header, whose
// items are the clip rows and "View More", the selected one selected and
// focused, each pasted or opened by a press; then the close button.
class PasteHelperAccessible final : public PaintedItemsAccessible {
public:
    static inline const QString viewMoreKey = QStringLiteral("+view-more");
    static inline const QString closeKey = QStringLiteral("+close");

    explicit PasteHelperAccessible(PasteHelperPopoverView* view);

    QString text(QAccessible::Text kind) const override;

    int itemCount() const override;
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    int focusedItemIndex() const override;

    // The key of the row selected now.
    static QString selectedKey(PasteHelperPopoverView& view);

private:
    PasteHelperPopoverView& view() const;
};

// Safe to call more than once.
void installPasteHelperAccessibility();

} // namespace vorlen
