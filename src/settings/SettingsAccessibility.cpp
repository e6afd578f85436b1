/*
 * Picks an accessible interface for a settings widget by its class name, and in two cases by its
 * object name too. Installing registers one factory function, which answers with a role for the
 * widgets it knows and with null for the rest. The size limit menu gets a subclass of its own,
 * since its value and open state have to be read from the live widget.
 */
#include "settings/SettingsAccessibility.h"

#include "settings/SettingsComponents.h"
#include "settings/SettingsValueControls.h"
#include "settings/SettingsView.h"
#include "ui/accessibility/ControlAccessible.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/UiAccessibility.h"

namespace vorlen {

namespace {

// The size limit reads as a combo box holding its size, expanded while its list is open.
class PayloadLimitAccessible final : public ControlAccessible {
public:
    // The value goes in as a function, so it is read from the menu when asked for and not fixed at
    // construction.
    explicit PayloadLimitAccessible(PayloadLimitMenu* menu)
        : ControlAccessible(menu, QAccessible::ComboBox, [menu] { return menu->valueText(); })
    {
    }

    QAccessible::State state() const override
    {
        // Starts from the base state, so what that reports is kept and the combo box flags are
        // added to it.
        QAccessible::State state = ControlAccessible::state();
        state.expandable = true;
        // The cast holds because the constructor takes nothing but a PayloadLimitMenu.
        state.expanded = static_cast<PayloadLimitMenu*>(widget())->isExpanded();
        state.hasPopup = true;
        return state;
    }
};

QAccessibleInterface* settingsAccessibleFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("vorlen::SettingsOptionPill"))
        return new ControlAccessible(widget, QAccessible::RadioButton);
    if (className == QLatin1String("vorlen::SettingsSegmentedControl")
        || className == QLatin1String("vorlen::SettingsStepSlider"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == QLatin1String("vorlen::PayloadLimitMenu"))
        return new PayloadLimitAccessible(static_cast<PayloadLimitMenu*>(widget));
    if (className == QLatin1String("vorlen::PayloadLimitRow"))
        return new ControlAccessible(widget, QAccessible::RadioButton);
    if (className == QLatin1String("vorlen::SettingsButton"))
        return new ControlAccessible(widget, QAccessible::Button);
    // The role is chosen once, when the interface is made; a button that changed its kind later
    // would keep the old one.
    if (className == QLatin1String("vorlen::SettingsSidebarButton")) {
        auto* button = static_cast<SettingsSidebarButton*>(widget);
        return new ControlAccessible(widget, button->isPaneButton() ? QAccessible::PageTab : QAccessible::Button);
    }
    // Plain QWidget is far too common a class to match alone, so the object name decides.
    if (className == QLatin1String("QWidget") && widget->objectName() == SettingsView::paneListName)
        return new QAccessibleWidget(widget, QAccessible::PageTabList, QStringLiteral("Settings"));
    // The stack of panes is only where the shown pane stands: as the stock
    // nameless layered pane, a reader said it each time the keyboard entered a pane.
    if (className == QLatin1String("QStackedWidget") && widget->objectName() == SettingsView::pagesName)
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == QLatin1String("vorlen::SettingsText") || className == QLatin1String("vorlen::SettingsBadge"))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    // Null means no answer from here, which leaves the widget to other factories or to Qt's stock
    // interface.
    return nullptr;
}

} // namespace

// Keeps no flag of its own: a repeated call goes straight through to both installers.
void installSettingsAccessibility()
{
    installUiAccessibility();
    installAccessibleFactory(settingsAccessibleFactory);
}

} // namespace vorlen
