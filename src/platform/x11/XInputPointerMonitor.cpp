/*
 * Reports button presses made anywhere on the display. The constructor opens a connection of its
 * own and checks for XInput 2; start() and stop() switch the selection of raw presses on the root
 * window. A socket notifier then runs processEvents(), which empties the queue, asks where the
 * pointer is and emits one signal for the presses found.
 */
#include "platform/x11/XInputPointerMonitor.h"

#include "platform/Log.h"
#include "platform/x11/XcbDisplay.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>

namespace vorlen {

// m_opcode is set only after every check has passed, and isAvailable() reads it, so after a
// failure start() does nothing.
XInputPointerMonitor::XInputPointerMonitor(const char* display, QObject* parent)
    : GlobalPointerMonitor(parent)
{
    const auto opened = openXcbDisplay(display);
    if (!opened) {
        qCWarning(lcPlatform) << "Clicks in other programs are not watched: no X11 display";
        return;
    }
    m_connection = opened->connection;
    m_root = opened->root;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_input_id);
    if (!extension || !extension->present) {
        qCWarning(lcPlatform) << "Clicks in other programs are not watched: the X server has no XInput";
        return;
    }
    // Raw events reach a client only once it has announced XInput 2.
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
        xcb_input_xi_query_version_reply(m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr), &std::free);
    if (!version || version->major_version < 2) {
        qCWarning(lcPlatform) << "Clicks in other programs are not watched: the X server has no XInput 2";
        return;
    }
    m_opcode = extension->major_opcode;
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { processEvents(); });
}

XInputPointerMonitor::~XInputPointerMonitor()
{
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XInputPointerMonitor::start()
{
    if (m_active || !isAvailable())
        return;
    m_active = true;
    select(true);
}

void XInputPointerMonitor::stop()
{
    if (!m_active)
        return;
    m_active = false;
    select(false);
}

void XInputPointerMonitor::select(bool on)
{
    // The request reads the mask words directly behind the header, so the two must stay together
    // in this order. mask_len counts 4-byte words. A mask of 0 ends the selection.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } mask {};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = on ? XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS : 0;
    xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
    xcb_flush(m_connection);
}

// Several presses in one batch become a single signal with the time of the last. The position is
// the pointer's at the moment of asking, which may be later than the press.
void XInputPointerMonitor::processEvents()
{
    bool pressed = false;
    std::uint32_t time = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            // Extensions share the generic event type; the opcode tells XInput's from others.
            if (generic->extension == m_opcode && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                const auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
                // Wheel steps arrive as buttons 4 to 7; they are no clicks.
                if (raw->detail < 4 || raw->detail > 7) {
                    pressed = true;
                    time = raw->time;
                }
            }
        }
        free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        // A closed socket stays readable and would call this again without end.
        m_notifier->setEnabled(false);
        return;
    }
    // Presses still queued when stop() was called are read above and dropped here.
    if (!pressed || !m_active)
        return;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr), &std::free);
    if (!pointer)
        return;
    // The server counts device pixels: at a ratio of 2, a root_x of 1501 gives 750.5, rounded to
    // 751.
    const double ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    emit buttonPressed(QPoint(qRound(pointer->root_x / ratio), qRound(pointer->root_y / ratio)), time);
}

} // namespace vorlen
