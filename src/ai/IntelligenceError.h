#pragma once

#include "platform/Error.h"

namespace vorlen {

// Why an AI action could not run; described by its user-facing text.
namespace IntelligenceError {

inline const QString domain = QStringLiteral("IntelligenceError");

// The model cannot be used now; `text` says why.
inline Error unavailable(const QString& text)
{
    return Error { domain, QStringLiteral("unavailable"), text };
}

inline Error emptyInput()
{
    return Error { domain, QStringLiteral("emptyInput"),
        QStringLiteral("This clip does not contain enough text for the local AI model.") };
}

// Whether a model server's message says the input was too long for the model.
inline bool isContextWindowError(const QString& message)
{
    const QString lower = message.toLower();
    const auto has = [&lower](const char* part) { return lower.contains(QLatin1String(part)); };
    return has("exceeded model context window size") || (has("context window") && has("exceed"))
        || (has("context length") && has("exceed")) || (has("token") && has("limit"));
}

} // namespace IntelligenceError

} // namespace vorlen
