// A second start handing a shortcut's command to the running program.
#include "app/InstanceChannel.h"
#include "platform/GlobalShortcuts.h"
#include "support/TempHome.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace vorlen {
namespace {

// The second start runs apart from this event loop, which answers it.
std::optional<bool> sendFromAnotherStart(const QString& option)
{
    auto sent = std::async(std::launch::async, [option] { return InstanceChannel::send(option); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    return sent.get();
}

TEST(InstanceChannel, ASecondStartRunsTheShortcutOfItsOption)
{
    test::TempHome home;
    EXPECT_EQ(InstanceChannel::send(QStringLiteral("--show-shelf")), std::nullopt) << "nobody listens yet";

    QStringList run;
    bool refuses = false;
    QObject owner;
    ASSERT_TRUE(InstanceChannel::listen([&](const QString& name) {
        run.append(name);
        return !refuses;
    }, &owner));

    EXPECT_EQ(sendFromAnotherStart(QStringLiteral("--show-shelf")), true);
    EXPECT_EQ(sendFromAnotherStart(QStringLiteral("--paste-last")), true);
    EXPECT_EQ(run, QStringList({ shortcut_names::toggleShelf, shortcut_names::pasteLastCopy }));
    refuses = true;
    EXPECT_EQ(sendFromAnotherStart(QStringLiteral("--pause")), false);
    // Only the shortcuts' options are heard.
    EXPECT_EQ(sendFromAnotherStart(QStringLiteral("--delete-everything")), false);
    EXPECT_EQ(sendFromAnotherStart(QString(300, u'x')), std::nullopt);
    EXPECT_EQ(run.size(), 3);
}

// Connections that say nothing, as any program of the user can make them;
// made apart from this event loop, which accepts them.
std::vector<int> connectSilently(int count)
{
    auto made = std::async(std::launch::async, [count] {
        std::vector<int> descriptors;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(InstanceChannel::socketPath());
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        for (int i = 0; i < count; ++i) {
            const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(descriptor);
                break;
            }
            descriptors.push_back(descriptor);
        }
        return descriptors;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    return made.get();
}

// How many of them the program still holds: the others read as hung up.
int stillHeld(const std::vector<int>& descriptors)
{
    int held = 0;
    for (const int descriptor : descriptors) {
        char byte = 0;
        const ssize_t got = ::recv(descriptor, &byte, 1, MSG_DONTWAIT);
        held += got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 1 : 0;
    }
    return held;
}

TEST(InstanceChannel, HoldsAFewSilentConnectionsAndClosesThemOnceIdle)
{
    test::TempHome home;
    QStringList run;
    QObject owner;
    ASSERT_TRUE(InstanceChannel::listen([&](const QString& name) {
        run.append(name);
        return true;
    }, &owner));

    const std::vector<int> silent = connectSilently(40);
    ASSERT_EQ(silent.size(), 40u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stillHeld(silent) <= 8; }, 30000)) << stillHeld(silent) << " held";
    // A second start is heard while they are held: it takes the place of one of them.
    EXPECT_EQ(sendFromAnotherStart(QStringLiteral("--show-shelf")), true);
    EXPECT_EQ(run, QStringList { shortcut_names::toggleShelf });
    EXPECT_TRUE(QTest::qWaitFor([&] { return stillHeld(silent) == 0; }, 60000)) << "the silent ones are closed once idle";
    EXPECT_EQ(sendFromAnotherStart(QStringLiteral("--pause")), true);
    for (const int descriptor : silent)
        ::close(descriptor);
}

} // namespace
} // namespace vorlen
