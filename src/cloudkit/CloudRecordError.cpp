/*
 * Converts between the numbered cases and plain Error values through one table. make finds a row
 * by its number and stores the row's name as the error's code; codeOf finds the row again by that
 * name.
 */
#include "cloudkit/CloudRecordError.h"

#include <array>

namespace vorlen {

namespace {

struct Case {
    CloudRecordError::Code code;
    const char* name;
    const char* description;
};

// A new case needs a row here, or it cannot make the round trip. With one,
// make(Code::zoneNotFound) stores "zoneNotFound" and codeOf returns the case numbered 26.
constexpr std::array cases {
    Case { CloudRecordError::Code::internalError, "internalError", "The cloud service failed." },
    Case { CloudRecordError::Code::networkUnavailable, "networkUnavailable", "The cloud service cannot be reached: this computer is offline." },
    Case { CloudRecordError::Code::networkFailure, "networkFailure", "The connection to the cloud service failed." },
    Case { CloudRecordError::Code::notAuthenticated, "notAuthenticated", "No cloud account is signed in on this computer." },
    Case { CloudRecordError::Code::unknownItem, "unknownItem", "The record does not exist in the cloud." },
    Case { CloudRecordError::Code::serverRecordChanged, "serverRecordChanged", "The record was changed in the cloud since it was last read." },
    Case { CloudRecordError::Code::assetFileNotFound, "assetFileNotFound", "A file to upload with a record is missing." },
    Case { CloudRecordError::Code::operationCancelled, "operationCancelled", "The cloud operation was cancelled." },
    Case { CloudRecordError::Code::changeTokenExpired, "changeTokenExpired", "The cloud changes have to be read again from the start." },
    Case { CloudRecordError::Code::zoneNotFound, "zoneNotFound", "The record zone does not exist in the cloud." },
};

} // namespace

Error CloudRecordError::make(Code code)
{
    for (const Case& known : cases) {
        if (known.code == code)
            return Error { domain(), QLatin1String(known.name), QString::fromUtf8(known.description) };
    }
    // A number without a row becomes its own decimal text, so Code(5) gives the code "5", for
    // which codeOf finds no case.
    return Error { domain(), QString::number(int(code)), QStringLiteral("The cloud service failed.") };
}

std::optional<CloudRecordError::Code> CloudRecordError::codeOf(const Error& error)
{
    // The domain is compared first because another domain may use the same code text.
    if (error.domain != domain())
        return std::nullopt;
    for (const Case& known : cases) {
        if (error.code == QLatin1String(known.name))
            return known.code;
    }
    return std::nullopt;
}

} // namespace vorlen
