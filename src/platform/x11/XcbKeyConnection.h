#pragma once

#include "platform/x11/XcbKeyboardMap.h"

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace vorlen {

// A connection of its own to the X server for key grabs, read through a
// socket notifier so it works under any Qt platform plugin: the keys its
// grabs catch (the core ones, and XInput 2's device events), and a new
// keyboard mapping (after which the owner grabs again, since key codes and
// modifier bits may have moved).
class XcbKeyConnection final {
public:
    struct Handlers {
        std::function<void(bool press, xcb_keycode_t keycode, std::uint16_t state)> key;
        std::function<void()> mappingChanged;
        // An event of an extension (XInput 2's come this way).
        std::function<void(const xcb_ge_generic_event_t& event)> generic;
    };

    // `display` of nullptr means $DISPLAY; `purpose` names what stops
    // working, in the log, when there is no display or it goes away.
    XcbKeyConnection(const char* display, const char* purpose, QObject* context, Handlers handlers);
    ~XcbKeyConnection();
    XcbKeyConnection(const XcbKeyConnection&) = delete;
    XcbKeyConnection& operator=(const XcbKeyConnection&) = delete;

    bool isConnected() const { return m_connection != nullptr; }
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    XcbKeyboardMap& keyboard() const { return *m_keyboard; }

    void flush();
    // Reads what has come; also due after a grab, whose awaited replies may
    // have queued events the notifier will not announce.
    void processEvents();
    void processEventsSoon();

private:
    const char* m_purpose;
    QObject* m_context;
    Handlers m_handlers;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    std::unique_ptr<XcbKeyboardMap> m_keyboard;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vorlen
