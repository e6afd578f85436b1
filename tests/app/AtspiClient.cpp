/*
 * Talks to other programs as a D-Bus client of the accessibility bus, whose address it first asks
 * of the session bus. A node is a service and path pair, and the queries are blocking calls that
 * send such a pair through call() or property() and unpack the reply. Events travel the other way:
 * listenTo() subscribes to signals, and receiveEvent() turns them into event strings and stores
 * them as the client's event loop delivers them. Keystrokes take a third path, through an object
 * living on its own thread, so what it shares with the caller sits behind a mutex or an atomic.
 * The destructor takes down registrations, thread, object and connection in that order.
 */
#include "AtspiClient.h"

#include <QDBusArgument>
#include <QDebug>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <atomic>

namespace vorlen::test {

namespace {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// Used to register the object, to name it to the registry and to unregister it, so the three must
// keep agreeing.
const QString listenerPath = QStringLiteral("/org/a11y/atspi/listeners/vorlentest");
// The registry is started with the bus and may still be starting on a busy
// machine when a reader first registers with it.
constexpr int registrationMilliseconds = 20000;

// Decodes an array of (service, object path) structures. Extraction moves a cursor through the
// argument, so the begin and end calls have to pair up and the fields be read in wire order. An
// empty array gives an empty list.
QList<AtspiNode> readReferences(const QDBusArgument& list)
{
    QList<AtspiNode> found;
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

// Properties.Get wraps its result in a D-Bus variant; this takes that layer off. Other values pass
// through unchanged, so an invalid QVariant stays invalid, which caretOffset() and currentValue()
// test for.
QVariant unwrap(const QVariant& value)
{
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

// The parts of a keystroke listener's registration: the keys it wants (none
// named: all of them) and how it listens.
struct KeyDefinition {
    qint32 keycode = 0;
    qint32 keysym = 0;
    QString keystring;
    qint32 unused = 0;
};

// listenToKeys() sends a default-constructed value, so these initialisers are the mode that is
// registered.
struct ListenerMode {
    bool synchronous = true;
    bool preemptive = true;
    bool global = false;
};

// The order and types streamed here make up the D-Bus signature, (iisi) for a key. Changing a
// field means changing both operators, and the result must still be what the registry expects.
QDBusArgument& operator<<(QDBusArgument& argument, const KeyDefinition& key)
{
    argument.beginStructure();
    argument << key.keycode << key.keysym << key.keystring << key.unused;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, KeyDefinition& key)
{
    argument.beginStructure();
    argument >> key.keycode >> key.keysym >> key.keystring >> key.unused;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ListenerMode& mode)
{
    argument.beginStructure();
    argument << mode.synchronous << mode.preemptive << mode.global;
    argument.endStructure();
    return argument;
}

// Qt D-Bus needs the reading operator as well as the writing one to register the type, though this
// client only sends it.
const QDBusArgument& operator>>(const QDBusArgument& argument, ListenerMode& mode)
{
    argument.beginStructure();
    argument >> mode.synchronous >> mode.preemptive >> mode.global;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace vorlen::test

// The macro specialises a Qt template in the global namespace, so the test namespace is closed
// before it and opened again after.
Q_DECLARE_METATYPE(vorlen::test::KeyDefinition)
Q_DECLARE_METATYPE(vorlen::test::ListenerMode)

namespace vorlen::test {

// The reader's side of the keys: an object on the bus the registry calls
// for every key a program's bridge reports, on a thread of its own, so it
// answers within the bridge's short wait whatever the test's thread does.
class AtspiClient::KeystrokeListener final : public QDBusVirtualObject {
public:
    explicit KeystrokeListener(std::function<bool(const AtspiKeystroke&)> consumes)
        : m_consumes(std::move(consumes))
    {
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.a11y.atspi.DeviceEventListener\"><method name=\"NotifyEvent\">"
                              "<arg direction=\"in\" type=\"(uiuuisb)\"/><arg direction=\"out\" type=\"b\"/>"
                              "</method></interface>");
    }

    // Runs on the listener's thread. Returning false tells Qt the call was not handled; true means
    // this object sees to the reply itself, now or later.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != u"NotifyEvent" || message.arguments().isEmpty())
            return false;
        // The fields are read in the order of the signature given by introspect(): type, id,
        // hardware code, modifiers, timestamp, text and the text flag.
        const QDBusArgument event = message.arguments().first().value<QDBusArgument>();
        quint32 type = 0;
        qint32 id = 0;
        qint32 timestamp = 0;
        QString text;
        bool isText = false;
        event.beginStructure();
        event >> type >> id;
        // The hardware code and modifiers come signed or unsigned, by sender.
        QVariant hardware, modifiers;
        // asVariant() takes the next field with whatever type it has on the wire and moves on, so
        // both signednesses can be read by the same code.
        hardware = event.asVariant();
        modifiers = event.asVariant();
        event >> timestamp >> text >> isText;
        event.endStructure();
        // Type 0 is a press and any other value counts as a release. Only the low sixteen bits of
        // the modifiers are kept: 0x10004 becomes 4, Control.
        const AtspiKeystroke keystroke { type == 0, id, text, modifiers.toUInt() & 0xffffu };
        {
            // The lock is confined to this block, so it is released before m_consumes runs. A
            // callback that calls keystrokes() would otherwise deadlock, as the mutex is not
            // recursive. Storing before answering also means that whoever has seen the answer
            // finds the key in the list.
            QMutexLocker lock(&m_mutex);
            m_keystrokes.append(keystroke);
        }
        // The decision is made at once, even when the answer is to be delayed.
        const QDBusMessage reply = message.createReply(QVariantList { m_consumes(keystroke) });
        // A timer delays the reply rather than a sleep, so the thread returns to its event loop
        // and can take further keys meanwhile. The lambda holds its own copies of connection and
        // reply, since the references passed in do not outlive this call.
        if (const int delay = m_answerDelay.load(); delay > 0)
            QTimer::singleShot(delay, [connection, reply] { static_cast<void>(QDBusConnection(connection).send(reply)); });
        else
            connection.send(reply);
        return true;
    }

    void setAnswerDelay(int milliseconds) { m_answerDelay = milliseconds; }

    // Hands out a copy taken under the lock, so the caller can go through it while new keys
    // arrive.
    QList<AtspiKeystroke> keystrokes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_keystrokes;
    }

private:
    // Called on the listener's thread, so anything it shares with the test's thread needs its own
    // synchronisation.
    std::function<bool(const AtspiKeystroke&)> m_consumes;
    // Written by the test's thread and read by the listener's. Zero or less means the answer is
    // sent straight away.
    std::atomic<int> m_answerDelay = 0;
    mutable QMutex m_mutex;
    QList<AtspiKeystroke> m_keystrokes;
};

QString AtspiClient::busAddress()
{
    // Asked on the session bus, as the accessibility bus is a separate one that cannot be reached
    // before its address is known.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 20000);
    return reply.arguments().value(0).toString();
}

// The checks go from the outside in: session bus, address, then connection, each with its own
// message. whyNot must not be null; it is written only when null is returned.
std::unique_ptr<AtspiClient> AtspiClient::connectToSession(QString* whyNot)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        *whyNot = QStringLiteral("needs a D-Bus session (scripts/with-keyring gives one)");
        return nullptr;
    }
    const QString address = busAddress();
    if (address.isEmpty()) {
        *whyNot = QStringLiteral("the session has no accessibility bus (at-spi2-core, which scripts/install-deps installs)");
        return nullptr;
    }
    auto reader = std::make_unique<AtspiClient>(address);
    if (!reader->isConnected()) {
        // Its socket is named after the display in the session's runtime
        // folder: a session started inside this one with the same folder
        // takes it over (scripts/with-keyring gives each its own).
        *whyNot = QStringLiteral("the accessibility bus at %1 does not answer").arg(address);
        return nullptr;
    }
    return reader;
}

// connectToBus() hands back an existing connection when a name is reused, so the random suffix
// gives each client its own, and closing it leaves other clients alone. m_connectionName must stay
// declared before m_bus, because members are initialised in declaration order and m_bus reads it.
AtspiClient::AtspiClient(const QString& address)
    : m_connectionName(QStringLiteral("vorlen-atspi-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_bus(QDBusConnection::connectToBus(address, m_connectionName))
{
}

AtspiClient::~AtspiClient()
{
    // One call for each listenTo(), repeats included. The short time-out bounds the wait when the
    // registry is gone: three types cost at most about six seconds.
    for (const QString& type : std::as_const(m_listenedTo))
        m_bus.call(QDBusMessage::createMethodCall(registryService, QStringLiteral("/org/a11y/atspi/registry"),
                       QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("DeregisterEvent"))
                << type,
            QDBus::Block, 2000);
    // The registry forgets a listener whose connection closes.
    if (m_listener)
        m_bus.unregisterObject(listenerPath);
    if (m_listenerThread) {
        // quit() ends the thread's event loop and wait() holds until the thread has finished. Only
        // then can the listener be deleted from here, as nothing can still be running in it, and a
        // QThread must not be destroyed while it runs.
        m_listenerThread->quit();
        m_listenerThread->wait();
    }
    delete m_listener;
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// The one way node queries reach the bus. QDBus::Block waits without running the event loop, so
// receiveEvent() is not entered during a call; signals that arrive meanwhile are delivered
// afterwards.
QDBusMessage AtspiClient::call(const AtspiNode& node, const QString& interface, const QString& method,
    const QVariantList& arguments, int milliseconds) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    return m_bus.call(message, QDBus::Block, milliseconds);
}

QVariant AtspiClient::property(const AtspiNode& node, const QString& interface, const QString& name) const
{
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        { interface, name });
    return unwrap(reply.arguments().value(0));
}

// Asks again until the program has registered itself or the time is up, processing events between
// tries. The calls inside a try have time-outs of their own, so a program that does not answer can
// stretch the wait beyond `milliseconds`.
std::optional<AtspiNode> AtspiClient::application(const QString& name, int milliseconds)
{
    const AtspiNode registry { registryService, QStringLiteral("/org/a11y/atspi/accessible/root") };
    std::optional<AtspiNode> found;
    QTest::qWaitFor([&] {
        for (const AtspiNode& application : children(registry)) {
            // The parameter hides the method of the same name, hence this->.
            if (this->name(application) == name) {
                found = application;
                return true;
            }
        }
        return false;
    }, milliseconds);
    return found;
}

// An error or an empty reply gives an empty list, so find() treats a node that does not answer as
// one without children.
QList<AtspiNode> AtspiClient::children(const AtspiNode& node) const
{
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return readReferences(reply.arguments().first().value<QDBusArgument>());
}

QString AtspiClient::name(const AtspiNode& node) const
{
    return property(node, accessibleInterface, QStringLiteral("Name")).toString();
}

QString AtspiClient::description(const AtspiNode& node) const
{
    return property(node, accessibleInterface, QStringLiteral("Description")).toString();
}

// A reply that carries no number reads as role 0.
quint32 AtspiClient::role(const AtspiNode& node) const
{
    return call(node, accessibleInterface, QStringLiteral("GetRole")).arguments().value(0).toUInt();
}

// The states come as an array of 32-bit words. State 10 is bit 10 of word 0, and state 33 would be
// bit 1 of word 1. A state beyond the words received counts as not set.
bool AtspiClient::hasState(const AtspiNode& node, quint32 state) const
{
    const QVariant words = call(node, accessibleInterface, QStringLiteral("GetState")).arguments().value(0);
    QList<quint32> bits;
    // The array may arrive still marshalled or already as a list; both forms are taken.
    if (words.canConvert<QDBusArgument>())
        words.value<QDBusArgument>() >> bits;
    else
        bits = words.value<QList<quint32>>();
    const qsizetype word = state / 32;
    return word < bits.size() && (bits[word] & (1u << (state % 32))) != 0;
}

// Tests the node before its children and stops at the first match. Depth counts the levels below
// `from`: 0 tests `from` alone, 1 also its children. The limit also ends the search should a tree
// lead back into itself. Each node descended into costs a blocking call.
std::optional<AtspiNode> AtspiClient::find(const AtspiNode& from,
    const std::function<bool(const AtspiNode&)>& matches, int depth) const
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

std::optional<AtspiNode> AtspiClient::find(const AtspiNode& from, quint32 wantedRole, const QString& wantedName) const
{
    // The role is compared first, so the name is asked for only when the role fits, which saves a
    // round trip for the other nodes.
    return find(from, [&](const AtspiNode& node) { return role(node) == wantedRole && name(node) == wantedName; });
}

QStringList AtspiClient::actionNames(const AtspiNode& node) const
{
    const int count = property(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("NActions")).toInt();
    QStringList names;
    // Every index adds an entry, whatever its reply holds, so a position in the list remains the
    // action's index, which doAction() relies on.
    for (int i = 0; i < count; ++i)
        names.append(call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetName"), { i })
                         .arguments()
                         .value(0)
                         .toString());
    return names;
}

// Looks the name up afresh and takes the first exact match. An unknown name returns false without
// a DoAction call; otherwise the result is the program's own answer.
bool AtspiClient::doAction(const AtspiNode& node, const QString& actionName) const
{
    const qsizetype index = actionNames(node).indexOf(actionName);
    if (index < 0)
        return false;
    // The index is narrowed to int because the method takes a 32-bit integer, and a qsizetype
    // would go out as a 64-bit one on most platforms.
    return call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), { int(index) })
        .arguments()
        .value(0)
        .toBool();
}

QString AtspiClient::text(const AtspiNode& node) const
{
    // An end offset of -1 stands for the end of the text.
    return call(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), { 0, -1 })
        .arguments()
        .value(0)
        .toString();
}

std::optional<QString> AtspiClient::textAtOffset(const AtspiNode& node, int offset, quint32 boundary,
    int milliseconds) const
{
    const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetTextAtOffset"),
        { offset, boundary }, milliseconds);
    // The reply's type is tested, not its text, so that an empty string, a valid answer, stays
    // distinct from a failed call. The offsets that follow the text in the reply are dropped.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments().value(0).toString();
}

std::optional<int> AtspiClient::caretOffset(const AtspiNode& node) const
{
    const QVariant value = property(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("CaretOffset"));
    // Without a value the result is nullopt rather than 0, since 0 is a real caret position.
    if (!value.isValid())
        return std::nullopt;
    return value.toInt();
}

std::optional<double> AtspiClient::currentValue(const AtspiNode& node) const
{
    const QVariant value = property(node, QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"));
    if (!value.isValid())
        return std::nullopt;
    return value.toDouble();
}

void AtspiClient::listenTo(const QString& eventType)
{
    // "object:state-changed:focused" is sent as the signal StateChanged of
    // the interface org.a11y.atspi.Event.Object with the kind "focused".
    static const QStringList interfaces { QStringLiteral("Object"), QStringLiteral("Window"),
        QStringLiteral("Focus") };
    // The signals are connected before the registration, so an event sent as soon as the registry
    // knows of this reader is not missed. Empty service, path and member match any sender and
    // signal. All three interfaces are connected whatever eventType is, so events() can hold other
    // types and callers should filter by type.
    for (const QString& interface : interfaces)
        m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.") + interface, QString(), this,
            SLOT(receiveEvent(QDBusMessage)));
    m_bus.call(QDBusMessage::createMethodCall(registryService, QStringLiteral("/org/a11y/atspi/registry"),
                   QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"))
            << eventType,
        QDBus::Block, registrationMilliseconds);
    // Remembered so that the destructor can deregister it.
    m_listenedTo.append(eventType);
}

void AtspiClient::receiveEvent(const QDBusMessage& message)
{
    // Member "StateChanged" of ...Event.Object with kind "focused" reads
    // "object:state-changed:focused".
    const QString interface = message.interface().section(u'.', -1).toLower();
    QString member;
    for (const QChar c : message.member()) {
        // A hyphen goes before every capital but the first letter: "PropertyChange" becomes
        // "property-change".
        if (c.isUpper() && !member.isEmpty())
            member.append(u'-');
        member.append(c.toLower());
    }
    QString type = interface + u':' + member;
    const QString kind = message.arguments().value(0).toString();
    // Without a kind the string has two parts: "Activate" of the Window interface reads
    // "window:activate".
    if (!kind.isEmpty())
        type += u':' + kind;
    // The first argument is the kind and the second detail1, which is 0 when absent. The sender
    // and object path of the signal identify the source node.
    AtspiEvent event { type, message.arguments().value(1).toInt(), { message.service(), message.path() }, {} };
    // Asked before the event is stored, as the source may soon be gone. This is a blocking call
    // back to the sender.
    if (type == u"object:state-changed:showing" && event.detail1 == 1)
        event.name = name(event.source);
    m_events.append(event);
}

// Sets up in a fixed order: the thread, the object on it, the object on the bus, then the
// registry, which may call as soon as it knows the path. Returns true only if every step was
// accepted.
bool AtspiClient::listenToKeys(std::function<bool(const AtspiKeystroke&)> consumes)
{
    m_listener = new KeystrokeListener(std::move(consumes));
    m_listenerThread = std::make_unique<QThread>();
    m_listenerThread->start();
    // Moved before it is registered, so that its first call is already handled on the listener's
    // thread. It has no parent, which moveToThread() would refuse, and the destructor deletes it.
    m_listener->moveToThread(m_listenerThread.get());
    if (!m_bus.registerVirtualObject(listenerPath, m_listener)) {
        qWarning() << "the keystroke listener's object was not taken:" << m_bus.lastError().message();
        return false;
    }
    // Every key (no key set), with no modifier, with Shift or with Control,
    // pressed and released, synchronous and pre-emptive as a reader's, not global.
    QDBusMessage registration = QDBusMessage::createMethodCall(registryService,
        QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller"),
        QStringLiteral("org.a11y.atspi.DeviceEventController"), QStringLiteral("RegisterKeystrokeListener"));
    // Qt D-Bus can marshal these types only once they are registered. The list needs its own
    // registration, so that even an empty one is sent with the right element signature.
    qDBusRegisterMetaType<KeyDefinition>();
    qDBusRegisterMetaType<QList<KeyDefinition>>();
    qDBusRegisterMetaType<ListenerMode>();
    bool registered = true;
    // One registration for each modifier mask: none, Shift and Control. A refusal is logged and
    // the loop goes on, so the other masks are still tried, but the result is then false.
    for (const quint32 mask : { 0u, 1u, 4u }) {
        QDBusMessage message = registration;
        message.setArguments({ QVariant::fromValue(QDBusObjectPath(listenerPath)),
            // The event types as a mask: bit 0 press, bit 1 release.
            QVariant::fromValue(QList<KeyDefinition>()), mask, 3u,
            QVariant::fromValue(ListenerMode {}) });
        // The registry answers false even when it took the listener (its
        // answer is a constant): only an error reply says it did not.
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, registrationMilliseconds);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning() << "the registry did not take the keystroke listener:" << reply.errorMessage();
            registered = false;
        }
    }
    return registered;
}

void AtspiClient::setAnswerDelay(int milliseconds)
{
    // Before listenToKeys() there is nothing to set, and the delay is dropped, not kept for later.
    if (m_listener)
        m_listener->setAnswerDelay(milliseconds);
}

QList<AtspiKeystroke> AtspiClient::keystrokes() const
{
    return m_listener ? m_listener->keystrokes() : QList<AtspiKeystroke>();
}

} // namespace vorlen::test
