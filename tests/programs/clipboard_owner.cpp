// Another application for the X11 tests: shows a small window, takes the
// clipboard with the targets it is given and keeps offering them until it is
// stopped. It prints "WINDOW <id>" once it owns the clipboard.
//
//   clipboard_owner [--fixture DIR] [--entry TARGET=FILE]... [--text TEXT]
//                   [--own-after MS | --own-when-active] [--stop-after-owning]
//
// --own-after shows the window (and prints its id) first and takes the
// clipboard that many milliseconds later, so a test can make the window the
// active one before the copy. --own-when-active takes it once the root
// window names this one active, however long the test takes to say so. --stop-after-owning stops the process (SIGSTOP)
// the moment it owns the clipboard, before it can answer any request.
//
// --fixture offers every target a recorded copy lists with bytes (targets the
// recording application refused are left out). Qt itself answers UTF8_STRING,
// STRING and TEXT from text/plain, so those names are not offered separately.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>

#include <QTimer>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "clipboard_owner: cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    return file.readAll();
}

bool isStringAlias(const QString& target)
{
    return target == QLatin1String("UTF8_STRING") || target == QLatin1String("STRING") || target == QLatin1String("TEXT")
        || target == QLatin1String("COMPOUND_TEXT");
}

void addFixture(QMimeData& mime, const QString& directory)
{
    const QJsonObject manifest = QJsonDocument::fromJson(readFile(QDir(directory).filePath(QStringLiteral("manifest.json")))).object();
    QByteArray utf8String;
    for (const QJsonValue& value : manifest.value(QStringLiteral("targets")).toArray()) {
        const QJsonObject target = value.toObject();
        if (target.contains(QStringLiteral("xclip_error")) || target.contains(QStringLiteral("selinfo_error")))
            continue;
        const QString name = target.value(QStringLiteral("target")).toString();
        const QByteArray bytes = readFile(QDir(directory).filePath(target.value(QStringLiteral("file")).toString()));
        if (name == QLatin1String("UTF8_STRING"))
            utf8String = bytes;
        if (isStringAlias(name))
            continue;
        mime.setData(name, bytes);
    }
    if (!mime.hasFormat(QStringLiteral("text/plain")) && !utf8String.isNull())
        mime.setData(QStringLiteral("text/plain"), utf8String);
}

} // namespace

// The window the root window names active (_NET_ACTIVE_WINDOW), or none.
xcb_window_t activeWindow()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return XCB_NONE;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, true, sizeof name - 1, name), nullptr);
    if (!atom)
        return XCB_NONE;
    xcb_get_property_reply_t* property = xcb_get_property_reply(connection,
        xcb_get_property(connection, false, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::free(atom);
    xcb_window_t active = XCB_NONE;
    if (property && xcb_get_property_value_length(property) == 4)
        active = *static_cast<const xcb_window_t*>(xcb_get_property_value(property));
    std::free(property);
    return active;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication::setApplicationName(QStringLiteral("ClipboardOwner"));
    QApplication app(argc, argv);

    auto* mime = new QMimeData;
    int ownAfterMs = -1;
    bool ownWhenActive = false;
    bool stopAfterOwning = false;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString value = arguments.value(i + 1);
        if (argument == QLatin1String("--fixture")) {
            addFixture(*mime, value);
            ++i;
        } else if (argument == QLatin1String("--entry")) {
            const qsizetype equals = value.indexOf(u'=');
            mime->setData(value.left(equals), readFile(value.mid(equals + 1)));
            ++i;
        } else if (argument == QLatin1String("--own-after")) {
            ownAfterMs = value.toInt();
            ++i;
        } else if (argument == QLatin1String("--own-when-active")) {
            ownWhenActive = true;
        } else if (argument == QLatin1String("--stop-after-owning")) {
            stopAfterOwning = true;
        } else if (argument == QLatin1String("--text")) {
            mime->setData(QStringLiteral("text/plain"), value.toUtf8());
            ++i;
        } else {
            std::fprintf(stderr, "clipboard_owner: unknown argument %s\n", qPrintable(argument));
            return 2;
        }
    }

    QLabel window(QStringLiteral("clipboard owner"));
    window.resize(200, 60);
    window.show();
    auto own = [mime, stopAfterOwning] {
        QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        if (stopAfterOwning) {
            // The server must have made us the owner before we stop, but a
            // request that comes meanwhile must wait: QGuiApplication::sync()
            // would answer it, as it handles the events waiting.
            if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
                xcb_connection_t* connection = x11->connection();
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            }
            std::raise(SIGSTOP);
        }
    };
    if (ownAfterMs < 0 && !ownWhenActive)
        own();
    std::printf("WINDOW %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    if (ownAfterMs >= 0)
        QTimer::singleShot(ownAfterMs, own);
    QTimer activeWatch;
    if (ownWhenActive) {
        const xcb_window_t self = xcb_window_t(window.winId());
        QObject::connect(&activeWatch, &QTimer::timeout, [&activeWatch, self, own] {
            if (activeWindow() != self)
                return;
            activeWatch.stop();
            own();
        });
        activeWatch.start(10);
    }
    return app.exec();
}
