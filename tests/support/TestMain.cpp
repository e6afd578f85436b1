#include <QApplication>
#include <gtest/gtest.h>

// Every test binary gets a QApplication (widgets, clipboard, timers). Tests
// that are not labelled x11 draw offscreen so they need no display.
int main(int argc, char** argv)
{
#ifndef VORLEN_TEST_X11
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#else
    qputenv("QT_QPA_PLATFORM", "xcb");
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as CTest does before every run) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
