#include "ui/accessibility/AccessibleWindowActivation.h"

#include <QAccessible>
#include <QEvent>
#include <QWidget>

namespace vorlen {

namespace {

// What a reader was last told of its window: active, or not. The toolkit
// tells it on the window's own activation events too, past any filter;
// hidden, the window is new to the reader when it shows again.
class ToldActivation final : public QObject {
public:
    // A window already active when first watched was told so by the toolkit.
    explicit ToldActivation(QWidget& window)
        : QObject(&window)
        , toldActive(window.isActiveWindow())
    {
        window.installEventFilter(this);
    }

    bool toldActive;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::WindowDeactivate)
            toldActive = false;
        else if (event->type() == QEvent::WindowActivate)
            toldActive = true;
        return false;
    }
};

ToldActivation* toldActivationOf(const QWidget& window)
{
    for (QObject* child : window.children())
        if (auto* told = dynamic_cast<ToldActivation*>(child))
            return told;
    return nullptr;
}

QAccessible::UpdateHandler handlerBeforeFilter = nullptr;
bool filterInstalled = false;

void filterActivation(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::StateChanged
        && static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().active) {
        if (auto* window = qobject_cast<QWidget*>(event->object()); window && window->isWindow()) {
            if (ToldActivation* told = toldActivationOf(*window)) {
                const bool active = window->isActiveWindow();
                if (active == told->toldActive)
                    return;
                told->toldActive = active;
            }
        }
    }
    // Everything else goes on as if nothing filtered it.
    QAccessible::installUpdateHandler(handlerBeforeFilter);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filterActivation);
}

} // namespace

void tellWindowActivationOnlyAsItChanges(QWidget& window)
{
    if (!QAccessible::isActive())
        return;
    if (!toldActivationOf(window))
        new ToldActivation(window);
    if (!filterInstalled) {
        filterInstalled = true;
        handlerBeforeFilter = QAccessible::installUpdateHandler(filterActivation);
    }
}

} // namespace vorlen
