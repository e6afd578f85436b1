#pragma once

#include <QString>

#include <ostream>
#include <string>

// Table cases that carry a `name`: a failing case prints as its name, and
// parameterised suites name their cases with `caseName`.
template <class Case>
    requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Texts print as quoted UTF-8 rather than as QString's bytes.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vorlen::test {

inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

} // namespace vorlen::test
