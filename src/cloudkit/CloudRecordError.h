#pragma once

#include "platform/Error.h"

#include <QString>
#include <optional>

namespace vorlen {

// The errors of the cloud record database, as Error values of the domain
// "CloudRecordError" whose code is the case name. Each case keeps the number
// the service gives it, by which callers decide how to recover.
struct CloudRecordError {
    enum class Code {
        internalError = 1,
        networkUnavailable = 3,
        networkFailure = 4,
        notAuthenticated = 9,
        unknownItem = 11,
        serverRecordChanged = 14,
        assetFileNotFound = 16,
        operationCancelled = 20,
        changeTokenExpired = 21,
        zoneNotFound = 26,
    };

    static QString domain() { return QStringLiteral("CloudRecordError"); }
    static Error make(Code code);
    // The case of an error of this domain; none for any other error.
    static std::optional<Code> codeOf(const Error& error);
};

} // namespace vorlen
