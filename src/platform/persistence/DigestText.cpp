/*
 * Holds a digest either as 32 raw bytes or as a string, and converts it back to text or to a
 * column value. A value made from text takes whichever form sqlvalue::fromDigest gives it, while
 * stored bytes of the right size are copied in directly. Comparing and hashing look at the held
 * form alone, so one text must always end up in the same form.
 */
#include "platform/persistence/DigestText.h"

#include "platform/persistence/PersistentModel.h"

#include <QHashFunctions>

#include <cstring>

namespace vorlen {

DigestText::DigestText(const QString& text)
{
    const SqlValue stored = sqlvalue::fromDigest(text);
    if (const QByteArray* bytes = std::get_if<QByteArray>(&stored); bytes && bytes->size() == qsizetype(sizeof m_bytes)) {
        m_compact = true;
        // No union member is alive yet, so the chosen one is constructed in place before it is
        // written to.
        new (&m_bytes) std::array<char, 32>();
        std::memcpy(m_bytes.data(), bytes->constData(), m_bytes.size());
    } else {
        new (&m_text) QString(text);
    }
}

void DigestText::becomeCompact(const char* bytes)
{
    // Destroys the string the default constructor made. This has to come before m_compact changes,
    // since release reads that flag to decide whether a QString is alive.
    release();
    m_compact = true;
    new (&m_bytes) std::array<char, 32>();
    std::memcpy(m_bytes.data(), bytes, m_bytes.size());
}

std::optional<DigestText> DigestText::fromStored(const SqlValue& value)
{
    DigestText digest;
    if (const QByteArray* bytes = std::get_if<QByteArray>(&value); bytes && bytes->size() == qsizetype(sizeof digest.m_bytes)) {
        digest.becomeCompact(bytes->constData());
        return digest;
    }
    if (const std::optional<QString> text = sqlvalue::toOptionalDigest(value))
        return DigestText(*text);
    return std::nullopt;
}

std::optional<DigestText> DigestText::fromStoredBytes(QByteArrayView bytes)
{
    if (bytes.size() != qsizetype(sizeof(std::array<char, 32>)))
        return std::nullopt;
    DigestText digest;
    digest.becomeCompact(bytes.data());
    return digest;
}

QString DigestText::text() const
{
    if (!m_compact)
        return m_text;
    return sqlvalue::toOptionalDigest(stored()).value_or(QString());
}

SqlValue DigestText::stored() const
{
    if (m_compact)
        return QByteArray(m_bytes.data(), qsizetype(m_bytes.size()));
    return m_text;
}

size_t qHash(const DigestText& value, size_t seed) noexcept
{
    if (value.m_compact)
        return qHashBits(value.m_bytes.data(), value.m_bytes.size(), seed);
    return qHash(value.m_text, seed);
}

bool DigestText::holds(const QString& text) const
{
    return *this == DigestText(text);
}

} // namespace vorlen
