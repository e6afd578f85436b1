/*
 * Opens an X connection and turns the events arriving on it into calls to the owner's handlers.
 * The socket notifier, or a call queued by processEventsSoon(), runs processEvents(), which drains
 * the queue and dispatches by event type. If no display opens, the keyboard map stays null, so
 * isConnected() must be checked before keyboard() is used.
 */
#include "platform/x11/XcbKeyConnection.h"

#include "platform/Log.h"
#include "platform/x11/XcbDisplay.h"

namespace vorlen {

XcbKeyConnection::XcbKeyConnection(const char* display, const char* purpose, QObject* context, Handlers handlers)
    : m_purpose(purpose)
    , m_context(context)
    , m_handlers(std::move(handlers))
{
    const auto opened = openXcbDisplay(display);
    if (!opened) {
        qCWarning(lcPlatform) << m_purpose << "are off: no X11 display";
        return;
    }
    m_connection = opened->connection;
    m_root = opened->root;
    m_keyboard = std::make_unique<XcbKeyboardMap>(m_connection);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_context, [this] { processEvents(); });
}

XcbKeyConnection::~XcbKeyConnection()
{
    // The notifier goes before the descriptor it watches is closed, and the keyboard map before
    // the connection it was built on.
    m_notifier.reset();
    m_keyboard.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XcbKeyConnection::flush()
{
    if (m_connection)
        xcb_flush(m_connection);
}

void XcbKeyConnection::processEventsSoon()
{
    // Queued, so handlers run from the event loop and not inside the caller, which may still be
    // changing its own grabs.
    QMetaObject::invokeMethod(m_context, [this] { processEvents(); }, Qt::QueuedConnection);
}

void XcbKeyConnection::processEvents()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The top bit only marks events sent by another client with SendEvent.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            if (m_handlers.key)
                m_handlers.key(type == XCB_KEY_PRESS, key->detail, key->state);
        } else if (type == XCB_GE_GENERIC) {
            if (m_handlers.generic)
                m_handlers.generic(*reinterpret_cast<xcb_ge_generic_event_t*>(event));
        } else if (type == XCB_MAPPING_NOTIFY) {
            // Refreshed before the handler runs, so that the owner looks up key codes in the new
            // mapping.
            m_keyboard->refresh(reinterpret_cast<xcb_mapping_notify_event_t*>(event));
            if (m_handlers.mappingChanged)
                m_handlers.mappingChanged();
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        qCWarning(lcPlatform) << m_purpose << "lost their X11 connection";
        // A dead socket would otherwise keep reporting itself readable and wake the event loop
        // over and over.
        m_notifier->setEnabled(false);
    }
}

} // namespace vorlen
