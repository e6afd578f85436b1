#pragma once

#include "platform/GlobalPointerMonitor.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <memory>

namespace vorlen {

// Raw button presses of XInput 2 selected on the root window: the server
// copies them to us whoever receives the click, and nothing is grabbed. Raw
// events carry no position, so the pointer is asked where it is.
class XInputPointerMonitor final : public GlobalPointerMonitor {
    Q_OBJECT
public:
    explicit XInputPointerMonitor(const char* display = nullptr, QObject* parent = nullptr);
    ~XInputPointerMonitor() override;

    // False without a display or without XInput 2.
    bool isAvailable() const { return m_opcode != 0; }

    void start() override;
    void stop() override;
    bool isActive() const override { return m_active; }

private:
    void select(bool on);
    void processEvents();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::uint8_t m_opcode = 0;
    bool m_active = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vorlen
