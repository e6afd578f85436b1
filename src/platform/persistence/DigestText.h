#pragma once

#include "platform/persistence/SqliteStatement.h"

#include <QString>
#include <array>
#include <new>
#include <optional>

namespace vorlen {

// The text of a digest held in memory as compactly as the file holds it
// (sqlvalue::fromDigest): 64 lower-case hexadecimal digits as their 32
// bytes, any other text (a value of an earlier build or another machine) as
// it stands. A launch holds one or two per clip: as text each would take
// about six times the room.
class DigestText final {
public:
    DigestText() { new (&m_text) QString(); }
    explicit DigestText(const QString& text);
    DigestText(const DigestText& other) { copyFrom(other); }
    DigestText(DigestText&& other) noexcept { moveFrom(std::move(other)); }
    DigestText& operator=(const DigestText& other)
    {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }
    DigestText& operator=(DigestText&& other) noexcept
    {
        if (this != &other) {
            release();
            moveFrom(std::move(other));
        }
        return *this;
    }
    ~DigestText() { release(); }
    // From a digest column's stored value (its bytes or its text); nothing for NULL.
    static std::optional<DigestText> fromStored(const SqlValue& value);
    // From stored bytes that are a digest's 32; nothing for any other bytes.
    static std::optional<DigestText> fromStoredBytes(QByteArrayView bytes);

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
    void becomeCompact(const char* bytes);
    void copyFrom(const DigestText& other)
    {
        m_compact = other.m_compact;
        if (m_compact)
            new (&m_bytes) std::array<char, 32>(other.m_bytes);
        else
            new (&m_text) QString(other.m_text);
    }
    void moveFrom(DigestText&& other) noexcept
    {
        m_compact = other.m_compact;
        if (m_compact)
            new (&m_bytes) std::array<char, 32>(other.m_bytes);
        else
            new (&m_text) QString(std::move(other.m_text));
    }
    void release()
    {
        if (!m_compact)
            m_text.~QString();
    }

    // One or the other: a clip holds one or two of these, and the rare text
    // (of an earlier build or another machine) takes the digest's room.
    union {
        std::array<char, 32> m_bytes;
        QString m_text;
    };
    bool m_compact = false;
};

} // namespace vorlen
