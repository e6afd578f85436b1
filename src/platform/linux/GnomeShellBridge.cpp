/*
 * Runs both directions of the D-Bus link with the shell extension. Incoming slots first pass
 * acceptCall(), then update the shared state (m_answering, m_focused, m_closed) and emit signals
 * for the rest of the program. Outgoing requests go through callExtension(), which does not wait;
 * a failure showing that nobody is there clears m_answering. askIfAnswering() is the blocking
 * probe that sets the same flag. gnomeAccelerator() stands apart and keeps no state between calls
 * beyond its fixed name table.
 */
#include "platform/linux/GnomeShellBridge.h"

#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QKeySequence>

namespace vorlen {

namespace {

QString keysOf(PasteKeystroke keystroke)
{
    switch (keystroke) {
    case PasteKeystroke::controlV:
        return QStringLiteral("ctrl+v");
    case PasteKeystroke::controlShiftV:
        return QStringLiteral("ctrl+shift+v");
    case PasteKeystroke::shiftInsert:
        return QStringLiteral("shift+insert");
    }
    // Reached only by a value outside the cases above; plain Ctrl+V is the fallback, so the
    // function never ends without a result.
    return QStringLiteral("ctrl+v");
}

} // namespace

// The order of the fields is the wire format: operator>> below must read them in the same order,
// or id and label would change places unnoticed, both being strings.
QDBusArgument& operator<<(QDBusArgument& argument, const IndicatorItem& item)
{
    argument.beginStructure();
    argument << item.id << item.label;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IndicatorItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.label;
    argument.endStructure();
    return argument;
}

GnomeShellBridge::GnomeShellBridge(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    // QtDBus can marshal only registered types, and the list needs its own registration besides
    // the item's; setIndicator() relies on both.
    qDBusRegisterMetaType<IndicatorItem>();
    qDBusRegisterMetaType<QList<IndicatorItem>>();
    if (!m_connection.isConnected())
        return;
    // A shell that ends (or is replaced) takes the extension with it.
    auto* shellWatcher = new QDBusServiceWatcher(QLatin1String(kShellName), m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    // Fires when the name loses its owner and also when a new one takes it, so nothing learned
    // from the former shell is kept as current.
    connect(shellWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        m_answering = false;
        m_focused.reset();
    });
    // The object goes up before the name, so a caller that sees the name appear already finds the
    // object behind it. Only slots marked Q_SCRIPTABLE are exported.
    m_serving = m_connection.registerObject(QLatin1String(kObjectPath), this, QDBusConnection::ExportScriptableSlots)
        && m_connection.registerService(QLatin1String(kBusName));
    if (!m_serving)
        qCWarning(lcPlatform) << "GNOME Shell: cannot take the bus name" << kBusName << "- is another Vorlen running?";
}

GnomeShellBridge::~GnomeShellBridge()
{
    // Undoes the constructor in reverse: the name goes first, so no one is led by it to an object
    // already withdrawn.
    if (m_serving) {
        m_connection.unregisterService(QLatin1String(kBusName));
        m_connection.unregisterObject(QLatin1String(kObjectPath));
    }
}

// Each exported slot calls this before it touches any state and returns at once on false. A direct
// C++ call is refused too, without an error reply, since there is no message to answer.
bool GnomeShellBridge::acceptCall(std::initializer_list<const QString*> texts)
{
    if (!calledFromDBus())
        return false;
    // This is the caller's unique connection name, and serviceOwner() also returns a unique name,
    // so the two compare directly. Ownership is asked anew on each call because the shell may have
    // been replaced since the last one.
    const QString sender = message().service();
    const QDBusReply<QString> owner = connection().interface()->serviceOwner(QLatin1String(kShellName));
    if (sender.isEmpty() || !owner.isValid() || owner.value() != sender) {
        // The caller is named, never what it sent.
        qCWarning(lcPlatform) << "GNOME Shell: refused a call from" << sender << "which does not own" << kShellName;
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only GNOME Shell may call Vorlen here"));
        return false;
    }
    for (const QString* text : texts) {
        // Counts UTF-16 units, not bytes: 255 pass, 256 are refused.
        if (text->size() > kMaxName) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("A name is too long"));
            return false;
        }
    }
    return true;
}

// Emits only on the change from false to true, so repeated reports do not make listeners send
// their state again. The flag is set before the signal because listeners may check isAnswering()
// while handling it.
void GnomeShellBridge::setAnswering(bool answering)
{
    const bool appeared = answering && !m_answering;
    m_answering = answering;
    if (appeared)
        emit extensionAppeared();
}

void GnomeShellBridge::Hello()
{
    if (!acceptCall({}))
        return;
    // A shell that restarts (or an extension enabled anew) starts afresh.
    m_answering = false;
    // Window numbers from an earlier shell must not make isOpen() false for a new window that
    // happens to carry the same number.
    m_closed.clear();
    setAnswering(true);
}

void GnomeShellBridge::Goodbye()
{
    if (!acceptCall({}))
        return;
    // Set directly, as there is no signal for going away. The closed windows stay recorded until
    // the next Hello().
    m_answering = false;
    m_focused.reset();
}

void GnomeShellBridge::WindowFocused(uint window, qlonglong pid, const QString& windowClass, const QString& desktopId)
{
    if (!acceptCall({ &windowClass, &desktopId }))
        return;
    // A focus report proves the extension is alive even if its Hello() was missed.
    // extensionAppeared may therefore be emitted here, before m_focused holds the new window.
    setAnswering(true);
    // Zero means that no window has the focus: the old one is forgotten and windowFocused is not
    // emitted.
    if (window == 0) {
        m_focused.reset();
        return;
    }
    m_focused = FocusedWindow { window, pid, windowClass, desktopId };
    emit windowFocused(*m_focused);
}

void GnomeShellBridge::WindowClosed(uint window)
{
    if (!acceptCall({}))
        return;
    // At 4096 entries the whole set is dropped before the new number goes in, so isOpen() then
    // answers true again for windows closed earlier.
    if (m_closed.size() >= kClosedLimit)
        m_closed.clear();
    m_closed.insert(window);
    // Closing a window in the background leaves the focused one as it was.
    if (m_focused && m_focused->window == window)
        m_focused.reset();
}

void GnomeShellBridge::ShortcutPressed(const QString& name)
{
    if (!acceptCall({ &name }))
        return;
    emit shortcutPressed(name);
}

void GnomeShellBridge::MenuItemActivated(const QString& id)
{
    if (!acceptCall({ &id }))
        return;
    // The id is passed on as received; GnomeShellExtension checks that it names a line of its
    // current menu.
    emit menuItemActivated(id);
}

// Blocks the calling thread until a reply, an error or the timeout; the last two both count as not
// answering. A first success emits extensionAppeared before this returns.
bool GnomeShellBridge::askIfAnswering(int timeoutMs)
{
    if (!m_connection.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kShellName), QLatin1String(kExtensionPath),
        QLatin1String(kExtensionInterface), QStringLiteral("Hello"));
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, timeoutMs);
    setAnswering(reply.type() == QDBusMessage::ReplyMessage);
    return m_answering;
}

void GnomeShellBridge::callExtension(const QString& method, const QList<QVariant>& arguments)
{
    if (!m_connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kShellName), QLatin1String(kExtensionPath),
        QLatin1String(kExtensionInterface), method);
    call.setArguments(arguments);
    // The watcher is a child of the bridge, so one still waiting when the bridge is destroyed goes
    // with it; otherwise the handler deletes it.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError()) {
            const QDBusError error = finished->error();
            qCInfo(lcPlatform).noquote() << "GNOME Shell: the extension did not do" << method << "-" << error.name();
            // These three mean that the shell, the extension's object or the method is absent.
            // Other errors, such as a timeout, leave the flag alone, since the extension may still
            // be there. The next Hello() or focus report raises it again.
            if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::UnknownObject
                || error.type() == QDBusError::UnknownMethod)
                m_answering = false;
        }
    });
}

void GnomeShellBridge::activate(quint32 window)
{
    // The explicit uint fixes the D-Bus argument type as unsigned 32-bit.
    callExtension(QStringLiteral("Activate"), { QVariant::fromValue(uint(window)) });
}

void GnomeShellBridge::paste(quint32 window, PasteKeystroke keystroke)
{
    callExtension(QStringLiteral("Paste"), { QVariant::fromValue(uint(window)), keysOf(keystroke) });
}

void GnomeShellBridge::setShortcut(const QString& name, const QString& accelerator)
{
    callExtension(QStringLiteral("SetShortcut"), { name, accelerator });
}

void GnomeShellBridge::setIndicator(const QString& state, const QList<QPair<QString, QString>>& items)
{
    QList<IndicatorItem> menu;
    for (const auto& [id, label] : items)
        menu.append({ id, label });
    // The menu travels as one typed argument, an array of (ss), through the operators at the top.
    callExtension(QStringLiteral("SetIndicator"), { state, QVariant::fromValue(menu) });
}

// Control+Alt+V gives "<Control><Alt>v". A key outside the ranges and the table, such as the
// keypad's Enter, gives an empty string, which setShortcut() would take as unbinding.
QString gnomeAccelerator(QKeyCombination combination)
{
    const Qt::Key key = combination.key();
    QString name;
    // For these keys Qt's code equals the character's Unicode value, so Key_V becomes "V" and then
    // "v".
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        name = QString(QChar(key)).toLower();
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        name = QStringLiteral("F%1").arg(int(key - Qt::Key_F1) + 1);
    else {
        static const QHash<int, QString> names {
            { Qt::Key_Space, QStringLiteral("space") }, { Qt::Key_Insert, QStringLiteral("Insert") },
            { Qt::Key_Delete, QStringLiteral("Delete") }, { Qt::Key_Home, QStringLiteral("Home") },
            { Qt::Key_End, QStringLiteral("End") }, { Qt::Key_PageUp, QStringLiteral("Page_Up") },
            { Qt::Key_PageDown, QStringLiteral("Page_Down") }, { Qt::Key_Left, QStringLiteral("Left") },
            { Qt::Key_Right, QStringLiteral("Right") }, { Qt::Key_Up, QStringLiteral("Up") },
            { Qt::Key_Down, QStringLiteral("Down") }, { Qt::Key_Return, QStringLiteral("Return") },
            { Qt::Key_Tab, QStringLiteral("Tab") }, { Qt::Key_Escape, QStringLiteral("Escape") },
            { Qt::Key_Backspace, QStringLiteral("BackSpace") }, { Qt::Key_Comma, QStringLiteral("comma") },
            { Qt::Key_Period, QStringLiteral("period") }, { Qt::Key_Slash, QStringLiteral("slash") },
            { Qt::Key_Semicolon, QStringLiteral("semicolon") }, { Qt::Key_Minus, QStringLiteral("minus") },
            { Qt::Key_Equal, QStringLiteral("equal") }, { Qt::Key_BracketLeft, QStringLiteral("bracketleft") },
            { Qt::Key_BracketRight, QStringLiteral("bracketright") }, { Qt::Key_Backslash, QStringLiteral("backslash") },
            { Qt::Key_Apostrophe, QStringLiteral("apostrophe") }, { Qt::Key_QuoteLeft, QStringLiteral("grave") },
        };
        name = names.value(int(key));
    }
    // Leaves before the modifiers are added, so a result never consists of modifiers alone.
    if (name.isEmpty())
        return {};
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QString accelerator;
    if (modifiers & Qt::ShiftModifier)
        accelerator += QStringLiteral("<Shift>");
    if (modifiers & Qt::ControlModifier)
        accelerator += QStringLiteral("<Control>");
    if (modifiers & Qt::AltModifier)
        accelerator += QStringLiteral("<Alt>");
    if (modifiers & Qt::MetaModifier)
        accelerator += QStringLiteral("<Super>");
    return accelerator + name;
}

} // namespace vorlen
