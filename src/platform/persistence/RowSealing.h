#pragma once

#include "platform/persistence/SqliteStatement.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

namespace vorlen {

// Keeps chosen fields of database rows unreadable at rest: a row's sealed
// fields go into one authenticated box, and a field that rows are looked up
// by keeps beside it a keyed digest, which finds equal values on this
// machine and tells nothing of them without the key. The keys are this
// machine's own (see ModelContainer::Configuration::sealing).
class RowSealing {
public:
    virtual ~RowSealing() = default;

    // A box of `plaintext`, bound to `context` (the table and column it
    // belongs to), so that a box moved into another place does not open there.
    virtual QByteArray seal(QByteArrayView plaintext, QByteArrayView context) const = 0;
    // Nothing when the box is damaged, was sealed under another key or belongs elsewhere.
    virtual std::optional<QByteArray> open(QByteArrayView box, QByteArrayView context) const = 0;
    // A keyed digest of `value`: equal values give equal digests under one key.
    virtual QByteArray keyedDigest(QByteArrayView value) const = 0;
};

// The stored form of a sealed value: a short mark, then the box. Values
// written before sealing lack the mark and read as they stand. A box bound
// to its row (`row`: the stored value that names the row, see
// RecordType::boxBinding) opens only in that row, so that boxes swapped
// between rows of one table do not open; its mark says so. Boxes an earlier
// build bound to their table alone still open, and are sealed again.
namespace sealedvalue {
bool isSealed(QByteArrayView stored);
// Sealed, but bound to its table alone.
bool isBoundToTableOnly(QByteArrayView stored);
// Bound to `row` when it is given.
QByteArray sealed(const RowSealing& sealing, QByteArrayView plaintext, QByteArrayView context,
    std::optional<QByteArrayView> row = std::nullopt);
// Nothing when the value is not sealed, or does not open (a box bound to
// another row, or to a row when none is given, does not).
std::optional<QByteArray> opened(const RowSealing& sealing, QByteArrayView stored, QByteArrayView context,
    std::optional<QByteArrayView> row = std::nullopt);
// The bytes a stored value names its row by in a box's binding.
QByteArray rowBinding(const SqlValue& stored);

// What a keyed column holds for a value in its stored form: the first
// `keyedDigestLength` bytes of the keyed digest of its bytes (of its UTF-8,
// for text); NULL stays NULL.
SqlValue keyedDigest(const RowSealing& sealing, const SqlValue& stored);
// The column and its index only find rows, whose values (opened from their
// boxes) are then compared whole: a few rows more found in a great while
// cost nothing, and the rest of each digest cost a tenth of the file.
inline constexpr qsizetype keyedDigestLength = 8;

// Several values in one plaintext, and back; nothing for bytes that were not made so.
QByteArray encodeValues(const QList<SqlValue>& values);
// `expectedCount` sizes the list up front when the caller knows it.
std::optional<QList<SqlValue>> decodeValues(QByteArrayView bytes, qsizetype expectedCount = 0);
} // namespace sealedvalue

} // namespace vorlen
