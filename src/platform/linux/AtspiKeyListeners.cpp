#include "platform/linux/AtspiKeyListeners.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QUuid>

#include <xkbcommon/xkbcommon.h>

namespace vorlen {

namespace {

// The device event of the accessibility bus: (uinnisb). The registry names
// it (uiuuisb) but reads the key code and the modifiers as 16-bit numbers,
// as toolkits send them, and refuses 32-bit ones as invalid arguments.
struct AtspiDeviceEvent {
    quint32 type = 0; // 0 pressed, 1 released
    qint32 id = 0; // the keysym
    qint16 hardwareCode = 0;
    qint16 modifiers = 0;
    qint32 timestamp = 0;
    QString eventString;
    bool isText = false;
};

QDBusArgument& operator<<(QDBusArgument& argument, const AtspiDeviceEvent& event)
{
    argument.beginStructure();
    argument << event.type << event.id << event.hardwareCode << event.modifiers << event.timestamp << event.eventString
             << event.isText;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiDeviceEvent& event)
{
    argument.beginStructure();
    argument >> event.type >> event.id >> event.hardwareCode >> event.modifiers >> event.timestamp >> event.eventString
        >> event.isText;
    argument.endStructure();
    return argument;
}

// Where the session's accessibility bus is.
QDBusMessage busAddressQuestion()
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
}
constexpr int busAddressMilliseconds = 2000;

} // namespace

} // namespace vorlen

Q_DECLARE_METATYPE(vorlen::AtspiDeviceEvent)

namespace vorlen {

AtspiKeyListeners::AtspiKeyListeners(QObject* parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("vorlen-atspi-keys-") + QUuid::createUuid().toString(QUuid::Id128))
{
    qDBusRegisterMetaType<AtspiDeviceEvent>();
}

AtspiKeyListeners::~AtspiKeyListeners()
{
    if (m_bus)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void AtspiKeyListeners::prepare()
{
    if (m_triedBus || m_busAsked)
        return;
    m_busAsked = true;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(busAddressQuestion(), busAddressMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        const QDBusPendingReply<QString> reply = *watcher;
        watcher->deleteLater();
        // A key offered meanwhile has looked for the bus itself.
        if (!m_triedBus)
            useBusAt(reply.isError() ? QString() : reply.value());
    });
}

bool AtspiKeyListeners::connectToBus()
{
    if (!m_triedBus) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(busAddressQuestion(), QDBus::Block, busAddressMilliseconds);
        useBusAt(reply.arguments().value(0).toString());
    }
    return m_bus && m_bus->isConnected();
}

void AtspiKeyListeners::useBusAt(const QString& address)
{
    m_triedBus = true;
    // A session without an accessibility bus has no reader to ask.
    if (!address.isEmpty())
        m_bus = QDBusConnection::connectToBus(address, m_connectionName);
}

void AtspiKeyListeners::offer(const Key& key, std::function<void(bool kept)> answered)
{
    m_pending.push_back({ std::move(answered), std::nullopt });
    Pending* pending = &m_pending.back();
    if (!connectToBus()) {
        pending->kept = false;
        answerInOrder();
        return;
    }
    AtspiDeviceEvent event;
    event.type = key.isPress ? 0 : 1;
    event.id = qint32(key.keysym);
    event.hardwareCode = qint16(key.keycode);
    event.modifiers = qint16(key.modifiers);
    event.timestamp = qint32(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff);
    event.eventString = key.name;
    event.isText = key.isText;
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
        QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller"),
        QStringLiteral("org.a11y.atspi.DeviceEventController"), QStringLiteral("NotifyListenersSync"));
    message.setArguments({ QVariant::fromValue(event) });
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(message, registryGoneMilliseconds), this);
    // The deque keeps its elements where they are while only its ends change.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, pending] {
        const QDBusPendingReply<bool> reply = *watcher;
        watcher->deleteLater();
        pending->kept = !reply.isError() && reply.value();
        answerInOrder();
    });
}

void AtspiKeyListeners::waitUntilToolkitEventsAreOnTheBus(int milliseconds)
{
    // The toolkit's bridge talks to the bus on the connection it named
    // "a11y". The bus handles one connection's messages in order, so its
    // answer to a call sent there after them comes once it has passed every
    // earlier event on to the readers.
    const QDBusConnection bridge(QStringLiteral("a11y"));
    if (!bridge.isConnected())
        return;
    static_cast<void>(bridge.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                      QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.Peer"),
                                      QStringLiteral("Ping")),
        QDBus::Block, milliseconds));
}

QString AtspiKeyListeners::keyName(quint32 keysym, const QString& text)
{
    // Space and tabs are named, as toolkits name them.
    if (!text.isEmpty() && text.front().isPrint() && !text.front().isSpace())
        return text;
    char name[64] = {};
    if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0)
        return text;
    return QString::fromLatin1(name);
}

void AtspiKeyListeners::answerInOrder()
{
    while (!m_pending.empty() && m_pending.front().kept) {
        const Pending front = std::move(m_pending.front());
        m_pending.pop_front();
        if (front.answered)
            front.answered(*front.kept);
    }
}

} // namespace vorlen
