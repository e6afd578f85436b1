#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace vorlen {

// What `latestRowPerKey` keeps and what it drops.
template <class Row>
struct RowsByKey {
    QHash<QString, std::shared_ptr<Row>> kept;
    // The rows that gave way, for the caller to remove.
    QList<std::shared_ptr<Row>> superseded;
};

// The schema makes no key unique, so tombstones and folder records can be
// doubled (by sync, by older data); of each key one row stays. The rows are
// walked in their order and a row takes the kept one's place only when
// `isNewer(row, kept)`, so of equal rows the first stays.
template <class Row, class KeyOf, class IsNewer>
RowsByKey<Row> latestRowPerKey(const QList<std::shared_ptr<Row>>& rows, KeyOf keyOf, IsNewer isNewer)
{
    RowsByKey<Row> result;
    for (const std::shared_ptr<Row>& row : rows) {
        auto found = result.kept.find(keyOf(*row));
        if (found == result.kept.end()) {
            result.kept.insert(keyOf(*row), row);
        } else if (isNewer(*row, **found)) {
            result.superseded.append(*found);
            *found = row;
        } else {
            result.superseded.append(row);
        }
    }
    return result;
}

// The rule for tombstones: the later deletion date wins.
inline constexpr auto deletedLater = [](const auto& row, const auto& kept) { return row.deletedAt() > kept.deletedAt(); };

} // namespace vorlen
