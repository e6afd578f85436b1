#include "settings/SettingsAccessibility.h"

#include "onboarding/TamrixSwitch.h"
#include "settings/SettingsComponents.h"
#include "settings/SettingsValueControls.h"
#include "ui/PaintedItemsAccessible.h"

#include <QAccessibleWidget>

namespace vorlen {

namespace {

class SettingsAccessibleControl final : public QAccessibleWidget {
public:
    SettingsAccessibleControl(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            // Read when asked: the switch is marked as a settings row's after it was made.
            if (auto* toggle = qobject_cast<TamrixSwitch*>(widget())) {
                if (toggle->property("vorlenSettingsToggle").toBool())
                    return toggle->isChecked() ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
                return toggle->isChecked() ? QStringLiteral("On") : QStringLiteral("Off");
            }
            if (auto* slider = qobject_cast<SettingsStepSlider*>(widget()))
                return slider->valueText();
            if (auto* menu = qobject_cast<PayloadLimitMenu*>(widget()))
                return menu->valueText();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isCheckable()) {
            state.checkable = true;
            state.checked = button->isChecked();
            // The pill of the current value is the selected one.
            state.selected = button->isChecked();
        }
        if (auto* menu = qobject_cast<PayloadLimitMenu*>(widget()))
            state.expanded = menu->isExpanded();
        return state;
    }
};

QAccessibleInterface* settingsAccessibleFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("vorlen::TamrixSwitch"))
        return new SettingsAccessibleControl(widget, QAccessible::CheckBox);
    if (className == QLatin1String("vorlen::SettingsOptionPill"))
        return new SettingsAccessibleControl(widget, QAccessible::RadioButton);
    if (className == QLatin1String("vorlen::SettingsSegmentedControl"))
        return new SettingsAccessibleControl(widget, QAccessible::Grouping);
    if (className == QLatin1String("vorlen::SettingsStepSlider"))
        return new SettingsAccessibleControl(widget, QAccessible::Slider);
    if (className == QLatin1String("vorlen::PayloadLimitMenu"))
        return new SettingsAccessibleControl(widget, QAccessible::ComboBox);
    if (className == QLatin1String("vorlen::SettingsButton"))
        return new SettingsAccessibleControl(widget, QAccessible::Button);
    if (className == QLatin1String("vorlen::SettingsText"))
        return new SettingsAccessibleControl(widget, QAccessible::StaticText);
    if (className == QLatin1String("vorlen::SettingsBadge"))
        return new SettingsAccessibleControl(widget, QAccessible::StaticText);
    return nullptr;
}

} // namespace

void installSettingsAccessibility()
{
    installAccessibleFactory(settingsAccessibleFactory);
}

} // namespace vorlen
