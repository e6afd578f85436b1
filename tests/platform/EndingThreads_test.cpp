#include "platform/EndingThreads.h"
#include "platform/LateLibrary.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace vorlen;

namespace {

// Holds Qt's D-Bus thread on its way out until QtCore has ended (it then
// deletes the key by which the thread's data goes with the thread), or half
// a second: the moment a loaded machine can give it by chance.
struct EndsAfterQtCore {
    ~EndsAfterQtCore()
    {
        // The values this thread holds under the first keys; QtCore's is
        // among them, and reads back empty once its key is deleted.
        std::vector<pthread_key_t> held;
        for (pthread_key_t key = 0; key < 32; ++key) {
            if (pthread_getspecific(key))
                held.push_back(key);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until) {
            for (const pthread_key_t key : held) {
                if (!pthread_getspecific(key))
                    return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

// A process of its own that ends as the program does once it has played a
// key (the late module it loads puts the leak check after QtCore's own
// exit). The leak check fails such a process (scripts/test's sanitizer
// options) if the D-Bus thread's data was left behind.
TEST(EndingThreads, AProcessWhoseDBusThreadEndsLateExitsWithoutALeak)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus) << "needs a D-Bus session (scripts/with-keyring gives one)";
    ASSERT_NE(bus->thread(), QThread::currentThread());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static LateLibrary module(QStringLiteral("vorlen-xtest"));
            static_cast<void>(module.resolve("vorlenXTestFakeInput"));
            QMetaObject::invokeMethod(
                bus, [] { static thread_local EndsAfterQtCore late; static_cast<void>(&late); },
                Qt::BlockingQueuedConnection);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
