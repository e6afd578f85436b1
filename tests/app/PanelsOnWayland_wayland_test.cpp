// The program's windows in a Wayland session (headless sway with two
// outputs, the program drawing through XWayland), used with the seat's own
// keyboard and pointer and the commands a compositor's key bindings run:
// where the shelf and the paste helper open, that they take the keyboard and
// give it back to the Wayland-native program they paste into, Settings as an
// ordinary window, and a screen reader following the shelf as under X11. One compositor and one
// program for the suite; screenshots of what a user sees land in the review
// folder.
#include "AtspiClient.h"
#include "RunningProgram.h"
#include "support/TempHome.h"
#include "support/WaylandInput.h"
#include "support/WaylandWorld.h"
#include "support/X11Desktop.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QTest>
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <functional>

namespace vorlen {
namespace {

// The two outputs side by side: sway's first, and the one the suite adds.
constexpr QRect firstOutput(0, 0, 1280, 800);
constexpr QRect secondOutput(1280, 0, 1920, 1080);
constexpr QSize desktop(3200, 1080);
constexpr quint32 keysymKeypadEnter = 0xff8d;

QRect rectOf(const QString& answer)
{
    const QStringList parts = answer.split(u',');
    return parts.size() == 4 ? QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()) : QRect();
}

class PanelsOnWayland : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_world = test::WaylandWorld::start({ .xwayland = true }, &s_whyNot).release();
        if (!s_world)
            return;
        if (!s_world->swaymsg(QStringLiteral("create_output")))
            s_whyNot = QStringLiteral("sway made no second output");
        s_input = test::WaylandInput::connect(s_world->socketPath()).release();
        if (!s_input)
            s_whyNot = QStringLiteral("sway offers no virtual keyboard or pointer");
        s_home = new test::TempHome;
        test::writeSetUpPreferences(s_home->path(), { { "autoPasteAfterRestore", QJsonObject { { "boolean", true } } } });
        // A reader listens before the program shows, as a reader does, and
        // keeps its Where Am I key (keypad Enter).
        s_reader = test::AtspiClient::connectToSession(&s_readerWhyNot).release();
        if (s_reader) {
            s_reader->listenTo(QStringLiteral("object:"));
            s_reader->listenTo(QStringLiteral("window:"));
            if (!s_reader->listenToKeys([](const test::AtspiKeystroke& key) { return key.keysym == keysymKeypadEnter; }))
                s_readerWhyNot = QStringLiteral("the accessibility registry took no keystroke listener");
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        }
        s_program = new test::RunningProgram(s_home->path(), s_world->launcher());
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        if (!s_program->waitUntilListening())
            s_whyNot = QStringLiteral("the program did not start under sway");
    }
    static void TearDownTestSuite()
    {
        if (s_program)
            s_program->quitAndWait();
        delete s_program;
        delete s_reader;
        delete s_home;
        delete s_input;
        delete s_world;
        s_program = nullptr;
        s_reader = nullptr;
        s_home = nullptr;
        s_input = nullptr;
        s_world = nullptr;
    }
    void SetUp() override
    {
        if (!s_world || !s_input || !s_program || s_program->process().state() != QProcess::Running)
            GTEST_FAIL() << "no Wayland world with the program: " << s_whyNot.toStdString();
    }

    // A copy made by a program of the session, which the program captures.
    static bool copy(const QString& text)
    {
        const int before = s_program->ask(QStringLiteral("clip-count")).toInt();
        const QString count = QString::number(before + 1);
        return s_world->copy(text.toUtf8()) && s_program->askUntil(QStringLiteral("clip-count"), count) == count;
    }
    static void copyTwoUnlessThere()
    {
        if (s_program->ask(QStringLiteral("clip-count")).toInt() >= 2)
            return;
        ASSERT_TRUE(copy(QStringLiteral("first of two")));
        ASSERT_TRUE(copy(QStringLiteral("second of two")));
    }
    // The shelf as the user opens it: by the key bound in the compositor.
    static bool showShelf()
    {
        return s_program->runCommand(QStringLiteral("--show-shelf"), s_world->environment())
            && s_program->askUntil(QStringLiteral("shelf-ready"), QStringLiteral("true")) == u"true";
    }
    // A text field of a Wayland-native program, focused on the second
    // output, where the pointer is.
    static std::unique_ptr<test::PasteTargetProcess> openFieldOnSecondOutput()
    {
        s_input->moveTo(secondOutput.center(), desktop);
        auto field = s_world->openTextField(QStringLiteral("org.example.Editor"));
        return field->isReady() ? std::move(field) : nullptr;
    }
    // A Wayland field focused on the second output, the shelf shown over it
    // and the selected card's menu opened by the Menu key; null if any step failed.
    static std::unique_ptr<test::PasteTargetProcess> openCardMenuOverAField()
    {
        copyTwoUnlessThere();
        auto field = openFieldOnSecondOutput();
        if (!field)
            return nullptr;
        if (!QTest::qWaitFor([&] { return field->isActive(); }, 10000)) {
            ADD_FAILURE() << "the field did not take the keyboard";
            return nullptr;
        }
        if (!showShelf())
            return nullptr;
        s_input->press(KEY_COMPOSE);
        if (!QTest::qWaitFor([] { return s_program->ask(QStringLiteral("popup-menu")) != u"none"; }, 10000)) {
            ADD_FAILURE() << "no menu opened";
            return nullptr;
        }
        return field;
    }

    // Chooses a clip with `choose`, which says the clip's text, until
    // `field` holds it: the field's toolkit gives the clipboard's owner a
    // second to answer, which a sanitized program on a busy machine can
    // miss, and a second choice must then do it. Returns the text chosen
    // last and what the field held then.
    static std::pair<QString, QString> pasteInto(test::PasteTargetProcess& field, const std::function<QString()>& choose)
    {
        QString chosen;
        QString text;
        for (int attempt = 0; attempt < 3 && (chosen.isEmpty() || text != chosen); ++attempt) {
            field.clear();
            chosen = choose();
            if (chosen.isEmpty())
                break;
            text = field.waitForText(chosen, 5000);
        }
        return { chosen, text };
    }
    static bool waitFor(const QString& command, const QString& expected)
    {
        return s_program->askUntil(command, expected, 10000) == expected;
    }
    // What the compositor shows of `area`, kept for a person to look at.
    static void screenshot(const QString& name, QRect area)
    {
        QDir().mkpath(QStringLiteral(VORLEN_REVIEW_DIR));
        const QString geometry = QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
        EXPECT_TRUE(s_world->run(QStringLiteral("grim"),
            { QStringLiteral("-g"), geometry, QStringLiteral(VORLEN_REVIEW_DIR "/") + name + QStringLiteral(".png") }))
            << "grim could not take " << name.toStdString();
    }
    // The windows sway manages, each as "<title>|<class>|<floating or tiled>".
    static QStringList managedWindows()
    {
        const std::optional<QByteArray> tree = s_world->run(QStringLiteral("swaymsg"), { QStringLiteral("-t"), QStringLiteral("get_tree") });
        QStringList found;
        const std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            const QString type = node.value(QStringLiteral("type")).toString();
            if (type == u"con" || type == u"floating_con") {
                found.append(node.value(QStringLiteral("name")).toString() + u'|'
                    + node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString() + u'|'
                    + (type == u"con" ? QStringLiteral("tiled") : QStringLiteral("floating")));
            }
            for (const char* children : { "nodes", "floating_nodes" })
                for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                    walk(child.toObject());
        };
        if (tree)
            walk(QJsonDocument::fromJson(*tree).object());
        return found;
    }

    // Where sway shows the window of `appId` (its content, in the layout's
    // pixels); empty while sway knows no such window.
    static QRect windowRect(const QString& appId)
    {
        const std::optional<QByteArray> tree = s_world->run(QStringLiteral("swaymsg"), { QStringLiteral("-t"), QStringLiteral("get_tree") });
        QRect found;
        const std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            if (node.value(QStringLiteral("app_id")).toString() == appId) {
                const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
                found = QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                    rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
            }
            for (const char* children : { "nodes", "floating_nodes" })
                for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                    walk(child.toObject());
        };
        if (tree)
            walk(QJsonDocument::fromJson(*tree).object());
        return found;
    }

    static inline test::WaylandWorld* s_world = nullptr;
    static inline test::WaylandInput* s_input = nullptr;
    static inline test::TempHome* s_home = nullptr;
    static inline test::RunningProgram* s_program = nullptr;
    static inline test::AtspiClient* s_reader = nullptr;
    static inline QString s_readerWhyNot;
    static inline QString s_whyNot;
};

TEST_F(PanelsOnWayland, TheShelfOpensAtTheBottomOfThePointersOutputWithTheKeyboard)
{
    for (const char* text : { "alpha on sway", "beta on sway", "gamma on sway" })
        ASSERT_TRUE(copy(QString::fromLatin1(text))) << text;

    // The pointer on the second output: sway's focus follows it there.
    s_input->moveTo(secondOutput.center(), desktop);
    ASSERT_TRUE(showShelf());
    EXPECT_EQ(rectOf(s_program->ask(QStringLiteral("front-window-rect"))),
        QRect(secondOutput.x(), secondOutput.bottom() + 1 - 490, secondOutput.width(), 490))
        << s_program->ask(QStringLiteral("front-window-rect")).toStdString();
    screenshot(QStringLiteral("wayland-shelf"), secondOutput);

    // Its keys: typing searches, an arrow walks the cards, Escape takes the
    // search first and then the shelf.
    s_input->type(QStringLiteral("beta"));
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-search"), QStringLiteral("beta")));
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-clips"), QStringLiteral("beta on sway")));
    s_input->press(KEY_ESC);
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-search"), QString()));
    // The arrow walks the whole list once the emptied search has brought it back.
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-clips"), QStringLiteral("gamma on sway|beta on sway|alpha on sway")))
        << s_program->ask(QStringLiteral("shelf-clips")).toStdString();
    // From the search, the first Right may only bring the keyboard to the cards.
    for (int press = 0; press < 3 && s_program->ask(QStringLiteral("shelf-selected")) != u"beta on sway"; ++press) {
        s_input->press(KEY_RIGHT);
        (void)QTest::qWaitFor([] { return s_program->ask(QStringLiteral("shelf-selected")) == u"beta on sway"; }, 2000);
    }
    EXPECT_EQ(s_program->ask(QStringLiteral("shelf-selected")), QStringLiteral("beta on sway"));
    s_input->press(KEY_ESC);
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false")));

    // Back on the first output, the next showing opens there.
    s_input->moveTo(firstOutput.center(), desktop);
    ASSERT_TRUE(showShelf());
    EXPECT_EQ(rectOf(s_program->ask(QStringLiteral("front-window-rect"))),
        QRect(firstOutput.x(), firstOutput.bottom() + 1 - 490, firstOutput.width(), 490));
    s_input->press(KEY_ESC);
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false")));
}

// The Menu key opens the selected card's menu, a window of XWayland's that
// sway gives the keyboard to when it maps and takes it back from when it
// closes, by way of the window the shelf opened over: the menu stays and
// takes the keys, and the shelf stays through it and after it, holding the
// keyboard again; the window below hears none of it.
TEST_F(PanelsOnWayland, ACardMenuTakesTheKeysAndLeavesTheShelfOpen)
{
    auto field = openCardMenuOverAField();
    ASSERT_TRUE(field);
    // Well past the moment the shelf judges a keyboard that left it.
    QTest::qWait(500);
    EXPECT_NE(s_program->ask(QStringLiteral("popup-menu")), QStringLiteral("none")) << "the menu closed by itself";
    EXPECT_EQ(s_program->ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));

    s_input->press(KEY_ESC);
    EXPECT_TRUE(waitFor(QStringLiteral("popup-menu"), QStringLiteral("none"))) << "Escape did not reach the menu";
    QTest::qWait(500);
    EXPECT_EQ(s_program->ask(QStringLiteral("shelf-visible")), QStringLiteral("true")) << "the shelf went with its menu";
    s_input->type(QStringLiteral("beta"));
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-search"), QStringLiteral("beta"))) << "the keys did not come back to the shelf";
    s_input->press(KEY_ESC);
    s_input->press(KEY_ESC);
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false")));
    EXPECT_EQ(field->text(), QString());
}

// A click on the window the shelf opened over, while a card's menu is open,
// closes the menu and gives that window the keyboard, which does not come
// back: the user has left the shelf, and it goes as after any click there.
TEST_F(PanelsOnWayland, AClickOnAnotherWindowWhileACardMenuIsOpenHidesTheShelf)
{
    auto field = openCardMenuOverAField();
    ASSERT_TRUE(field);
    screenshot(QStringLiteral("wayland-card-menu"), secondOutput);

    field->clear();
    s_input->moveTo(QPoint(secondOutput.center().x(), secondOutput.top() + 200), desktop);
    s_input->click();
    EXPECT_TRUE(waitFor(QStringLiteral("popup-menu"), QStringLiteral("none"))) << "the click did not close the menu";
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false"))) << "the shelf stayed over the window clicked";
    screenshot(QStringLiteral("wayland-card-menu-click-elsewhere"), secondOutput);
    s_input->type(QStringLiteral("typed"));
    EXPECT_EQ(field->waitForText(QStringLiteral("typed")), QStringLiteral("typed"));
}

// Right and Return choose the second card; the keyboard goes back to the
// field the shelf opened over, and the paste reaches it. A click on that
// field, above the shelf, hides the shelf and leaves the keys with the field.
TEST_F(PanelsOnWayland, AChosenCardPastesIntoTheWaylandFieldBelowAndAClickThereHidesTheShelf)
{
    copyTwoUnlessThere();
    auto field = openFieldOnSecondOutput();
    ASSERT_TRUE(field);
    const auto [chosen, pasted] = pasteInto(*field, [] {
        if (!showShelf())
            return QString();
        const QString second = s_program->ask(QStringLiteral("clip-texts")).split(u'|').value(1);
        for (int press = 0; press < 3 && s_program->ask(QStringLiteral("shelf-selected")) != second; ++press) {
            s_input->press(KEY_RIGHT);
            (void)QTest::qWaitFor([&] { return s_program->ask(QStringLiteral("shelf-selected")) == second; }, 2000);
        }
        if (s_program->ask(QStringLiteral("shelf-selected")) != second)
            return QString();
        s_input->press(KEY_ENTER);
        return waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false")) ? second : QString();
    });
    ASSERT_FALSE(chosen.isEmpty()) << "Right never reached the second card, or Return left the shelf";
    EXPECT_EQ(pasted, chosen);
    EXPECT_EQ(s_program->askUntil(QStringLiteral("status"), QStringLiteral("Pasted Text into active app")),
        QStringLiteral("Pasted Text into active app"));

    ASSERT_TRUE(showShelf());
    field->clear();
    s_input->moveTo(QPoint(secondOutput.center().x(), secondOutput.top() + 200), desktop);
    s_input->click();
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false")));
    s_input->type(QStringLiteral("typed"));
    EXPECT_EQ(field->waitForText(QStringLiteral("typed")), QStringLiteral("typed"));
}

// A screen reader follows the shelf as under X11: its focus rests on the
// selected card and follows the arrows, and the keys it keeps never reach
// the shelf, though the shelf, not the window system, holds the keyboard.
TEST_F(PanelsOnWayland, AScreenReaderFollowsTheShelfAndKeepsItsOwnKeys)
{
    ASSERT_TRUE(s_reader && s_readerWhyNot.isEmpty()) << s_readerWhyNot.toStdString();
    ASSERT_TRUE(s_reader->application(QStringLiteral("Vorlen"), 30000)) << "the program never joined the registry";
    copyTwoUnlessThere();
    const QStringList texts = s_program->ask(QStringLiteral("clip-texts")).split(u'|');
    ASSERT_GE(texts.size(), 2);
    const auto lastFocused = [] {
        const QList<test::AtspiEvent>& events = s_reader->events();
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].type == u"object:state-changed:focused" && events[i].detail1 == 1)
                return s_reader->name(events[i].source);
        return QString();
    };
    const QString status = s_program->ask(QStringLiteral("status"));

    s_reader->clearEvents();
    ASSERT_TRUE(showShelf());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastFocused() == texts[0]; }, 10000)) << lastFocused().toStdString();
    s_input->press(KEY_RIGHT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastFocused() == texts[1]; }, 10000)) << lastFocused().toStdString();

    // Where Am I is the reader's: nothing pasted, the shelf stays.
    s_input->press(KEY_KPENTER);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QList<test::AtspiKeystroke> heard = s_reader->keystrokes();
        return std::any_of(heard.begin(), heard.end(), [](const test::AtspiKeystroke& key) { return key.isPress && key.keysym == keysymKeypadEnter; });
    }, 10000)) << s_reader->keystrokes().size() << " keys heard";
    QTest::qWait(300);
    EXPECT_EQ(s_program->ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));
    EXPECT_EQ(s_program->ask(QStringLiteral("status")), status);
    s_input->press(KEY_ESC);
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false")));
}

// The helper opens amid the output the user works on, over the field it
// pastes into; Down and Return choose the second clip, and the keyboard goes
// back to the field for the paste.
TEST_F(PanelsOnWayland, TheHelperOpensAmidTheOutputAndPastesTheChosenClip)
{
    copyTwoUnlessThere();
    auto field = openFieldOnSecondOutput();
    ASSERT_TRUE(field);
    bool placed = false;
    const auto [chosen, pasted] = pasteInto(*field, [&] {
        const QString second = s_program->ask(QStringLiteral("clip-texts")).split(u'|').value(1);
        if (!s_program->runCommand(QStringLiteral("--paste-helper"), s_world->environment())
            || !waitFor(QStringLiteral("front-window"), QStringLiteral("QWidget|Vorlen Paste Helper")))
            return QString();
        if (!placed) {
            placed = true;
            const QRect helper = rectOf(s_program->ask(QStringLiteral("front-window-rect")));
            const QPointF middle = QRectF(secondOutput).center();
            EXPECT_EQ(QRectF(helper).center().x(), middle.x()) << "centred on the output the user works on";
            EXPECT_EQ(helper.top(), middle.y() + 12);
            screenshot(QStringLiteral("wayland-paste-helper"), helper.adjusted(-20, -20, 20, 20));
        }
        s_input->press(KEY_DOWN);
        s_input->press(KEY_ENTER);
        return waitFor(QStringLiteral("front-window"), QStringLiteral("none")) ? second : QString();
    });
    ASSERT_FALSE(chosen.isEmpty()) << "the helper did not open, or did not go: " << s_program->ask(QStringLiteral("front-window")).toStdString();
    EXPECT_EQ(pasted, chosen);
}

// Twenty showings of the helper, each followed by one of the shelf, over a
// Wayland field: every choice pastes on its first try, the helper's (Down,
// Return) as surely as the shelf's (Return), and the status says so. The
// shortcuts come down the socket the compositor's bound command uses.
TEST_F(PanelsOnWayland, TheHelperPastesAtEveryShowingAsTheShelfDoes)
{
    copyTwoUnlessThere();
    auto field = openFieldOnSecondOutput();
    ASSERT_TRUE(field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isActive(); }, 10000)) << "the field did not take the keyboard";
    // The panel holds the keys once the field has lost them.
    const auto keyboardLeftField = [&] { return QTest::qWaitFor([&] { return !field->isActive(); }, 10000); };
    constexpr int rounds = 20;
    QStringList missed;
    for (int round = 0; round < rounds; ++round) {
        field->clear();
        const QString second = s_program->ask(QStringLiteral("clip-texts")).split(u'|').value(1);
        ASSERT_TRUE(s_program->sendCommand(QStringLiteral("--paste-helper")));
        ASSERT_TRUE(waitFor(QStringLiteral("paste-helper"), QStringLiteral("0"))) << "round " << round;
        ASSERT_TRUE(keyboardLeftField()) << "round " << round << ": the helper never took the keyboard";
        s_input->press(KEY_DOWN);
        ASSERT_TRUE(waitFor(QStringLiteral("paste-helper"), QStringLiteral("1"))) << "round " << round;
        s_input->press(KEY_ENTER);
        if (const QString text = field->waitForText(second, 20000); text != second)
            missed.append(QStringLiteral("helper %1: \"%2\" (%3)").arg(round).arg(text, s_program->ask(QStringLiteral("status"))));

        field->clear();
        ASSERT_TRUE(s_program->sendCommand(QStringLiteral("--show-shelf")));
        ASSERT_TRUE(waitFor(QStringLiteral("shelf-ready"), QStringLiteral("true"))) << "round " << round;
        ASSERT_TRUE(keyboardLeftField()) << "round " << round << ": the shelf never took the keyboard";
        const QString selected = s_program->ask(QStringLiteral("shelf-selected"));
        s_input->press(KEY_ENTER);
        if (const QString text = field->waitForText(selected, 20000); text != selected)
            missed.append(QStringLiteral("shelf %1: \"%2\" (%3)").arg(round).arg(text, s_program->ask(QStringLiteral("status"))));
    }
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QStringLiteral("; ")).toStdString();
}

// Twenty showings of the shelf over two tiled Wayland windows, each ended
// by a click on one of them (in turn the one the shelf opened over and the
// other): the shelf goes every time, the window clicked keeps the keyboard
// and takes what is typed next, and the next shortcut shows the shelf again.
TEST_F(PanelsOnWayland, AClickOnAnotherWindowHidesTheShelfEveryTime)
{
    copyTwoUnlessThere();
    s_input->moveTo(secondOutput.center(), desktop);
    auto left = s_world->openTextField(QStringLiteral("org.example.Left"));
    ASSERT_TRUE(left && left->isReady());
    auto right = s_world->openTextField(QStringLiteral("org.example.Right"));
    ASSERT_TRUE(right && right->isReady());
    QRect leftRect;
    QRect rightRect;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        leftRect = windowRect(QStringLiteral("org.example.Left"));
        rightRect = windowRect(QStringLiteral("org.example.Right"));
        return leftRect.isValid() && rightRect.isValid() && !leftRect.intersects(rightRect);
    }, 10000)) << "sway did not tile the two windows side by side";
    // Above the shelf, which takes the output's lower 490 pixels.
    const auto clickPoint = [](QRect window) { return QPoint(window.center().x(), window.top() + 100); };
    constexpr int rounds = 20;
    QStringList missed;
    for (int round = 0; round < rounds; ++round) {
        test::PasteTargetProcess& clicked = round % 2 ? *left : *right;
        const QRect clickedRect = round % 2 ? leftRect : rightRect;
        left->clear();
        right->clear();
        ASSERT_TRUE(s_program->sendCommand(QStringLiteral("--show-shelf")));
        ASSERT_TRUE(waitFor(QStringLiteral("shelf-ready"), QStringLiteral("true"))) << "round " << round << ": no shelf";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !left->isActive() && !right->isActive(); }, 10000))
            << "round " << round << ": the shelf never took the keyboard";
        s_input->moveTo(clickPoint(clickedRect), desktop);
        s_input->click();
        if (!waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false"))) {
            missed.append(QStringLiteral("%1: the shelf stayed").arg(round));
            s_input->press(KEY_ESC);
            s_input->press(KEY_ESC);
            ASSERT_TRUE(waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false")));
            continue;
        }
        const QString typed = QStringLiteral("round %1").arg(round);
        s_input->type(typed);
        if (const QString text = clicked.waitForText(typed, 10000); text != typed)
            missed.append(QStringLiteral("%1: the window clicked holds \"%2\"").arg(round).arg(text));
    }
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(s_program->ask(QStringLiteral("shelf-search")), QString()) << "typing reached the shelf";
}

// A card dragged off the shelf and released over a Wayland-native window,
// which cannot take an X drag: the drag ends and its picture goes by the
// release, the window keeps its text, and the shelf answers its keys again.
TEST_F(PanelsOnWayland, ACardReleasedOverAWaylandWindowEndsItsDrag)
{
    copyTwoUnlessThere();
    auto field = openFieldOnSecondOutput();
    ASSERT_TRUE(field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isActive(); }, 10000)) << "the field did not take the keyboard";
    field->clear();
    ASSERT_TRUE(showShelf());
    QRect card;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = rectOf(s_program->ask(QStringLiteral("card-rect 0")))).isValid(); }, 10000));

    // The card's own widget, which a press starts the drag from, comes up
    // once the pointer rests over it.
    s_input->moveTo(card.center() + QPoint(0, 10), desktop);
    s_input->moveTo(card.center(), desktop);
    ASSERT_TRUE(waitFor(QStringLiteral("card-hovered 0"), QStringLiteral("true")));
    s_input->pressButton();
    // Up within the card, step by step, until the drag has begun.
    QPoint at = card.center();
    for (int step = 0; step < 10 && !s_program->ask(QStringLiteral("shelf-drag")).startsWith(u"dragging"); ++step) {
        at.ry() -= 8;
        s_input->moveTo(at, desktop);
        (void)QTest::qWaitFor([] { return s_program->ask(QStringLiteral("shelf-drag")).startsWith(u"dragging"); }, 1000);
    }
    ASSERT_TRUE(s_program->ask(QStringLiteral("shelf-drag")).startsWith(u"dragging")) << "the drag never began";
    // Out of the shelf and over the field, where the button comes up.
    const QPoint over(secondOutput.center().x(), secondOutput.top() + 200);
    for (int step = 1; step <= 8; ++step)
        s_input->moveTo(at + (over - at) * step / 8, desktop);
    s_input->releaseButton();
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-drag"), QStringLiteral("none"))) << s_program->ask(QStringLiteral("shelf-drag")).toStdString();
    // The shelf may go, as the keyboard follows the pointer to the window
    // below: the picture is taken once it has slid away, or once it is
    // clear that it stays.
    (void)QTest::qWaitFor([] { return s_program->ask(QStringLiteral("shelf-visible")) == u"false"; }, 3000);
    screenshot(QStringLiteral("wayland-drag-released-over-wayland-window"), secondOutput);
    s_input->moveTo(over + QPoint(60, 40), desktop);
    EXPECT_EQ(s_program->ask(QStringLiteral("shelf-drag")), QStringLiteral("none"));
    EXPECT_EQ(field->text(), QString()) << "something was dropped";
    if (s_program->ask(QStringLiteral("shelf-visible")) == u"true") {
        s_input->press(KEY_ESC);
        s_input->press(KEY_ESC);
        EXPECT_TRUE(waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false"))) << "the shelf no longer answers Escape";
    }
    // The next showing opens with no drag left over.
    ASSERT_TRUE(showShelf());
    EXPECT_EQ(s_program->ask(QStringLiteral("shelf-drag")), QStringLiteral("none"));
    s_input->press(KEY_ESC);
    EXPECT_TRUE(waitFor(QStringLiteral("shelf-visible"), QStringLiteral("false")));
}

// Among tiled windows Settings floats at the size its content is drawn for,
// within the output, instead of taking a column of the tiling.
TEST_F(PanelsOnWayland, SettingsFloatsAmongTiledWindowsAtItsOwnSize)
{
    s_input->moveTo(secondOutput.center(), desktop);
    auto left = s_world->openTextField(QStringLiteral("org.example.TiledLeft"));
    auto right = s_world->openTextField(QStringLiteral("org.example.TiledRight"));
    ASSERT_TRUE(left && left->isReady() && right && right->isReady());
    ASSERT_EQ(s_program->ask(QStringLiteral("trigger Settings")), QStringLiteral("ok"));
    ASSERT_TRUE(waitFor(QStringLiteral("settings-visible"), QStringLiteral("true")));
    EXPECT_TRUE(QTest::qWaitFor([] { return managedWindows().contains(QStringLiteral("Vorlen Settings|Vorlen|floating")); }, 10000))
        << managedWindows().join(u' ').toStdString();
    QRect frame;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        frame = rectOf(s_program->ask(QStringLiteral("front-window-rect")));
        return frame.width() >= 560 && frame.height() >= 360;
    }, 10000)) << "cut to " << frame.width() << "x" << frame.height();
    EXPECT_TRUE(firstOutput.contains(frame) || secondOutput.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    QTest::qWait(1000);
    screenshot(QStringLiteral("wayland-settings-floating"), secondOutput);
    // Escape closes it, as it closes the program's other windows.
    s_input->press(KEY_ESC);
    EXPECT_TRUE(waitFor(QStringLiteral("settings-visible"), QStringLiteral("false")));
}

} // namespace
} // namespace vorlen
