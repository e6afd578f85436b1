/*
 * Checks how XdgDesktopSettings settles the color scheme, the animation preference and the GTK
 * theme name when several sources can answer. The fixture starts a D-Bus daemon and opens two
 * connections to it: the server one exports a fake settings portal and sends its signals, the
 * client one is handed to the settings object. Portal and GSettings answers arrive through the
 * event loop, so a test prepares its sources first, constructs the settings, and waits for
 * queriesFinished() before it compares them. Where no portal is registered, the theme comes from
 * settings.ini files, a GSettings function or a GTK_THEME value passed in through the sources
 * struct.
 */
#include "platform/linux/XdgDesktopSettings.h"
#include "support/EventLoopWait.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A D-Bus session bus of the test's own, with no services to activate, so
// no real portal of the machine can answer.
class PrivateBus final {
public:
    // Writes a bus configuration, starts dbus-daemon on it and takes the address the daemon prints
    // as its first line. If nothing is printed within 10 seconds the address stays empty, which is
    // what isRunning() reports.
    PrivateBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                                  "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(m_dir.path())
                .toUtf8());
        // Closing flushes the buffered text; the daemon reads the file as soon as it starts and
        // must find all of it.
        file.close();
        // With --nofork the daemon stays the direct child of QProcess, so terminate() in the
        // destructor reaches it.
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address") });
        if (m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps connections by name for the whole process. Without this, the next test asking
        // for "portal" or "client" would get the old connection to a bus that is gone.
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    bool isRunning() const { return !m_address.isEmpty(); }
    QDBusConnection connection(const QString& name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    // Holds the configuration and the socket. It is declared before the daemon, so it is removed
    // only after the process object is destroyed.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// Joins the pair into one hash key. The newline keeps pairs apart that would otherwise run
// together, such as "a" with "bc" and "ab" with "c".
QString keyOf(const QString& nameSpace, const QString& key) { return nameSpace + QLatin1Char('\n') + key; }

// The settings portal before version 2: Read only, which wraps the value in a
// second variant.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Plain values under keyOf() keys; the slots add the variant wrapping. They are looked up on
    // every call, so a test may still change them after the portal is registered.
    QHash<QString, QVariant> values;

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        const std::optional<QVariant> value = find(nameSpace, key);
        // A stored 1u leaves as a variant holding a variant holding 1u. On a miss find() has
        // already sent the error reply, so the empty variant returned here is not sent.
        return value ? QDBusVariant(QVariant::fromValue(QDBusVariant(*value))) : QDBusVariant();
    }

protected:
    // Shared lookup of both read slots. It answers a missing key with a D-Bus error itself, so it
    // may run only while a D-Bus call is being handled.
    std::optional<QVariant> find(const QString& nameSpace, const QString& key)
    {
        if (values.contains(keyOf(nameSpace, key)))
            return values.value(keyOf(nameSpace, key));
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
        return std::nullopt;
    }
};

// Adds ReadOne, which wraps the value once instead of twice, and still inherits Read.
class FakePortalV2 final : public FakePortal {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public slots:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key)
    {
        const std::optional<QVariant> value = find(nameSpace, key);
        return value ? QDBusVariant(*value) : QDBusVariant();
    }
};

// Broadcasts a SettingChanged signal carrying two strings and a variant. The fake portal's stored
// values are not touched, so a new read would still return the old value.
void announce(QDBusConnection& bus, const QString& nameSpace, const QString& key, const QVariant& value)
{
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, portalInterface, QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    bus.send(signal);
}

class XdgDesktopSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_FAIL returns from SetUp here, so no connection is tried with an empty address.
        if (!bus.isRunning())
            GTEST_FAIL() << "dbus-daemon did not start";
        server = bus.connection(QStringLiteral("portal"));
        client = bus.connection(QStringLiteral("client"));
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(client.isConnected());
    }

    // Seeds one value for each setting the tests read, then claims the portal's service name and
    // exports the object. Call it before constructing the settings, whose queries need an owner
    // for that name.
    void servePortal(FakePortal& portal)
    {
        portal.values.insert(keyOf(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")), 1u);
        portal.values.insert(keyOf(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")), false);
        portal.values.insert(keyOf(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme")),
            QStringLiteral("Adwaita"));
        ASSERT_TRUE(server.registerService(portalService));
        ASSERT_TRUE(server.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
    }

    // Leaves the GTK_THEME value and the GSettings function empty, so only the portal and the
    // files under the temporary config folder can answer until a test fills in more.
    XdgDesktopSettingsSources sources() const
    {
        return { .bus = client, .gtkThemeEnvironment = {}, .configHome = config.path(), .gsettingsGtkTheme = {},
            .portalTimeoutMs = 3000 };
    }

    // Creates or replaces settings.ini for one GTK version. The content is flushed when the QFile
    // goes out of scope, so it is complete once this returns.
    void writeSettingsIni(const QString& gtkVersion, const QByteArray& content)
    {
        QDir(config.path()).mkpath(gtkVersion);
        QFile file(QDir(config.path()).filePath(gtkVersion + QStringLiteral("/settings.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Declared first and so destroyed last, after the connections below have let go of the bus.
    PrivateBus bus;
    // QDBusConnection has no default constructor; an empty name gives a disconnected placeholder
    // until SetUp replaces it.
    QDBusConnection server { QString() };
    QDBusConnection client { QString() };
    QTemporaryDir config;
};

TEST_F(XdgDesktopSettingsTest, ReadsThePortalAndFollowsItsAnnouncements)
{
    FakePortalV2 portal;
    servePortal(portal);
    XdgDesktopSettings settings(sources());
    ASSERT_TRUE(test::waitUntil([&] { return settings.queriesFinished(); }));
    EXPECT_EQ(settings.colorSchemePreference(), 1u);
    EXPECT_EQ(settings.animationsEnabled(), false);
    EXPECT_EQ(settings.gtkThemeName(), QStringLiteral("Adwaita"));

    // Created after the first answers are in, so it counts only the changes the announcements
    // cause.
    QSignalSpy changes(&settings, &DesktopSettings::changed);
    announce(server, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return settings.colorSchemePreference() == 2u; }));
    EXPECT_EQ(changes.count(), 1);
    // A setting this program does not read changes nothing.
    announce(server, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("font-name"), QStringLiteral("Sans 11"));
    // Sent after font-name on the same connection, so it arrives later. Once it has taken effect
    // the font-name signal has been handled too, and a count of 2 shows that it added nothing.
    announce(server, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(test::waitUntil([&] { return settings.animationsEnabled() == true; }));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(XdgDesktopSettingsTest, AnOlderPortalIsAskedThroughRead)
{
    // This portal has no ReadOne, so the values can only come through Read and have to be
    // unwrapped twice.
    FakePortal portal;
    servePortal(portal);
    portal.values.remove(keyOf(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")));
    XdgDesktopSettings settings(sources());
    ASSERT_TRUE(test::waitUntil([&] { return settings.queriesFinished(); }));
    EXPECT_EQ(settings.colorSchemePreference(), 1u);
    EXPECT_EQ(settings.gtkThemeName(), QStringLiteral("Adwaita"));
    // A key the portal does not have is no answer: motion stays on.
    EXPECT_EQ(settings.animationsEnabled(), std::nullopt);
}

TEST_F(XdgDesktopSettingsTest, WithoutAPortalGtkSettingsNameTheTheme)
{
    writeSettingsIni(QStringLiteral("gtk-3.0"), "[Settings]\ngtk-theme-name=Arc-Dark\n");
    {
        XdgDesktopSettings settings(sources());
        ASSERT_TRUE(test::waitUntil([&] { return settings.queriesFinished(); }));
        EXPECT_EQ(settings.colorSchemePreference(), std::nullopt);
        EXPECT_EQ(settings.animationsEnabled(), std::nullopt);
        EXPECT_EQ(settings.gtkThemeName(), QStringLiteral("Arc-Dark"));
    }
    // GTK 4's file wins over GTK 3's, GSettings over both, GTK_THEME over all.
    writeSettingsIni(QStringLiteral("gtk-4.0"),
        "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=true\n");
    // One copy gains a source at a time while the earlier ones stay in place, so each step shows
    // the new source winning over those before it.
    XdgDesktopSettingsSources from = sources();
    // No waiting here: the file values must be available right after construction, without the
    // event loop having run.
    EXPECT_EQ(XdgDesktopSettings(from).gtkThemeName(), QStringLiteral("Adwaita"));
    EXPECT_TRUE(XdgDesktopSettings(from).gtkPrefersDarkTheme());
    // GSettings answers from a worker, and its answer is a change like the portal's.
    from.gsettingsGtkTheme = [] { return QStringLiteral("Yaru-dark"); };
    {
        XdgDesktopSettings settings(from);
        QSignalSpy changes(&settings, &DesktopSettings::changed);
        ASSERT_TRUE(test::waitUntil([&] { return settings.queriesFinished(); }));
        EXPECT_EQ(settings.gtkThemeName(), QStringLiteral("Yaru-dark"));
        // The single change is the step from Adwaita, read from the GTK 4 file, to Yaru-dark.
        EXPECT_EQ(changes.count(), 1);
    }
    from.gtkThemeEnvironment = QStringLiteral("Adwaita:dark");
    XdgDesktopSettings settings(from);
    QSignalSpy changes(&settings, &DesktopSettings::changed);
    ASSERT_TRUE(test::waitUntil([&] { return settings.queriesFinished(); }));
    EXPECT_EQ(settings.gtkThemeName(), QStringLiteral("Adwaita:dark"));
    // The GSettings function is still set, but GTK_THEME outranks it, so the visible name never
    // changes and nothing is signalled.
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
} // namespace vorlen

#include "XdgDesktopSettings_test.moc"
