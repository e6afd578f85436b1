// A second start handing a shortcut's command to the running program.
#include "app/InstanceChannel.h"
#include "platform/GlobalShortcuts.h"
#include "support/TempHome.h"

#include <QTest>
#include <gtest/gtest.h>

#include <future>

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

} // namespace
} // namespace vorlen
