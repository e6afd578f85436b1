// Reads the real program the way a screen reader does: over the
// accessibility bus, from the registry down to the selected card.
#include "RunningProgram.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using vorlen::test::copyWithXclip;
using vorlen::test::RunningProgram;
using vorlen::test::writeSetUpPreferences;

// The state bit a list item carries while it is selected.
constexpr quint32 atspiStateSelected = 23;

struct AtspiNode {
    QString service;
    QString path;
};

// A client of the accessibility bus, as a reader is one.
class AtspiReader final {
public:
    explicit AtspiReader(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("vorlen-atspi-reader")))
    {
    }
    ~AtspiReader() { QDBusConnection::disconnectFromBus(QStringLiteral("vorlen-atspi-reader")); }

    bool isConnected() const { return m_bus.isConnected(); }

    QList<AtspiNode> children(const AtspiNode& node) const
    {
        QList<AtspiNode> found;
        const QDBusMessage reply = call(node, QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return found;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            found.append({ service, path.path() });
        }
        list.endArray();
        return found;
    }

    QString name(const AtspiNode& node) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(node.service, node.path,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusMessage reply = m_bus.call(get, QDBus::Block, 5000);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    QString roleName(const AtspiNode& node) const
    {
        return call(node, QStringLiteral("GetRoleName")).arguments().value(0).toString();
    }

    bool hasState(const AtspiNode& node, quint32 state) const
    {
        const QVariant words = call(node, QStringLiteral("GetState")).arguments().value(0);
        QList<quint32> bits;
        if (words.canConvert<QDBusArgument>())
            words.value<QDBusArgument>() >> bits;
        else
            bits = words.value<QList<quint32>>();
        const qsizetype word = state / 32;
        return word < bits.size() && (bits[word] & (1u << (state % 32))) != 0;
    }

    // The first node at or below `from` (depth first) that `matches`.
    std::optional<AtspiNode> find(const AtspiNode& from, const std::function<bool(const AtspiNode&)>& matches,
        int depth = 14) const
    {
        if (matches(from))
            return from;
        if (depth == 0)
            return std::nullopt;
        for (const AtspiNode& child : children(from))
            if (auto found = find(child, matches, depth - 1))
                return found;
        return std::nullopt;
    }

private:
    QDBusMessage call(const AtspiNode& node, const QString& method) const
    {
        return m_bus.call(QDBusMessage::createMethodCall(node.service, node.path,
                              QStringLiteral("org.a11y.atspi.Accessible"), method),
            QDBus::Block, 5000);
    }

    QDBusConnection m_bus;
};

// The accessibility bus of the session, started on demand as a reader
// starts it; empty when the session has none to give.
QString accessibilityBusAddress()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 20000);
    return reply.arguments().value(0).toString();
}

} // namespace

TEST(ScreenReader, ReadsTheSelectedCardOverTheAccessibilityBus)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a D-Bus session (scripts/with-keyring gives one)";
    const QString address = accessibilityBusAddress();
    if (address.isEmpty())
        GTEST_SKIP() << "the session has no accessibility bus (at-spi2-core)";

    QTemporaryDir home;
    writeSetUpPreferences(home.path());
    // With a reader on the session the program publishes its interfaces
    // there; nobody announces one here, so the program is told to.
    // A text of ours replaces whatever an earlier test left on the shared
    // clipboard, so the program's first look finds nothing slow to save.
    copyWithXclip("before the program started");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    RunningProgram program(home.path());
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_EQ(program.askUntil(QStringLiteral("capture-settled"), QStringLiteral("true")), QStringLiteral("true"));
    // The program's first look may have kept that text.
    const int held = program.ask(QStringLiteral("clip-count")).toInt();
    copyWithXclip("notes from the morning meeting");
    ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), QString::number(held + 1)), QString::number(held + 1));
    copyWithXclip("address of the new office");
    ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), QString::number(held + 2)), QString::number(held + 2));
    ASSERT_EQ(program.ask(QStringLiteral("trigger Show Shelf")), QStringLiteral("ok"));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-visible"), QStringLiteral("true")), QStringLiteral("true"));

    AtspiReader reader(address);
    ASSERT_TRUE(reader.isConnected());
    const AtspiNode registry { QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root") };
    QList<AtspiNode> applications;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        applications = reader.children(registry);
        return !applications.isEmpty();
    }, 20000)) << "the program never joined the registry";

    // The rail, then its selected card, as a reader finds them.
    const auto selectedCardName = [&]() -> QString {
        for (const AtspiNode& application : applications) {
            const auto rail = reader.find(application, [&](const AtspiNode& node) {
                return reader.roleName(node) == QLatin1String("list")
                    && reader.name(node) == QLatin1String("Clipboard History");
            });
            if (!rail)
                continue;
            for (const AtspiNode& card : reader.children(*rail))
                if (reader.hasState(card, atspiStateSelected))
                    return reader.name(card);
        }
        return {};
    };
    QString name;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        name = selectedCardName();
        return name == QLatin1String("address of the new office");
    }, 20000)) << name.toStdString();
    EXPECT_EQ(program.quitAndWait(), 0);
}
