#pragma once

#include "platform/SqliteStatement.h"

#include <QString>
#include <array>
#include <optional>

namespace vorlen {

// The text of a digest held in memory as compactly as the file holds it
// (sqlvalue::fromDigest): 64 lower-case hexadecimal digits as their 32
// bytes, any other text (a value of an earlier build or another machine) as
// it stands. A launch holds one or two per clip: as text each would take
// about six times the room.
class DigestText final {
public:
    DigestText() = default;
    explicit DigestText(const QString& text);
    // From a digest column's stored value (its bytes or its text); nothing for NULL.
    static std::optional<DigestText> fromStored(const SqlValue& value);

    QString text() const;
    // What the column stores: the 32 bytes, or the text.
    SqlValue stored() const;
    bool isEmpty() const { return !m_compact && m_text.isEmpty(); }
    // Held as a digest's bytes (not as other text).
    bool isDigest() const { return m_compact; }
    // Compares with a text without making one.
    bool holds(const QString& text) const;

    friend bool operator==(const DigestText& a, const DigestText& b)
    {
        return a.m_compact == b.m_compact && (a.m_compact ? a.m_bytes == b.m_bytes : a.m_text == b.m_text);
    }
    // Equal digests hash alike, so a pass over many can group them by their
    // bytes without making their texts.
    friend size_t qHash(const DigestText& value, size_t seed) noexcept;

private:
    std::array<char, 32> m_bytes {};
    QString m_text;
    bool m_compact = false;
};

} // namespace vorlen
