// A start that meets a locked keyring waits on its unlock prompt for as long
// as the user lets it. Asked to end meanwhile, or left without its display or
// its session bus, the real program ends: it never outlives its session.
#include "RunningProgram.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace vorlen::test {
namespace {

// What tests/scripts/locked-keyring noted of the program it started.
struct Notes {
    pid_t program = 0;
    QString display;
    pid_t bus = 0;
};

std::optional<Notes> readNotes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Notes notes;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray value = line.mid(line.indexOf('=') + 1);
        if (line.startsWith("pid="))
            notes.program = value.toInt();
        else if (line.startsWith("display="))
            notes.display = QString::fromUtf8(value);
        else if (line.startsWith("bus="))
            notes.bus = value.toInt();
    }
    return notes;
}

// The keyring's unlock prompt is on the program's display.
bool promptShows(const QString& display)
{
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    search.setProcessEnvironment(environment);
    search.start(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                                QStringLiteral("gcr-prompter") });
    return search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
}

bool isAlive(pid_t pid) { return ::kill(pid, 0) == 0; }

struct EndingCase {
    const char* name;
    // Ends the session the way the case says; the process to kill is noted.
    std::function<pid_t(const Notes&, pid_t display)> end;
    const char* logLine;
};

class LockedKeyring : public ::testing::TestWithParam<EndingCase> { };

TEST_P(LockedKeyring, AStartWaitingForTheUnlockEndsWithItsSession)
{
    ASSERT_TRUE(QFile::exists(programPath())) << "build the vorlen target first";
    QTemporaryDir home;
    writeSetUpPreferences(home.path());
    const QString notesPath = home.filePath(QStringLiteral("notes"));
    // A display and a keyring of its own, so that the prompt and the locked
    // keyring disturb no other test.
    RunningProgram program(home.path(),
        RunningProgramOptions { .launcher = { VORLEN_SOURCE_DIR "/scripts/with-xvfb", VORLEN_SOURCE_DIR "/scripts/with-keyring",
                                    VORLEN_SOURCE_DIR "/tests/scripts/locked-keyring", notesPath },
            .errorLog = home.filePath(QStringLiteral("errors.log")) });
    std::optional<Notes> notes;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (notes = readNotes(notesPath)).has_value(); }, 30000)) << "the keyring was not locked";
    ASSERT_TRUE(QTest::qWaitFor([&] { return promptShows(notes->display); }, 60000))
        << "no unlock prompt came up:\n" << program.errorOutput().toStdString();
    ASSERT_TRUE(isAlive(notes->program)) << "the start should be waiting for the unlock";

    // The X server is the first child of the launcher's own script.
    QProcess findServer;
    findServer.start(QStringLiteral("pgrep"), { QStringLiteral("-P"), QString::number(program.process().processId()),
                                                  QStringLiteral("-x"), QStringLiteral("Xvfb") });
    ASSERT_TRUE(findServer.waitForFinished(5000));
    const pid_t server = findServer.readAllStandardOutput().trimmed().toInt();

    QElapsedTimer waited;
    waited.start();
    const pid_t target = GetParam().end(*notes, server);
    ASSERT_GT(target, 0);
    ASSERT_EQ(::kill(target, SIGTERM), 0);
    const bool ended = QTest::qWaitFor([&] { return !isAlive(notes->program); }, 15000);
    const qint64 milliseconds = waited.elapsed();
    ASSERT_TRUE(ended) << "still waiting on the keyring 15 s later";
    std::printf("the program ended %lld ms after its %s\n", static_cast<long long>(milliseconds), GetParam().name);
    EXPECT_TRUE(program.process().waitForFinished(15000));
    EXPECT_TRUE(program.errorOutput().contains(QLatin1String(GetParam().logLine))) << program.errorOutput().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, LockedKeyring,
    ::testing::Values(EndingCase { "signal", [](const Notes& notes, pid_t) { return notes.program; }, "asked to end by a signal" },
        EndingCase { "sessionBus", [](const Notes& notes, pid_t) { return notes.bus; }, "the session bus went away" },
        EndingCase { "display", [](const Notes&, pid_t server) { return server; }, "the connection to the display closed" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorlen::test
