// A test world kept running for work outside the tests (the whole-program
// benchmarks, a trial by hand): desktop_world gnome|kde starts the world as
// the suites do, prints its session's environment as NAME=VALUE lines and
// then "ready" (or "failed: why" and ends), and keeps it until its input
// closes. Lines it takes, each answered "ok" or "failed":
//   copy TEXT          TEXT copied in a Wayland-native field of its own
//   keys K:S ...       keys typed (GNOME: X keysyms in hex; KDE: Linux key
//                      codes), S 1 pressed, 0 released
//   click X Y          (GNOME) the pointer's left button clicked at X,Y
//   screenshot PATH    the whole screen saved as PNG at PATH (KWin composites
//                      with OpenGL here, which its screenshot interface needs)
#include "support/GnomeWorld.h"
#include "support/KdeWorld.h"
#include "support/X11Desktop.h"

#include <QCoreApplication>
#include <QPoint>
#include <QSocketNotifier>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace vorlen::test;

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

struct World {
    std::unique_ptr<GnomeWorld> gnome;
    std::unique_ptr<KdeWorld> kde;
    std::unique_ptr<PasteTargetProcess> field;

    QProcessEnvironment environment() const { return gnome ? gnome->environment() : kde->environment(); }

    bool copy(const QString& text)
    {
        if (!field || !field->isReady())
            field = gnome ? gnome->openTextField(QStringLiteral("org.example.Writer")) : kde->openTextField(QStringLiteral("org.example.Writer"));
        if (!field->isReady() || !field->activate())
            return false;
        // A Wayland program takes the clipboard only in answer to input.
        if (gnome)
            gnome->tapShift();
        else
            kde->tapShift();
        return field->copy(text);
    }

    bool keys(const QStringList& words)
    {
        bool typed = true;
        std::vector<std::pair<int, bool>> codes;
        for (const QString& word : words) {
            const QStringList parts = word.split(u':');
            bool number = false;
            const int key = parts.value(0).toInt(&number, gnome ? 16 : 10);
            if (parts.size() != 2 || !number)
                return false;
            const bool pressed = parts[1] == u"1";
            if (gnome)
                typed = gnome->setKeys({ quint32(key) }, pressed) && typed;
            else
                codes.emplace_back(key, pressed);
        }
        return gnome ? typed : kde->typeKeys(codes);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString kind = application.arguments().value(1);
    World world;
    QString whyNot;
    if (kind == u"gnome")
        world.gnome = GnomeWorld::start(&whyNot);
    else if (kind == u"kde")
        world.kde = KdeWorld::start({ .pictures = true }, &whyNot);
    else
        whyNot = QStringLiteral("usage: desktop_world gnome|kde");
    if (!world.gnome && !world.kde) {
        say(QStringLiteral("failed: ") + whyNot.simplified());
        return 1;
    }
    const QProcessEnvironment session = world.environment();
    for (const char* name : { "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP" }) {
        if (session.contains(QLatin1String(name)))
            say(QLatin1String(name) + u'=' + session.value(QLatin1String(name)));
    }
    // A KDE program that needs KWin's grants runs as the session's user, in its home.
    if (world.kde) {
        say(QStringLiteral("VORLEN_KDE_HOME=") + world.kde->home());
        say(QStringLiteral("VORLEN_KDE_USER_LAUNCHER=") + world.kde->userLauncher().join(u' '));
    }
    say(QStringLiteral("ready"));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string raw;
        if (!std::getline(std::cin, raw)) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        const QString line = QString::fromStdString(raw);
        const QString command = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1);
        bool done = false;
        if (command == u"copy") {
            done = world.copy(rest);
        } else if (command == u"keys") {
            done = world.keys(rest.split(u' ', Qt::SkipEmptyParts));
        } else if (command == u"click" && world.gnome) {
            const QStringList at = rest.split(u' ', Qt::SkipEmptyParts);
            done = at.size() == 2 && world.gnome->click(QPoint(at[0].toInt(), at[1].toInt()));
        } else if (command == u"screenshot") {
            done = world.gnome ? world.gnome->screenshot(rest) : world.kde->screenshot(rest);
        }
        say(done ? QStringLiteral("ok") : QStringLiteral("failed"));
    });
    const int status = application.exec();
    world.field.reset();
    return status;
}
