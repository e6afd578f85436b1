#include "platform/EndingThreads.h"
#include "support/LeakSuppressions.h"

#include <QApplication>
#include <gtest/gtest.h>

// A test run by hand or by CTest alone looks for leaks as scripts/test has it;
// LSAN_OPTIONS adds to this.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" VORLEN_LEAK_SUPPRESSIONS_FILE ":print_suppressions=0";
}

// Every test binary gets a QApplication (widgets, clipboard, timers). Tests
// that are not labelled x11 draw offscreen so they need no display.
int main(int argc, char** argv)
{
    vorlen::waitAtExitForEndingThreads();
#ifndef VORLEN_TEST_X11
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#else
    qputenv("QT_QPA_PLATFORM", "xcb");
#endif
    // The programs a test starts (the program itself, its helpers) are
    // sanitized too and look for leaks as they end, with the same exceptions.
    if (!qgetenv("LSAN_OPTIONS").contains("suppressions="))
        qputenv("LSAN_OPTIONS", qgetenv("LSAN_OPTIONS") + ":" + __lsan_default_options());
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as CTest does before every run) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
