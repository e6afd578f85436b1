#pragma once

#include "platform/MemoryPressureSource.h"

namespace vorlen::test {

// A pressure source the test raises by hand.
class FakeMemoryPressureSource final : public MemoryPressureSource {
public:
    MemoryPressureLevel level() const override { return m_level; }

    void raise(MemoryPressureLevel level)
    {
        m_level = level;
        emit pressureRaised(level);
    }

private:
    MemoryPressureLevel m_level = MemoryPressureLevel::normal;
};

} // namespace vorlen::test
