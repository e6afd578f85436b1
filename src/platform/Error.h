#pragma once

#include <QString>
#include <expected>
#include <utility>

namespace vorlen {

// An error as it crosses a layer: which error type it is (`domain`), which
// case (`code`, the case name) and the user-facing description.
struct Error {
    QString domain;
    QString code;
    QString message;

    QString description() const { return message; }
    bool is(const QString& errorDomain, const QString& errorCode) const
    {
        return domain == errorDomain && code == errorCode;
    }
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> makeError(QString domain, QString code, QString message)
{
    return std::unexpected<Error>(Error { std::move(domain), std::move(code), std::move(message) });
}

} // namespace vorlen

// Unwraps an Expected or returns its error from the enclosing function.
#define VORLEN_TRY(expression)                                        \
    ({                                                                \
        auto&& _vorlen_result = (expression);                         \
        if (!_vorlen_result)                                          \
            return std::unexpected(std::move(_vorlen_result).error()); \
        std::move(_vorlen_result).value();                            \
    })
