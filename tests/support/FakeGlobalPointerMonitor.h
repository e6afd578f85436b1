#pragma once

#include "platform/GlobalPointerMonitor.h"

namespace vorlen::test {

// Clicks the test makes up: press() announces one while the monitor runs.
class FakeGlobalPointerMonitor final : public GlobalPointerMonitor {
public:
    void start() override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    void press(QPoint position, std::uint32_t eventTime = 1)
    {
        if (m_active)
            emit buttonPressed(position, eventTime);
    }

private:
    bool m_active = false;
};

} // namespace vorlen::test
