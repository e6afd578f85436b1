// Another application for the X11 tests: one text field that has the focus.
// It prints "ready" once shown, then answers each line on standard input:
// "text" prints the field's text on one line (newlines as \n), "clear" empties
// it, "quit" ends the program. It prints the text once more on exit.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void printLine(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fputs(escaped.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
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
            else if (command == "quit")
                app.quit();
        }
    });
    const int status = app.exec();
    printLine(field.text());
    return status;
}
