#pragma once

#include <QAccessibleWidget>

#include <functional>

namespace vorlen {

// A control of ours to a screen reader: the role it plays, and the action
// that role implies (a press, a toggle, a page tab's switch, a list's
// opening) doing exactly what a click does, saving included; the stock
// toggle of a check box would flip the box without telling its owner.
// Checkable buttons report checked, and selected where their role reads
// selection (page tabs, option pills). `value`, when given, is the
// control's value in words ("On", "Enabled", "50 MB"), read afresh.
class ControlAccessible : public QAccessibleWidget {
public:
    ControlAccessible(QWidget* widget, QAccessible::Role role, std::function<QString()> value = {});

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    std::function<QString()> m_value;
};

} // namespace vorlen
