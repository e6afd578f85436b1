#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace vorlen {

// UUIDs travel as upper-case text without braces, the form other machines write.
inline QString uuidString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

inline QString newUuidString()
{
    return uuidString(QUuid::createUuid());
}

// Accepts only the canonical 36-character form (either case).
inline std::optional<QUuid> parseUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

} // namespace vorlen
