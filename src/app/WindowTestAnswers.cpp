#include "app/WindowTestAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

namespace vorlen {

namespace {

// A button's text as it is drawn: a lone "&" marks its key and is not shown.
QString shownText(const QString& text)
{
    QString shown = text;
    return shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
}

bool isNamed(const QWidget& widget, const QString& name)
{
    if (widget.accessibleName() == name || widget.objectName() == name)
        return true;
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    return button && shownText(button->text()) == name;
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

} // namespace

std::optional<QString> answerWindowTestCommand(const QString& command, const QString& argument)
{
    // "<class>|<title>" of the window in front, or "none".
    if (command == u"front-window") {
        const QWidget* window = frontWindow();
        if (!window)
            return QStringLiteral("none");
        return QString::fromLatin1(window->metaObject()->className()) + u'|' + window->windowTitle();
    }
    // Where the window in front lies on the screen, "x,y,width,height", or "none".
    if (command == u"front-window-rect") {
        const QWidget* window = frontWindow();
        if (!window)
            return QStringLiteral("none");
        const QRect frame = window->geometry();
        return QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    }
    // "widget-rect <name>": where the control named so (its accessible
    // name, its object name or its button text) shows in the window in
    // front, "x,y,width,height" on the screen; "hidden" while its page is
    // scrolled away from it; "none" when there is no such control.
    if (command == u"widget-rect") {
        QWidget* window = frontWindow();
        QWidget* widget = window ? findNamed(*window, argument) : nullptr;
        if (!widget)
            return QStringLiteral("none");
        const QRect shown = widget->visibleRegion().boundingRect();
        if (shown.width() < widget->width() / 2 || shown.height() < widget->height() / 2)
            return QStringLiteral("hidden");
        const QPoint topLeft = widget->mapToGlobal(shown.topLeft());
        return QStringLiteral("%1,%2,%3,%4").arg(topLeft.x()).arg(topLeft.y()).arg(shown.width()).arg(shown.height());
    }
    // The X display the program shows on.
    if (command == u"display")
        return qEnvironmentVariable("DISPLAY");
    return std::nullopt;
}

} // namespace vorlen
