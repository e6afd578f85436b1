/*
 * Checks the desktop entry by which KWin grants the program its restricted Wayland interfaces. The
 * first test covers the text made from the program's path, the second the writing of the file in a
 * temporary home, the third which sessions count as KDE. The path has to be absolute and free of
 * line breaks; otherwise there is no entry at all.
 */
#include "platform/wayland/KWinInterfaceGrant.h"

#include "support/NamedCase.h"
#include "support/TempHome.h"

#include <QFile>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace vorlen {
namespace {

// Returns what follows the first Exec= as it stands, quoting included, or an empty string if there
// is no such line.
QString execLine(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    return {};
}

// KWin matches the entry's Exec against the program's path after undoing the
// desktop entry's escapes and quoting; a path a user may have must survive
// both, and one that could add a line of its own is refused.
TEST(KWinInterfaceGrant, ExecNamesThePathUnderTheDesktopEntrysQuoting)
{
    struct Case {
        const char* name;
        QString path;
        std::optional<QString> exec;
    };
    // Reserved characters are escaped twice, once for the quoted argument and once for the string
    // value of the entry. A double quote first becomes \" and then \\", a single backslash ends up
    // as four. A percent sign is doubled, or %u would be taken for a field code.
    const Case cases[] = {
        { "plain", QStringLiteral("/usr/bin/vorlen"), QStringLiteral("/usr/bin/vorlen") },
        { "space", QStringLiteral("/home/a b/vorlen"), QStringLiteral("\"/home/a b/vorlen\"") },
        { "reserved characters", QStringLiteral("/opt/\"$x`\\/vorlen"), QStringLiteral(R"("/opt/\\"\\$x\\`\\\\/vorlen")") },
        { "field code", QStringLiteral("/opt/100%u/vorlen"), QStringLiteral("\"/opt/100%%u/vorlen\"") },
        { "newline", QStringLiteral("/opt/x\nX-KDE-Wayland-Interfaces=all/vorlen"), std::nullopt },
        { "relative", QStringLiteral("vorlen"), std::nullopt },
    };
    for (const Case& c : cases) {
        const std::optional<QByteArray> entry = KWinInterfaceGrant::entryText(c.path);
        // Stops at a mismatch, since the checks below read both optionals.
        ASSERT_EQ(entry.has_value(), c.exec.has_value()) << c.name;
        if (!entry)
            continue;
        EXPECT_EQ(execLine(*entry), *c.exec) << c.name;
        EXPECT_TRUE(entry->contains("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n")) << c.name;
        EXPECT_TRUE(entry->contains("\nNoDisplay=true\n")) << c.name;
    }
}

TEST(KWinInterfaceGrant, TheEntryIsWrittenOnceAndRewrittenWhenTheProgramMoved)
{
    test::TempHome home;
    // True means the entry was written, false that it was already right, and no value that the
    // path was refused.
    EXPECT_EQ(KWinInterfaceGrant::ensure(QStringLiteral("/usr/bin/vorlen")), true);
    EXPECT_EQ(KWinInterfaceGrant::ensure(QStringLiteral("/usr/bin/vorlen")), false);
    EXPECT_EQ(KWinInterfaceGrant::ensure(QStringLiteral("/opt/vorlen/vorlen")), true);
    QFile entry(KWinInterfaceGrant::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(execLine(entry.readAll()), QStringLiteral("/opt/vorlen/vorlen"));
    EXPECT_TRUE(KWinInterfaceGrant::entryPath().startsWith(home.path() + QStringLiteral("/data/applications/")));
    EXPECT_FALSE(KWinInterfaceGrant::ensure(QStringLiteral("/opt/x\ny/vorlen")).has_value());
}

TEST(KWinInterfaceGrant, OnlyAPlasmaSessionIsKdes)
{
    const auto session = [](const char* desktop) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QLatin1String(desktop));
        return KWinInterfaceGrant::isKdeSession(environment);
    };
    EXPECT_TRUE(session("KDE"));
    EXPECT_TRUE(session("kde"));
    EXPECT_FALSE(session("sway"));
    // Names are compared whole and without regard to case, so a name that merely begins with KDE
    // doesn't count.
    EXPECT_FALSE(session("GNOME:KDE-like"));
}

} // namespace
} // namespace vorlen
