// Another application for the X11 tests: one text field that has the focus.
// It prints "ready" once shown, then answers each line on standard input:
// "text" prints the field's text on one line (newlines as \n), "clear" empties
// it, "geometry" prints the field's frame on the screen ("x y width height"),
// "urls" prints the URLs of the last drop that brought files (space-separated),
// "window" prints the X window of the field (the one a drag source hears from),
// "focus-losses" prints how often the server told the window it lost the
// keyboard's focus (a core grab that takes a key does), "active" prints 1
// while the window is the active one (else 0), "copy TEXT" puts TEXT on the
// clipboard as the program's own copy (and prints "copied"), "copy-data TYPE
// BASE64" copies the bytes as that one MIME type, "quit" ends the
// program. It prints the text once more on exit. `--app-id ID` names the
// program's desktop entry, which is its window's app_id under Wayland
// (QT_QPA_PLATFORM=wayland).
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

void printLine(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fputs(escaped.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A text field that also takes a drop of files, as a file manager's window
// would, and keeps their URLs; text drops are the field's own.
class DropField final : public QLineEdit {
public:
    QStringList droppedUrls;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (bringsFiles(*event->mimeData()))
            return event->acceptProposedAction();
        QLineEdit::dragEnterEvent(event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (bringsFiles(*event->mimeData()))
            return event->acceptProposedAction();
        QLineEdit::dragMoveEvent(event);
    }
    void dropEvent(QDropEvent* event) override
    {
        if (!bringsFiles(*event->mimeData()))
            return QLineEdit::dropEvent(event);
        droppedUrls.clear();
        for (const QUrl& url : event->mimeData()->urls())
            droppedUrls.append(url.toString());
        event->acceptProposedAction();
    }

private:
    static bool bringsFiles(const QMimeData& data)
    {
        const QList<QUrl> urls = data.urls();
        return !urls.isEmpty() && urls.first().isLocalFile();
    }
};

// Counts the server's FocusOut events, whatever the toolkit makes of them:
// Qt waits a moment before it deactivates, other toolkits do not.
class FocusLosses final : public QAbstractNativeEventFilter {
public:
    int count = 0;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "xcb_generic_event_t") {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if ((event->response_type & 0x7f) == XCB_FOCUS_OUT
                && reinterpret_cast<const xcb_focus_out_event_t*>(event)->detail != XCB_NOTIFY_DETAIL_POINTER)
                ++count;
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FocusLosses focusLosses;
    app.installNativeEventFilter(&focusLosses);
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--app-id")); at > 0 && at + 1 < arguments.size())
        QGuiApplication::setDesktopFileName(arguments.at(at + 1));
    DropField field;
    field.setObjectName(QStringLiteral("pasteTargetField"));
    field.setWindowTitle(QStringLiteral("Paste target"));
    field.resize(480, 40);
    field.move(200, 200);
    field.show();
    field.activateWindow();
    field.setFocus();
    QTimer::singleShot(0, [] { printLine(QStringLiteral("ready")); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<int>(count));
        int newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(newline).trimmed();
            pending.remove(0, newline + 1);
            if (command == "text")
                printLine(field.text());
            else if (command == "clear")
                field.clear();
            else if (command == "geometry") {
                const QPoint origin = field.mapToGlobal(QPoint(0, 0));
                printLine(QStringLiteral("%1 %2 %3 %4").arg(origin.x()).arg(origin.y()).arg(field.width()).arg(field.height()));
            } else if (command == "urls")
                printLine(field.droppedUrls.join(u' '));
            else if (command == "window")
                printLine(QString::number(field.winId()));
            else if (command == "focus-losses")
                printLine(QString::number(focusLosses.count));
            else if (command == "active")
                printLine(field.isActiveWindow() ? QStringLiteral("1") : QStringLiteral("0"));
            else if (command.startsWith("copy ")) {
                QGuiApplication::clipboard()->setText(QString::fromUtf8(command.mid(5)));
                printLine(QStringLiteral("copied"));
            } else if (command.startsWith("copy-data ")) {
                const QList<QByteArray> parts = command.split(' ');
                auto* data = new QMimeData;
                if (parts.size() == 3)
                    data->setData(QString::fromUtf8(parts.at(1)), QByteArray::fromBase64(parts.at(2)));
                QGuiApplication::clipboard()->setMimeData(data);
                printLine(QStringLiteral("copied"));
            } else if (command == "quit")
                app.quit();
        }
    });
    const int status = app.exec();
    printLine(field.text());
    return status;
}
