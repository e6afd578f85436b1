#pragma once

#include "platform/Clock.h"

namespace vorlen {

// The short spell after each keyboard move on the rail in which the rail is
// never positioned by itself, so that a held arrow is not fought by the
// auto-positioning. Each move opens it anew; it closes on its own after
// `duration`, or at once when a showing ends or begins.
class RailKeyboardWindow final {
public:
    static constexpr double duration = 0.7;

    explicit RailKeyboardWindow(Clock& clock)
        : m_clock(clock)
    {
    }

    void begin();
    void end();
    bool isOpen() const { return m_isOpen; }

private:
    Clock& m_clock;
    TaskHandle m_task;
    bool m_isOpen = false;
};

} // namespace vorlen
