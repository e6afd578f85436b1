#include "testcontrol/ProgramTestAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

namespace vorlen {

namespace window_test_answers {

bool isNamed(const QWidget& widget, const QString& name)
{
    if (widget.accessibleName() == name || widget.objectName() == name)
        return true;
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    return button && test_answers::shownText(button->text()) == name;
}

// The window the user deals with now: a modal dialog before anything else.
// Without a window manager a closed dialog hands the activation back to no
// one: then the ordinary window on screen.
QWidget* frontWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            return window;
    }
    return nullptr;
}

// A control before a text of the same name (a row's title names its switch too).
QWidget* findNamed(QWidget& window, const QString& name)
{
    if (isNamed(window, name))
        return &window;
    QWidget* text = nullptr;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (!child->isVisible() || !isNamed(*child, name))
            continue;
        if (child->focusPolicy() != Qt::NoFocus)
            return child;
        if (!text)
            text = child;
    }
    return text;
}

} // namespace window_test_answers

// The program's ordinary windows and dialogs (the settings window, its
// choosers and questions), so that a whole-program test can drive them with
// the real pointer and keys: which window is in front, and where a control
// lies on the screen.
const TestAnswerTable& windowTestAnswers()
{
    using namespace window_test_answers;
    static const TestAnswerTable answers {
        // "<class>|<title>" of the window in front, or "none".
        { QStringLiteral("front-window"),
            [](const VorlenParts&, const QString&) {
                const QWidget* window = frontWindow();
                if (!window)
                    return QStringLiteral("none");
                return QString::fromLatin1(window->metaObject()->className()) + u'|' + window->windowTitle();
            } },
        // Where the window in front lies on the screen, "x,y,width,height", or "none".
        { QStringLiteral("front-window-rect"),
            [](const VorlenParts&, const QString&) {
                const QWidget* window = frontWindow();
                return window ? test_answers::rectText(window->geometry()) : QStringLiteral("none");
            } },
        // "widget-rect <name>": where the control named so (its accessible
        // name, its object name or its button text) shows in the window in
        // front, "x,y,width,height" on the screen; "hidden" while its page is
        // scrolled away from it; "none" when there is no such control.
        { QStringLiteral("widget-rect"),
            [](const VorlenParts&, const QString& argument) {
                QWidget* window = frontWindow();
                QWidget* widget = window ? findNamed(*window, argument) : nullptr;
                if (!widget)
                    return QStringLiteral("none");
                const QRect shown = widget->visibleRegion().boundingRect();
                if (shown.width() < widget->width() / 2 || shown.height() < widget->height() / 2)
                    return QStringLiteral("hidden");
                return test_answers::rectText(QRect(widget->mapToGlobal(shown.topLeft()), shown.size()));
            } },
        // The X display the program shows on.
        { QStringLiteral("display"), [](const VorlenParts&, const QString&) { return qEnvironmentVariable("DISPLAY"); } },
    };
    return answers;
}

} // namespace vorlen
