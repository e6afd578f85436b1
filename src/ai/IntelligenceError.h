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

} // namespace IntelligenceError

} // namespace vorlen
