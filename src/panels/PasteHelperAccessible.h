#pragma once

#include "ui/accessibility/PaintedItemsAccessible.h"

namespace vorlen {

class PasteHelperPopoverView;

// The paste helper to a screen reader: a list of the clip rows alone, so
// that its count and a row's place in it count clips, then "View More" and
// the close button beside it. The selected row (or "View More") is selected
// and focused; each is pasted, opened or closed by a press.
class PasteHelperAccessible final : public PaintedItemsAccessible {
public:
    static inline const QString viewMoreKey = QStringLiteral("+view-more");
    static inline const QString closeKey = QStringLiteral("+close");

    explicit PasteHelperAccessible(PasteHelperPopoverView* view);

    int itemCount() const override { return 2; }
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    int focusedItemIndex() const override;
    ChildWidgets childWidgets() const override { return ChildWidgets::first; }
    QAccessibleInterface* focusChild() const override;

    // The key of "View More" while it is selected.
    static std::optional<QString> selectedKey(PasteHelperPopoverView& view);

private:
    PasteHelperPopoverView& view() const;
};

// The list of the clip rows, over the widget that stands where they are drawn.
class PasteHelperRowsAccessible final : public PaintedItemsAccessible {
public:
    PasteHelperRowsAccessible(QWidget* rows, PasteHelperPopoverView& view);

    QString text(QAccessible::Text kind) const override;
    int itemCount() const override;
    QString itemKey(int index) const override;
    AccessibleItem item(int index) const override;
    void doItemAction(int index, const QString& action) override;
    int focusedItemIndex() const override;

    // The key of the clip row selected now, if one is.
    static std::optional<QString> selectedKey(PasteHelperPopoverView& view);

private:
    PasteHelperPopoverView& m_view;
};

// Safe to call more than once.
void installPasteHelperAccessibility();

} // namespace vorlen
