#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

namespace vorlen::test {

// Pasting programs (wl-paste, xclip -o) run one after another on a thread
// of the test's own, so that the thread of the clipboard they read from can
// be held busy the while.
class PastesOnAnotherThread {
public:
    struct Paste {
        QString program;
        QStringList arguments;
    };

    PastesOnAnotherThread(const QProcessEnvironment& environment, std::vector<Paste> pastes)
        : m_pasted(pastes.size())
    {
        m_thread.reset(QThread::create([this, environment, pastes = std::move(pastes)] {
            for (size_t i = 0; i < pastes.size(); ++i) {
                QProcess process;
                process.setProcessEnvironment(environment);
                process.start(pastes[i].program, pastes[i].arguments);
                if (!process.waitForFinished(30000)) {
                    process.kill();
                    process.waitForFinished(3000);
                } else if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
                    m_pasted[i] = process.readAllStandardOutput();
                }
            }
        }));
        m_thread->start();
    }
    ~PastesOnAnotherThread() { m_thread->wait(); }
    PastesOnAnotherThread(const PastesOnAnotherThread&) = delete;
    PastesOnAnotherThread& operator=(const PastesOnAnotherThread&) = delete;

    // Holds the calling thread, which runs no event loop meanwhile, until
    // every paste ended (false: the deadline passed first).
    bool waitBusy(int deadlineMs) { return m_thread->wait(QDeadlineTimer(deadlineMs)); }
    // What the paste printed; none when it failed or never ended.
    std::optional<QByteArray> pasted(size_t i) const { return m_pasted[i]; }

private:
    std::vector<std::optional<QByteArray>> m_pasted;
    std::unique_ptr<QThread> m_thread;
};

} // namespace vorlen::test
