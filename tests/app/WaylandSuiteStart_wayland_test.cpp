// A Wayland suite that cannot make its world fails, with the reason: a machine
// without the compositor, or a program that dies at its start, must never
// read as a green run of suites that ran nothing.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// Each case starts another test binary as a child process, limited by the filter to one test and
// with one environment variable replaced, then judges how it ended and what it printed.
struct SuiteThatCannotStart {
    const char* name;
    const char* suiteProgram;
    const char* filter;
    const char* variable;
    const char* value;
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the struct's namespace;
// without it a failing case prints as raw bytes.
void PrintTo(const SuiteThatCannotStart& c, std::ostream* out) { *out << c.name; }

class WaylandSuiteStart : public ::testing::TestWithParam<SuiteThatCannotStart> { };

TEST_P(WaylandSuiteStart, FailsAndSaysWhy)
{
    const SuiteThatCannotStart& c = GetParam();
    QProcess suite;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(c.variable), QString::fromLatin1(c.value));
    suite.setProcessEnvironment(environment);
    // One readAll() then finds the reason whether the suite wrote it to stdout or stderr.
    suite.setProcessChannelMode(QProcess::MergedChannels);
    // The absolute path lets the suite itself start even in the case that sets PATH to
    // /nonexistent.
    suite.start(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromLatin1(c.suiteProgram)),
        { QStringLiteral("--gtest_filter=") + QString::fromLatin1(c.filter) });
    // Five minutes at most; this is also false when the binary could not be started.
    ASSERT_TRUE(suite.waitForFinished(300000)) << c.suiteProgram << " did not end";
    const QString output = QString::fromUtf8(suite.readAll());
    EXPECT_EQ(suite.exitStatus(), QProcess::NormalExit) << output.toStdString();
    // GoogleTest exits with 0 when a test is merely skipped.
    EXPECT_NE(suite.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromLatin1(c.reason))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

// The name field becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WaylandSuiteStart,
    ::testing::Values(
        SuiteThatCannotStart { "NoCompositorInstalled", "test_platform_wayland",
            "WaylandConnectionTest.ListsTheGlobalsAndBindsAtTheVersionBothSpeak", "PATH", "/nonexistent",
            "sway is not installed" },
        SuiteThatCannotStart { "TheProgramDiesAtItsStart", "test_app_wayland",
            "PanelsOnWayland.TheShelfOpensAtTheBottomOfThePointersOutputWithTheKeyboard", "VORLEN_TEST_PROGRAM",
            "/bin/false", "the program did not start under sway" }),
    [](const ::testing::TestParamInfo<SuiteThatCannotStart>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorlen
