/*
 * Keeps a fixed list of desktop entries sorted by id and answers listing and lookup from it,
 * announcing each replacement of the list.
 */
#pragma once

#include "platform/DesktopEntryCatalog.h"

#include <algorithm>

namespace vorlen::test {

// Installed applications as a test lists them.
class FakeDesktopEntryCatalog final : public DesktopEntryCatalog {
public:
    explicit FakeDesktopEntryCatalog(QList<DesktopEntry> entries = {}) { setEntries(std::move(entries)); }

    void setEntries(QList<DesktopEntry> entries)
    {
        // Sorting makes the order independent of how the test wrote its list: ids "b", "a" come
        // out as "a", "b".
        std::sort(entries.begin(), entries.end(), [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
        m_entries = std::move(entries);
        emit entriesChanged();
    }
    QList<DesktopEntry> entries() override { return m_entries; }
    std::optional<DesktopEntry> entry(const QString& id) override
    {
        for (const DesktopEntry& entry : m_entries)
            if (entry.id == id)
                return entry;
        return std::nullopt;
    }

private:
    QList<DesktopEntry> m_entries;
};

} // namespace vorlen::test
