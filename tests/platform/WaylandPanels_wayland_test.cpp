// The floating panels' surfaces against a real compositor: where a showing
// stands, the keyboard it holds and the keys that reach the panel, and the
// keyboard taken elsewhere.
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPanels.h"
#include "platform/x11/X11FloatingPanels.h"
#include "support/FakeActiveWindowTracker.h"
#include "support/FakePanelKeys.h"
#include "support/WaylandInput.h"
#include "support/WaylandWorld.h"
#include "support/X11Desktop.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

namespace vorlen {
namespace {

class WaylandPanelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_world = test::WaylandWorld::start(&s_whyNot).release();
        if (!s_world)
            return;
        // A second output, which the user then works on; and the seat's keyboard and pointer.
        if (!s_world->swaymsg(QStringLiteral("create_output")) || !s_world->swaymsg(QStringLiteral("focus output HEADLESS-2")))
            s_whyNot = QStringLiteral("sway made no second output");
        s_input = test::WaylandInput::connect(s_world->socketPath()).release();
    }
    static void TearDownTestSuite()
    {
        delete s_input;
        delete s_world;
        s_input = nullptr;
        s_world = nullptr;
    }
    void SetUp() override
    {
        if (!s_world || !s_input)
            GTEST_FAIL() << "no Wayland world: " << s_whyNot.toStdString();
        connection = WaylandConnection::open(s_world->socketPath());
        ASSERT_TRUE(connection);
        panels = std::make_unique<WaylandPanels>(
            connection, WaylandPanels::Options {}, std::make_unique<X11FloatingPanels>(windows, keys));
        ASSERT_TRUE(panels->isAvailable());
        field = new QLineEdit(&panel);
        panel.show();
        field->setFocus();
    }
    void TearDown() override
    {
        panels.reset();
        connection.reset();
    }

    static inline test::WaylandWorld* s_world = nullptr;
    static inline test::WaylandInput* s_input = nullptr;
    static inline QString s_whyNot;
    test::FakeActiveWindowTracker windows;
    test::FakePanelKeys keys;
    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandPanels> panels;
    QWidget panel;
    QLineEdit* field = nullptr;
};

TEST_F(WaylandPanelsTest, AShowingStandsOnTheUsersOutputAndItsKeysReachThePanel)
{
    const FloatingPanels::Showing showing = panels->beginShowing(panel,
        { .keyboard = FloatingPanels::Keyboard::withoutActivation, .ownKeys = { QKeyCombination(Qt::Key_Up) }, .anchor = QPointF(5, 5) });
    EXPECT_EQ(showing.screen, QRect(1280, 0, 1920, 1080)) << "the output sway has the focus on";
    EXPECT_EQ(showing.anchor, QPointF(1280 + 960, 540)) << "amid it, wherever the program thought the pointer was";
    ASSERT_TRUE(panels->holdsKeyboard(panel));
    panels->panelShown(panel);
    EXPECT_FALSE(keys.isHeld()) << "the surface has every key: none is held the X11 way";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &panel; }, 5000))
        << "the toolkit counts the panel active";
    EXPECT_TRUE(field->hasFocus());

    s_input->type(QStringLiteral("find me"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == u"find me"; }, 5000)) << field->text().toStdString();
    s_input->press(KEY_BACKSPACE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == u"find m"; }, 5000)) << field->text().toStdString();

    panels->endShowing(panel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() != &panel; }, 5000));
    s_input->type(QStringLiteral("x"));
    QTest::qWait(100);
    EXPECT_EQ(field->text(), u"find m") << "no keys once the showing ended";
}

// Another program's window, a Wayland-native one, clicked while the panel
// holds the keyboard: the panel hears of it, and its end leaves the keyboard
// with that window. (Sway 1.7 hands the keyboard straight back to the
// panel's surface when the window clicked is the one that had it before.)
TEST_F(WaylandPanelsTest, AClickInAnotherWindowTakesTheKeyboardAway)
{
    const auto other = s_world->openTextField(QStringLiteral("org.example.Other"));
    ASSERT_TRUE(other->isReady());
    // The window has the keyboard before the panel takes it: its toolkit
    // says it is ready before sway has mapped it.
    ASSERT_TRUE(QTest::qWaitFor([] { return s_world->swaymsg(QStringLiteral("[app_id=org.example.Other] focus")); }, 10000));
    s_input->type(QStringLiteral("o"));
    ASSERT_EQ(other->waitForText(QStringLiteral("o")), QStringLiteral("o"));
    other->clear();

    QList<QWidget*> left;
    QObject::connect(panels.get(), &FloatingPanels::keyboardLeft, &panel, [&](QWidget* from) { left.append(from); });
    panels->beginShowing(panel, { .keyboard = FloatingPanels::Keyboard::withoutActivation });
    ASSERT_TRUE(panels->holdsKeyboard(panel));
    s_input->type(QStringLiteral("ab"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == u"ab"; }, 5000)) << field->text().toStdString();

    // Sway opened the window on the output it has the focus on.
    s_input->moveTo(QPoint(1280 + 960, 540), QSize(3200, 1080));
    s_input->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.count() == 1; }, 5000));
    EXPECT_EQ(left.first(), &panel);
    panels->endShowing(panel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() != &panel; }, 5000));
    // The keys come over another connection: sway must have taken the end first.
    ASSERT_TRUE(connection->roundtrip());
    s_input->type(QStringLiteral("c"));
    EXPECT_EQ(other->waitForText(QStringLiteral("c")), QStringLiteral("c"));
    EXPECT_EQ(field->text(), u"ab");
    EXPECT_EQ(left.count(), 1);
}

// A panel that takes no keys gets its place and leaves the keyboard alone;
// so does one that the window manager activates itself (KWin's XWayland),
// which asks for that activation as on X11 once it shows.
TEST_F(WaylandPanelsTest, APanelThatTakesNoKeysOnlyLearnsItsPlace)
{
    for (const auto keyboard : { FloatingPanels::Keyboard::none, FloatingPanels::Keyboard::asActiveWindow }) {
        windows.ownActivationRequests.clear();
        const FloatingPanels::Showing showing = panels->beginShowing(panel, { .keyboard = keyboard });
        EXPECT_TRUE(showing.screen.has_value());
        panels->panelShown(panel);
        EXPECT_EQ(windows.ownActivationRequests.size(), keyboard == FloatingPanels::Keyboard::asActiveWindow ? 1 : 0);
        s_input->type(QStringLiteral("b"));
        QTest::qWait(100);
        EXPECT_TRUE(field->text().isEmpty());
        panels->endShowing(panel);
    }
}

} // namespace
} // namespace vorlen
