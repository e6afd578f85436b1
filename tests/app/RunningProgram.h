#pragma once

#include "model/UserPreferences.h"
#include "store/demo/DemoClipSeeder.h"
#include "support/LeakSuppressions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPoint>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace vorlen::test {

// VORLEN_TEST_PROGRAM names another program, so that a test can see what a
// suite does when its program cannot start.
inline QString programPath()
{
    if (const QString other = qEnvironmentVariable("VORLEN_TEST_PROGRAM"); !other.isEmpty())
        return other;
    return QDir(QStringLiteral(VORLEN_TEST_PROGRAMS_DIR "/..")).absoluteFilePath(QStringLiteral("vorlen"));
}

// How a RunningProgram runs.
struct RunningProgramOptions {
    // `launcher` runs the program (its path is added last), e.g. under an X
    // server of its own.
    QStringList launcher;
    // The sanitized program looks for leaks when it ends on its own (with the
    // suppressions the tests run with), and a leak it reports fails the test
    // (leakReport()). Off, a quit is not slowed by the look.
    bool checksLeaks = true;
    // Where what the program writes to its standard error goes (a file in
    // its home when empty), for errorOutput() and the leak report; a test
    // that fails shows its end.
    QString errorLog;
    // The program's executable, when not the build's own.
    QString program;
    // The leak check's exceptions, when not the tests' own file.
    QString leakSuppressions;
    // Where this process reaches the program's answers, when not at the
    // program's own socket: a relay, for a program run as another user
    // (it answers only its own user).
    QString answerSocket;
};

// The real program over its own home, driven through its test-control socket
// the way a user drives it through the tray.
class RunningProgram {
public:
    explicit RunningProgram(const QString& home, const QStringList& launcher = {})
        : RunningProgram(home, RunningProgramOptions { .launcher = launcher })
    {
    }

    RunningProgram(const QString& home, const RunningProgramOptions& options)
        : m_home(home)
        , m_socketName(QDir(home).filePath(QStringLiteral("control.sock")))
    {
        const QStringList& launcher = options.launcher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VORLEN_HOME"), home);
        environment.insert(QStringLiteral("VORLEN_TEST_CONTROL"), m_socketName);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            options.checksLeaks ? environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=1")
                                : QStringLiteral("detect_leaks=0"));
        if (options.checksLeaks) {
            environment.insert(QStringLiteral("LSAN_OPTIONS"), environment.value(QStringLiteral("LSAN_OPTIONS"))
                    + QStringLiteral(":suppressions=%1:print_suppressions=0")
                          .arg(options.leakSuppressions.isEmpty() ? QLatin1String(VORLEN_LEAK_SUPPRESSIONS_FILE) : options.leakSuppressions));
        }
        m_checksLeaks = options.checksLeaks;
        m_answerSocket = options.answerSocket.isEmpty() ? m_socketName : options.answerSocket;
        m_process.setProcessEnvironment(environment);
        // To a file, not a pipe: a pipe nobody reads while the test waits for
        // an answer would stop the program at its next line of log.
        m_errorOutputPath = options.errorLog.isEmpty() ? QDir(home).filePath(QStringLiteral("program-errors.log")) : options.errorLog;
        m_process.setStandardErrorFile(m_errorOutputPath);
        m_failureLog = new FailureLog(*this);
        ::testing::UnitTest::GetInstance()->listeners().Append(m_failureLog);
        // Link previews and map tiles answer from their caches: no test reaches past the machine.
        const QStringList arguments { QStringLiteral("--offline") };
        const QString program = options.program.isEmpty() ? programPath() : options.program;
        if (launcher.isEmpty())
            m_process.start(program, arguments);
        else
            m_process.start(launcher.first(), launcher.mid(1) << program << arguments);
    }

    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        } else if (m_checksLeaks && !m_leaksLookedAt && m_process.exitStatus() == QProcess::NormalExit) {
            if (const std::optional<QString> leaks = leakReport())
                ADD_FAILURE() << "the program lost memory:\n" << leaks->toStdString();
        }
        ::testing::UnitTest::GetInstance()->listeners().Release(m_failureLog);
        delete m_failureLog;
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "The program's error output ended with:\n%s\n", qPrintable(errorOutput().right(6000)));
    }

    bool waitUntilListening()
    {
        return QTest::qWaitFor([&] {
            if (m_process.state() == QProcess::NotRunning)
                return true;
            m_socket.connectToServer(m_answerSocket);
            return m_socket.waitForConnected(200);
        }, 60000) && m_socket.state() == QLocalSocket::ConnectedState;
    }

    QString ask(const QString& command)
    {
        m_socket.write(command.toUtf8() + '\n');
        m_socket.flush();
        while (!m_socket.canReadLine()) {
            if (!m_socket.waitForReadyRead(20000))
                return QStringLiteral("<no answer>");
        }
        return QString::fromUtf8(m_socket.readLine()).trimmed();
    }

    // Asks until the answer is `expected` or the time runs out; returns the last answer.
    QString askUntil(const QString& command, const QString& expected, int milliseconds = 20000)
    {
        QString answer;
        QTest::qWaitFor([&] {
            answer = ask(command);
            if (answer == expected)
                return true;
            QTest::qWait(100);
            return false;
        }, milliseconds);
        return answer;
    }

    int quitAndWait()
    {
        ask(QStringLiteral("quit"));
        if (!m_process.waitForFinished(30000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }

    // True when the program ended by a signal (a kill -9) within the time.
    bool waitUntilKilled(int milliseconds = 30000)
    {
        return m_process.waitForFinished(milliseconds) && m_process.exitStatus() == QProcess::CrashExit;
    }

    QProcess& process() { return m_process; }

    // The most memory the program has held at once so far (its peak
    // resident size), in bytes; -1 when it cannot be read.
    qint64 peakMemoryBytes() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }

    // A second start with `option` ("--show-shelf") in the session of
    // `environment`, as a compositor's key binding runs it: true when it
    // handed the option to this program and ended at once.
    bool runCommand(const QString& option, QProcessEnvironment environment) const
    {
        QProcess command;
        environment.insert(QStringLiteral("VORLEN_HOME"), m_home);
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        command.setProcessEnvironment(environment);
        command.setProcessChannelMode(QProcess::ForwardedChannels);
        command.start(programPath(), { option });
        return command.waitForFinished(20000) && command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
    }

    // What runCommand's second start says to this program, said straight
    // down the same socket: a loop of many shortcuts costs no start each.
    bool sendCommand(const QString& option)
    {
        QLocalSocket channel;
        channel.connectToServer(QDir(m_home).filePath(QStringLiteral("runtime/instance.socket")));
        if (!channel.waitForConnected(5000))
            return false;
        channel.write(option.toUtf8() + '\n');
        channel.flush();
        const bool answered = QTest::qWaitFor([&] { return channel.canReadLine() || channel.state() != QLocalSocket::ConnectedState; }, 20000);
        return answered && channel.readLine().trimmed() == "ok";
    }

    // What the program wrote to its error output.
    QString errorOutput() const
    {
        QFile file(m_errorOutputPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The leak check's report once the program ended (each lost block with
    // the frames that allocated it, the first ones as much as a failure
    // shows); nothing when it found none. The test that asks reports it; else
    // the end of the test does.
    std::optional<QString> leakReport()
    {
        m_leaksLookedAt = true;
        const QString errors = errorOutput();
        const qsizetype start = errors.indexOf(QStringLiteral("ERROR: LeakSanitizer"));
        if (start < 0)
            return std::nullopt;
        return errors.mid(start, 20000);
    }

private:
    // A suite that shares one program ends it after its last test, when no
    // test is failing any more: each failing test shows what the program
    // wrote while it ran, or a failure seen only on a busy machine leaves
    // nothing to go on.
    class FailureLog : public ::testing::EmptyTestEventListener {
    public:
        explicit FailureLog(const RunningProgram& program)
            : m_program(program)
        {
        }
        void OnTestStart(const ::testing::TestInfo&) override { m_from = QFileInfo(m_program.m_errorOutputPath).size(); }
        void OnTestEnd(const ::testing::TestInfo& info) override
        {
            QFile file(m_program.m_errorOutputPath);
            if (!info.result() || !info.result()->Failed() || !file.open(QIODevice::ReadOnly) || !file.seek(m_from))
                return;
            std::fprintf(stderr, "The program's error output during this test ended with:\n%s\n",
                qPrintable(QString::fromUtf8(file.readAll()).right(6000)));
        }

    private:
        const RunningProgram& m_program;
        qsizetype m_from = 0;
    };
    FailureLog* m_failureLog = nullptr;

    QString m_home;
    QString m_socketName;
    QString m_answerSocket;
    QString m_errorOutputPath;
    QProcess m_process;
    QLocalSocket m_socket;
    bool m_checksLeaks = true;
    bool m_leaksLookedAt = false;
};

// Puts text on the clipboard as another program would; xclip stays as the owner.
inline void copyWithXclip(const QByteArray& text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i") });
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write(text);
    xclip.closeWriteChannel();
    ASSERT_TRUE(xclip.waitForFinished(10000));
}

// The user's hands, through XTest: keys pressed (xdotool's names, "ctrl+z",
// several apart by spaces), text typed, the pointer moved, and a click of a
// pointer button at a point of the screen.
inline bool pressKeys(const QString& keys)
{
    return QProcess::execute(QStringLiteral("xdotool"),
               QStringList { QStringLiteral("key") } + keys.split(u' ', Qt::SkipEmptyParts))
        == 0;
}

inline bool typeText(const QString& text)
{
    return QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text }) == 0;
}

inline bool movePointerTo(QPoint point)
{
    return QProcess::execute(QStringLiteral("xdotool"),
               { QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()) })
        == 0;
}

inline bool clickAt(QPoint point, int button = 1)
{
    // The pointer rests a moment first, as a hand's does: a window answers
    // the motion before the press.
    return QProcess::execute(QStringLiteral("xdotool"),
               { QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                   QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"), QString::number(button) })
        == 0;
}

// A user who finished setting up, with the given preferences on top (each
// entry as the preferences file keeps it: {"string": ...}, {"boolean": ...}).
inline void writeSetUpPreferences(const QString& home, const QJsonObject& more = {})
{
    const QString folder = home + QStringLiteral("/config/Vorlen");
    ASSERT_TRUE(QDir().mkpath(folder));
    QJsonObject preferences {
        { "hasCompletedOnboarding", QJsonObject { { "boolean", true } } },
        { "onboardingVersion", QJsonObject { { "integer", UserPreferences::onboardingVersion } } },
        // As a start that seeded the sample clips leaves it: no samples come.
        { "demoClipSeedVersion", QJsonObject { { "integer", DemoClipSeeder::currentSeedVersion } } },
    };
    for (auto it = more.begin(); it != more.end(); ++it)
        preferences.insert(it.key(), it.value());
    QFile file(folder + QStringLiteral("/defaults.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(preferences).toJson());
}

// The most a clipboard read may add to the program's peak memory: what it
// read, up to `readLimit`, and a copy of that while its buffer grows. A
// sanitized build also keeps freed blocks (up to 256 MB) before it reuses
// them, so there every piece read counts again.
inline qint64 readMemoryBound(qint64 readLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    return 2 * readLimit + (qint64(256) << 20);
#else
    return 2 * readLimit;
#endif
}

// The program has taken its first look at the clipboard; copies from here on are new clips.
inline void waitForCaptureToSettle(RunningProgram& program)
{
    ASSERT_EQ(program.askUntil(QStringLiteral("capture-settled"), QStringLiteral("true")), QStringLiteral("true"));
}

// Copies in a Wayland client's window (`copy`, true once the client has)
// after a key reached it (`pressKey`); true once the program saved the copy as
// a new clip. A compositor ignores a selection whose serial is older than the
// clipboard's last change, and the key's event and the copy command reach the
// client apart: on a busy machine the copy can still go out with the older
// serial. The client then copies again after another key, as a user whose copy
// did not take would.
template <typename PressKey, typename Copy>
bool copyInWaylandWindow(RunningProgram& program, PressKey pressKey, Copy copy)
{
    const QString saved = QString::number(program.ask(QStringLiteral("clip-count")).toInt() + 1);
    for (int attempt = 0; attempt < 4; ++attempt) {
        pressKey();
        if (!copy())
            return false;
        if (program.askUntil(QStringLiteral("clip-count"), saved, 5000) == saved)
            return true;
    }
    return false;
}

} // namespace vorlen::test
