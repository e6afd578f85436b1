/*
 * Registers each shortcut as an action of one component over D-Bus and listens for two signals
 * coming back. grab() registers a name once, stores its default keys, then asks for the wanted
 * keys and reads the answer to see whether they were granted. A release signal ends in
 * keyReleased(), while a change made elsewhere goes through setShortcut(). Method calls block the
 * calling thread, each for callTimeoutMs at the longest.
 */
#include "platform/linux/KGlobalAccelShortcuts.h"

#include "platform/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>

namespace vorlen {

namespace {

const QString servicePath = QStringLiteral("/kglobalaccel");
const QString serviceInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString componentInterface = QStringLiteral("org.kde.kglobalaccel.Component");

// The service's flags for setShortcut.
constexpr uint setPresent = 2;
// Makes the service take the keys passed in the call; without it, keys it has saved for the action
// would win.
constexpr uint noAutoloading = 4;
// Marks the keys as the action's default, apart from the active ones, which grab() sets in a
// second call.
constexpr uint isDefault = 8;

// A blocking call answers within this; the service lives in the compositor.
constexpr int callTimeoutMs = 3000;

// The label a person sees for an action. A name without a label here is shown as it is.
QString friendlyName(const QString& name)
{
    if (name == shortcut_names::toggleShelf)
        return QStringLiteral("Show or Hide the Shelf");
    if (name == shortcut_names::pauseCapture)
        return QStringLiteral("Pause or Resume Capture");
    if (name == shortcut_names::pasteLastCopy)
        return QStringLiteral("Paste Last Copy");
    if (name == shortcut_names::showPasteHelper)
        return QStringLiteral("Show the Paste Helper");
    return name;
}

} // namespace

KGlobalAccelShortcuts::KGlobalAccelShortcuts(DefaultsStore& defaults, QDBusConnection bus, QObject* parent)
    : GlobalShortcuts(defaults, parent)
    , m_bus(std::move(bus))
{
    // Key lists travel as QList<int>, in grab()'s arguments and in the change signal, so QtDBus
    // has to know the type before the slot is connected.
    qDBusRegisterMetaType<QList<int>>();
    // Run on release, as grabbed keys are: a paste must not meet the
    // shortcut's modifiers still held.
    m_bus.connect(service, QStringLiteral("/component/") + component, componentInterface, QStringLiteral("globalShortcutReleased"), this,
        SLOT(handleReleased(QString, QString, qlonglong)));
    m_bus.connect(service, servicePath, serviceInterface, QStringLiteral("yourShortcutGotChanged"), this,
        SLOT(handleChangedElsewhere(QStringList, QList<int>)));
}

KGlobalAccelShortcuts::~KGlobalAccelShortcuts()
{
    // Has to run in this destructor: once it ends, virtual calls no longer reach this class's
    // ungrab(), and m_bus is gone.
    ungrabAll();
}

bool KGlobalAccelShortcuts::isAvailable(const QDBusConnection& bus)
{
    // The interface is null on a bus that is not connected, hence the order of the checks. A
    // failed query yields false, and so does a service that D-Bus could start but that is not
    // running.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
}

QStringList KGlobalAccelShortcuts::actionId(const QString& name)
{
    return { component, name, QStringLiteral("Vorlen"), friendlyName(name) };
}

QList<int> KGlobalAccelShortcuts::keysOf(std::optional<QKeyCombination> combination)
{
    if (!combination)
        return {};
    // Ctrl+Shift+V, for instance, is 0x04000000 + 0x02000000 + 0x56, so the list holds 0x06000056.
    // No combination gives an empty list.
    return { combination->toCombined() };
}

Expected<void> KGlobalAccelShortcuts::grab(const QString& name, QKeyCombination combination)
{
    const QStringList id = actionId(name);
    auto call = [this](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, servicePath, serviceInterface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, callTimeoutMs);
    };
    // Done once per name in this object's life. A failed doRegister leaves the name out of the
    // set, so the next grab() tries again.
    if (!m_registered.contains(name)) {
        const QDBusMessage registered = call(QStringLiteral("doRegister"), { id });
        if (registered.type() == QDBusMessage::ErrorMessage)
            return makeError(QStringLiteral("GlobalShortcuts"), QStringLiteral("serviceFailed"),
                QStringLiteral("KDE's shortcut service did not take the shortcut: %1").arg(registered.errorMessage()));
        m_registered.insert(name);
        // A name that is not among the standard definitions keeps no fallback and gets an empty
        // default list.
        std::optional<QKeyCombination> fallback;
        for (const ShortcutDefinition& definition : standardDefinitions()) {
            if (definition.name == name)
                fallback = definition.defaultCombination;
        }
        // What System Settings' "Default" button brings back.
        call(QStringLiteral("setShortcut"), { id, QVariant::fromValue(keysOf(fallback)), isDefault });
    }
    // The combination kept here wins: a change made in System Settings
    // reached this program as it was made (or while it ran last).
    const QDBusMessage answer = call(QStringLiteral("setShortcut"), { id, QVariant::fromValue(keysOf(combination)), setPresent | noAutoloading });
    if (answer.type() == QDBusMessage::ErrorMessage)
        return makeError(QStringLiteral("GlobalShortcuts"), QStringLiteral("serviceFailed"),
            QStringLiteral("KDE's shortcut service did not take the shortcut: %1").arg(answer.errorMessage()));
    // The service answers with the keys the action really has now. A combination missing from that
    // list was not granted, and an empty answer counts the same, although the call itself
    // succeeded.
    const QList<int> active = answer.arguments().isEmpty() ? QList<int>() : qdbus_cast<QList<int>>(answer.arguments().constFirst());
    if (!active.contains(combination.toCombined()))
        return makeError(QStringLiteral("GlobalShortcuts"), QStringLiteral("taken"),
            QStringLiteral("%1 is already a shortcut in KDE's settings.").arg(displayText(combination)));
    return {};
}

// The name stays in m_registered, so a later grab() skips doRegister and makes the action active
// again through setPresent.
void KGlobalAccelShortcuts::ungrab(const QString& name)
{
    // Inactive, not forgotten: System Settings still lists it with its keys.
    QDBusMessage message = QDBusMessage::createMethodCall(service, servicePath, serviceInterface, QStringLiteral("setInactive"));
    message.setArguments({ actionId(name) });
    m_bus.call(message, QDBus::Block, callTimeoutMs);
}

void KGlobalAccelShortcuts::handleReleased(const QString& componentUnique, const QString& actionUnique, qlonglong timestamp)
{
    Q_UNUSED(timestamp);
    if (componentUnique == component && isDefined(actionUnique))
        keyReleased(actionUnique);
}

void KGlobalAccelShortcuts::handleChangedElsewhere(const QStringList& id, const QList<int>& keys)
{
    // The first two parts are the component and action keys that actionId() puts there; the size
    // is checked before either is read. Signals about other components' actions end here.
    if (id.size() < 2 || id.at(0) != component || !isDefined(id.at(1)))
        return;
    // An empty list or a leading 0 means the shortcut was cleared. Of several keys only the first
    // is kept, since a shortcut here holds one combination.
    const std::optional<QKeyCombination> combination = keys.isEmpty() || keys.constFirst() == 0
        ? std::nullopt
        : std::optional<QKeyCombination>(QKeyCombination::fromCombined(keys.constFirst()));
    // A signal that merely repeats the combination already held stops here, so it sets off no
    // further round of calls to the service.
    if (combination == shortcut(id.at(1)))
        return;
    qCInfo(lcPlatform).noquote() << "KDE's settings changed the shortcut" << id.at(1) << "to" << displayText(combination);
    (void)setShortcut(id.at(1), combination);
}

} // namespace vorlen
