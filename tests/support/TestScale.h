#pragma once

#include <QtGlobal>

namespace vorlen::test {

// Randomised and long scenario tests take a short course by default, so that
// the whole suite fits a small machine under the sanitizers; a nightly or a
// hand run sets VORLEN_FULL_TESTS=1 for the full course. Both courses assert
// the same things.
inline bool fullTestRun()
{
    return qEnvironmentVariableIntValue("VORLEN_FULL_TESTS") != 0;
}

inline int testScale(int quick, int full)
{
    return fullTestRun() ? full : quick;
}

}
