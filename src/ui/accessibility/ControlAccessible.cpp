/*
 * Answers a reader's questions about a widget under a role chosen by its creator, taking what it
 * can from the button's live state and leaving the rest to the stock widget interface. The names
 * offered by `actionNames` and those accepted by `doAction` rest on the same mapping from role to
 * action, so a change to one must suit the other.
 */
#include "ui/accessibility/ControlAccessible.h"

#include <QAbstractButton>

namespace vorlen {

// ---------------------------------------------------------------------------
// Controls

ControlAccessible::ControlAccessible(QWidget* widget, QAccessible::Role role, std::function<QString()> value)
    : QAccessibleWidget(widget, role)
    , m_value(std::move(value))
{
}

QString ControlAccessible::text(QAccessible::Text kind) const
{
    // An empty function must not be called, as that would throw; without one the stock value is
    // given.
    if (kind == QAccessible::Value && m_value)
        return m_value();
    return QAccessibleWidget::text(kind);
}

QAccessible::State ControlAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isCheckable()) {
        state.checkable = true;
        state.checked = button->isChecked();
        // A checked page tab reports both checked and selected, a checked check box only checked.
        if (role() == QAccessible::PageTab || role() == QAccessible::RadioButton) {
            state.selectable = true;
            state.selected = button->isChecked();
        }
    }
    return state;
}

namespace {

QString roleAction(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::CheckBox:
        return QAccessibleActionInterface::toggleAction();
    case QAccessible::ComboBox:
        return QAccessibleActionInterface::showMenuAction();
    default:
        return QAccessibleActionInterface::pressAction();
    }
}

} // namespace

QStringList ControlAccessible::actionNames() const
{
    QStringList names;
    if (widget()->isEnabled() && qobject_cast<QAbstractButton*>(widget())) {
        names.append(roleAction(role()));
        // The role's own action comes first and a plain press is kept as a second name: a check
        // box offers toggle then press, a push button press just once.
        if (!names.contains(QAccessibleActionInterface::pressAction()))
            names.append(QAccessibleActionInterface::pressAction());
    }
    return names + QAccessibleWidget::actionNames();
}

void ControlAccessible::doAction(const QString& action)
{
    auto* button = qobject_cast<QAbstractButton*>(widget());
    // Both names lead to the same click, which flips a checkable button and emits its clicked
    // signal. Returning afterwards keeps the base class from acting on the name as well; a
    // disabled button or another name goes on to it.
    if (button && button->isEnabled()
        && (action == roleAction(role()) || action == QAccessibleActionInterface::pressAction())) {
        button->click();
        return;
    }
    QAccessibleWidget::doAction(action);
}

} // namespace vorlen
