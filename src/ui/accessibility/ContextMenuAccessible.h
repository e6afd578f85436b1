#pragma once

#include <QAccessibleWidget>

class QMenu;

namespace vorlen {

// A menu opened over a control, as a reader should find it: inside the
// widget it was opened over, as toolkits attach a context menu to its
// widget, not beside the program's windows. A reader measures what to say
// as the keyboard comes back from the menu against where the menu stood:
// beside the windows, the whole way down to the control was read again
// ("Vorlen Shelf", "Clipboard History", "List with 4 items") after every
// menu. Its entries are the menu's actions, in the menu's order (the order
// the menu tells a reader of the entry it highlights by).
class ContextMenuAccessible final : public QAccessibleWidget {
public:
    explicit ContextMenuAccessible(QMenu* menu);

    QAccessibleInterface* parent() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    QMenu& menu() const;
};

} // namespace vorlen
