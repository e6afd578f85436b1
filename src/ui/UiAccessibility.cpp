#include "ui/UiAccessibility.h"

#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/accessibility/AccessibleText.h"
#include "ui/accessibility/ContextMenuAccessible.h"
#include "ui/accessibility/ControlAccessible.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/controls/MenuSpec.h"
#include "ui/controls/ShortcutRecorder.h"
#include "ui/controls/StopSlider.h"
#include "ui/controls/TamrixButton.h"
#include "ui/controls/TamrixSwitch.h"

#include <QLineEdit>

namespace vorlen {

namespace {

class StopSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StopSliderAccessible(StopSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return slider().currentValue(); }
    void setCurrentValue(const QVariant& value) override
    {
        // As a drag to the stop would: the owner hears of it and saves.
        slider().setValue(slider().nearestStop(value.toDouble()));
    }
    QVariant maximumValue() const override { return slider().stopValue(slider().maximum()); }
    QVariant minimumValue() const override { return slider().stopValue(slider().minimum()); }
    // A reader shows the value to the precision of the closest two stops.
    QVariant minimumStepSize() const override { return slider().smallestStep(); }

private:
    StopSlider& slider() const { return *static_cast<StopSlider*>(widget()); }
};

// A shortcut recorder reads as an entry holding its shortcut ("Ctrl+Alt+V",
// "Record Shortcut" when there is none, "Type shortcut" while recording);
// its action starts recording, as a click does.
class ShortcutRecorderAccessible final : public PlainTextAccessible {
public:
    explicit ShortcutRecorderAccessible(ShortcutRecorder* recorder)
        : PlainTextAccessible(recorder, QAccessible::EditableText)
    {
    }

    QString plainText() const override { return recorder().displayedText(); }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Description && !recorder().problem().isEmpty())
            return recorder().problem();
        return PlainTextAccessible::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PlainTextAccessible::state();
        state.editable = true;
        state.focusable = true;
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList { QAccessibleActionInterface::pressAction() } + PlainTextAccessible::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == QAccessibleActionInterface::pressAction())
            recorder().startRecording();
        else
            PlainTextAccessible::doAction(action);
    }

private:
    ShortcutRecorder& recorder() const { return *static_cast<ShortcutRecorder*>(widget()); }
};

// A notification reads as its sentence and shows while it has one.
class AnnouncementAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncementAccessible(AccessibleAnnouncement* notice)
        : QAccessibleWidget(notice, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<AccessibleAnnouncement*>(widget())->text();
        return {};
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const bool says = !static_cast<AccessibleAnnouncement*>(widget())->text().isEmpty();
        state.invisible = !says;
        state.offscreen = !says;
        return state;
    }
};

// A window is a frame named by its title (a dialog when it is one), not a
// nameless filler. A panel that never takes the focus (the paste helper, a
// popover) is active while it shows: its keys come to it, and a reader only
// follows the focus in an active window.
class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window)
        : QAccessibleWidget(window, window->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const Qt::WindowFlags flags = widget()->windowFlags();
        // A window kept off screen (the program's own, for what it says
        // with no window shown) is never the one the user is in.
        if (widget()->isVisible() && !widget()->testAttribute(Qt::WA_DontShowOnScreen)
            && !flags.testFlag(Qt::WindowTransparentForInput)
            && (flags.testFlag(Qt::WindowDoesNotAcceptFocus) || flags.testFlag(Qt::X11BypassWindowManagerHint)))
            state.active = true;
        return state;
    }
};

bool isPlainWindow(const QWidget& widget)
{
    if (!widget.isWindow())
        return false;
    switch (widget.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
    case Qt::Sheet:
        return true;
    default:
        return false;
    }
}

QAccessibleInterface* uiAccessibleFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("QLineEdit"))
        return new LineEditAccessible(static_cast<QLineEdit*>(widget));
    if (className == QLatin1String("vorlen::StopSlider"))
        return new StopSliderAccessible(static_cast<StopSlider*>(widget));
    if (className == QLatin1String("vorlen::AccessibleAnnouncement"))
        return new AnnouncementAccessible(static_cast<AccessibleAnnouncement*>(widget));
    if (className == QLatin1String("vorlen::ShortcutRecorder"))
        return new ShortcutRecorderAccessible(static_cast<ShortcutRecorder*>(widget));
    if (className == QLatin1String("vorlen::TamrixSwitch")) {
        auto* toggle = static_cast<TamrixSwitch*>(widget);
        return new ControlAccessible(toggle, QAccessible::CheckBox, [toggle] { return toggle->stateWord(); });
    }
    if (className == QLatin1String("vorlen::TamrixButton"))
        return new ControlAccessible(widget, QAccessible::Button);
    if (className == QLatin1String("vorlen::ContextMenu"))
        return new ContextMenuAccessible(static_cast<ContextMenu*>(widget));
    // Asked last for every widget, after its own classes found nothing.
    if (className == QLatin1String("QWidget") && isPlainWindow(*widget))
        return new WindowAccessible(widget);
    return nullptr;
}

} // namespace

void installUiAccessibility()
{
    installAccessibleFactory(uiAccessibleFactory);
}

} // namespace vorlen
