#pragma once

#include "platform/FrontmostApplication.h"

namespace vorlen::test {

// The frontmost application as the test sets it; counts how often it was asked.
class FakeFrontmostApplication final : public FrontmostApplication {
public:
    FakeFrontmostApplication() = default;
    explicit FakeFrontmostApplication(FrontmostApplicationInfo info)
        : m_info(std::move(info))
    {
    }

    FrontmostApplicationInfo frontmostApplication() override
    {
        ++m_queries;
        return m_info;
    }

    void setInfo(FrontmostApplicationInfo info) { m_info = std::move(info); }
    int queryCount() const { return m_queries; }

private:
    FrontmostApplicationInfo m_info;
    int m_queries = 0;
};

} // namespace vorlen::test
