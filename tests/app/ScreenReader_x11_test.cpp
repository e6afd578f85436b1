// The real program read and driven the way a screen reader user does: only
// keys, and everything learned over the accessibility bus, from the registry
// down. One walk per program run, since each run is costly under the
// sanitizers.
#include "AtspiClient.h"
#include "RunningProgram.h"
#include "support/X11Desktop.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using vorlen::test::AtspiClient;
using vorlen::test::AtspiEvent;
using vorlen::test::AtspiKeystroke;
using vorlen::test::AtspiNode;
using vorlen::test::copyWithXclip;
using vorlen::test::PasteTargetProcess;
using vorlen::test::pressKeys;
using vorlen::test::pressOnKeyboard;
using vorlen::test::RunningProgram;
using vorlen::test::RunningProgramOptions;
using vorlen::test::stopKeyRepeat;
using vorlen::test::typeText;
using vorlen::test::writeSetUpPreferences;

constexpr int keysymKeypadEnter = 0xff8d;
constexpr int keysymKeypadUp = 0xff97;
constexpr int keysymKeypadDown = 0xff99;
constexpr int keysymUp = 0xff52;
constexpr int keysymInsert = 0xff63;
constexpr int keysymT = 0x74;
constexpr int keysymRight = 0xff53;
constexpr int keysymControl = 0xffe3;
constexpr quint32 controlBit = 4;
constexpr quint32 roleList = 31;
constexpr quint32 stateActive = 1;
constexpr quint32 stateFocused = 12;

// A copy longer than the store's preview title: a reader hears it whole,
// in the helper's row as on the card.
const QString longCopy = QStringLiteral(
    "Quarterly planning summary for the design team: we agreed to ship the new onboarding flow before the spring "
    "release, keeping the old one behind a switch for the teams that still need it, and to review every translation first.");
const QString& longCopyName = longCopy;

// An editor of another toolkit (GTK's), whose toolkit tells the bus of each
// focus change the X server reports at once, as most editors' do (the
// program's own toolkit waits a moment first).
class GtkEditor {
public:
    GtkEditor()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(VORLEN_SOURCE_DIR "/tests/programs/gtk_editor.py") });
        m_ready = m_process.waitForStarted(5000) && readLine() == u"ready";
    }
    ~GtkEditor()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isReady() const { return m_ready; }
    QString text()
    {
        m_process.write("text\n");
        return readLine().replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    QString waitForText(const QString& expected)
    {
        QString last;
        static_cast<void>(QTest::qWaitFor([&] { return (last = text()) == expected; }, 10000));
        return last;
    }

private:
    QString readLine()
    {
        static_cast<void>(QTest::qWaitFor([&] { return m_process.canReadLine() || m_process.state() != QProcess::Running; }, 20000));
        return m_process.canReadLine() ? QString::fromUtf8(m_process.readLine()).chopped(1) : QString();
    }

    QProcess m_process;
    bool m_ready = false;
};

// The program over its own home, published on the accessibility bus, with a
// reader connected that listens as a reader does.
struct ReaderSession {
    QTemporaryDir home;
    std::unique_ptr<RunningProgram> program;
    std::unique_ptr<AtspiClient> reader;
    AtspiNode application;

    // Empty once started; otherwise why the session could not be, which
    // fails the test: the suite's world is installed wherever it runs.
    QString start(bool setUp)
    {
        // Keys held longer than the server's repeat delay on a busy machine would act twice.
        stopKeyRepeat();
        QString whyNot;
        reader = AtspiClient::connectToSession(&whyNot);
        if (!reader)
            return whyNot;
        // A reader registers for events before any program shows: the
        // program's bridge then sends them and hands its keys over.
        reader->listenTo(QStringLiteral("object:"));
        reader->listenTo(QStringLiteral("window:"));
        if (setUp)
            writeSetUpPreferences(home.path());
        // A text of ours replaces whatever an earlier test left on the
        // shared clipboard, so the program's first look finds nothing slow.
        copyWithXclip("before the program started");
        // Nobody announces a reader on this bus: the program is told to publish itself.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // No leak check: the toolkit's bridge keeps a copy of each key event it
        // hands the reader until the reader answers, and drops the copies
        // still waiting when the program quits. Debian's Qt names no frame of
        // the bridge there, so nothing narrower than the whole library could
        // suppress them; the other whole-program suites check the program.
        program = std::make_unique<RunningProgram>(home.path(), RunningProgramOptions { .checksLeaks = false });
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        return {};
    }

    bool join()
    {
        const std::optional<AtspiNode> found = reader->application(QStringLiteral("Vorlen"), 30000);
        if (found)
            application = *found;
        return found.has_value();
    }

    // The name of what last took the focus, as a reader follows it.
    QString lastFocused() const
    {
        const QList<AtspiEvent>& events = reader->events();
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].type == u"object:state-changed:focused" && events[i].detail1 == 1)
                return reader->name(events[i].source);
        return {};
    }
    std::optional<AtspiNode> lastFocusedNode() const
    {
        const QList<AtspiEvent>& events = reader->events();
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].type == u"object:state-changed:focused" && events[i].detail1 == 1)
                return events[i].source;
        return std::nullopt;
    }
    // Waits until the focus rests on something named `name`.
    bool waitForFocus(const QString& name, int milliseconds = 8000)
    {
        return QTest::qWaitFor([&] { return lastFocused() == name; }, milliseconds);
    }
    // Waits until the reader's focus has come to rest on the card the program
    // has selected, so that a check of the focus cannot pass on an event
    // from before the last key.
    bool waitForSelectedCard(int milliseconds = 10000)
    {
        return QTest::qWaitFor([&] {
            const QString selected = program->ask(QStringLiteral("shelf-selected"));
            return selected != u"none" && lastFocused() == selected;
        }, milliseconds);
    }
    // Waits until what the reader was last told has the focus is what the
    // program's keys act on: one object for the keyboard and the reader.
    bool waitForSameFocus(int milliseconds = 10000)
    {
        return QTest::qWaitFor([&] {
            const QString held = program->ask(QStringLiteral("keyboard-focus"));
            return held != u"none" && lastFocused() == held;
        }, milliseconds);
    }
    QString eventReport() const
    {
        QStringList lines;
        for (const AtspiEvent& e : reader->events())
            if (e.type.startsWith(u"object:state-changed:focused") || e.type.startsWith(u"focus") || e.type.startsWith(u"window"))
                lines << e.type + u' ' + QString::number(e.detail1) + u' ' + reader->name(e.source);
        return lines.join(u'\n');
    }
    QString focusReport() const
    {
        return QStringLiteral("reader: ") + lastFocused() + QStringLiteral(", keyboard: ")
            + program->ask(QStringLiteral("keyboard-focus")) + u'\n' + eventReport();
    }
    // Presses `keys` until the focus rests on `name` (at most `presses`
    // times). The program may be there before the reader hears of it, most
    // of all on a loaded machine: another press then would pass it by, so
    // from there the reader is waited for.
    bool pressUntilFocused(const QString& keys, const QString& name, int presses = 40)
    {
        const auto programThere = [&] { return program->ask(QStringLiteral("keyboard-focus")) == name; };
        for (int i = 0; i < presses; ++i) {
            if (lastFocused() == name)
                return true;
            if (programThere())
                return waitForFocus(name, 10000);
            pressKeys(keys);
            static_cast<void>(QTest::qWaitFor([&] { return lastFocused() == name || programThere(); }, 400));
        }
        return lastFocused() == name || (programThere() && waitForFocus(name, 10000));
    }
    // Every notification said since the events were last cleared.
    QStringList notifications() const
    {
        QStringList said;
        for (const AtspiEvent& event : reader->events())
            if (event.type == u"object:state-changed:showing" && event.detail1 == 1
                && reader->role(event.source) == 101 /* notification */)
                said.append(event.name);
        return said;
    }
    // Whether a notification starting with `prefix` was said.
    bool wasSaid(QStringView prefix) const
    {
        const QStringList said = notifications();
        return std::any_of(said.begin(), said.end(), [&](const QString& text) { return text.startsWith(prefix); });
    }
    std::optional<AtspiNode> find(quint32 role, const QString& name) const { return reader->find(application, role, name); }
    QString ask(const QString& command) { return program->ask(command); }
};

} // namespace

// Keys a reader keeps never reach the paste helper or the shelf; the shelf's showing and a
// folder switch end on the selected clip; the search field answers for the
// text at its end; and a clip is moved, renamed and a folder made and
// deleted with keys alone, before Settings is changed control by control.
TEST(ScreenReader, AKeyboardAndScreenReaderUserWalksTheShelfAndSettings)
{
    ReaderSession s;
    if (const QString skip = s.start(true); !skip.isEmpty())
        FAIL() << skip.toStdString();
    std::atomic<bool> insertDown = false;
    // The reader keeps Where Am I (keypad Enter), flat review (the keypad's
    // arrows), its modifier and Insert+T.
    ASSERT_TRUE(s.reader->listenToKeys([&](const AtspiKeystroke& key) {
        if (key.keysym == keysymInsert) {
            insertDown = key.isPress;
            return true;
        }
        return key.keysym == keysymKeypadEnter || key.keysym == keysymKeypadUp || key.keysym == keysymKeypadDown
            || (insertDown && key.keysym == keysymT);
    }));
    RunningProgram& program = *s.program;
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_EQ(program.askUntil(QStringLiteral("capture-settled"), QStringLiteral("true")), QStringLiteral("true"));
    int held = program.ask(QStringLiteral("clip-count")).toInt();
    for (const QString& text : { longCopy, QStringLiteral("alpha note"), QStringLiteral("beta note"), QStringLiteral("gamma note") }) {
        const QString count = QString::number(++held);
        copyWithXclip(text.toUtf8());
        ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), count), count);
    }
    ASSERT_TRUE(s.join()) << "the program never joined the registry";
    QString status = program.ask(QStringLiteral("status"));
    const auto presses = [&](int keysym) {
        const QList<AtspiKeystroke> heard = s.reader->keystrokes();
        return std::count_if(heard.begin(), heard.end(), [&](const AtspiKeystroke& k) { return k.isPress && k.keysym == keysym; });
    };

    // The paste helper over another program, whose toolkit hands its keys to
    // the reader as an editor's does, typed on the keyboard itself: the
    // reader's keys are the reader's, whether the helper takes the key
    // (keypad Enter) or plays it on to the editor (the rest).
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    PasteTargetProcess editor;
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    ASSERT_TRUE(editor.isReady());
    ASSERT_TRUE(editor.activate());
    ASSERT_EQ(program.ask(QStringLiteral("paste-helper show 400 300")), QStringLiteral("0"));
    const int focusLosses = editor.focusLosses();
    // The first key each program asks about wakes the reader's path (see
    // the shelf's below): the editor's with Insert, the helper's with Up,
    // which does nothing on the first row.
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("Insert Up")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses(keysymInsert) == 1 && presses(keysymUp) == 1; }, 10000));
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("KP_Enter KP_Down KP_Down KP_Up Insert+t")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses(keysymT) == 1; }, 10000));
    EXPECT_EQ(presses(keysymKeypadEnter), 1);
    EXPECT_EQ(presses(keysymKeypadDown), 2);
    EXPECT_EQ(presses(keysymKeypadUp), 1);
    // Nothing pasted, nothing typed, the selection where it was, and the
    // editor never told that it lost the keyboard.
    EXPECT_EQ(program.ask(QStringLiteral("paste-helper")), QStringLiteral("0"));
    EXPECT_EQ(editor.text(), QString());
    EXPECT_EQ(program.ask(QStringLiteral("status")), status);
    // Its own keys are still its own.
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("Down")));
    EXPECT_EQ(program.askUntil(QStringLiteral("paste-helper"), QStringLiteral("1")), QStringLiteral("1"));
    EXPECT_EQ(editor.focusLosses(), focusLosses);
    // Made through XTEST, as an on-screen keyboard makes them, they come to
    // it too, with the editor never told it lost the keyboard; Shift+Down
    // let go Shift first leaves no Shift held in the editor.
    ASSERT_TRUE(pressKeys(QStringLiteral("Down Up shift+Down")));
    EXPECT_EQ(program.askUntil(QStringLiteral("paste-helper"), QStringLiteral("2")), QStringLiteral("2"));
    editor.clear();
    ASSERT_TRUE(pressKeys(QStringLiteral("x")));
    EXPECT_EQ(editor.waitForText(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(editor.focusLosses(), focusLosses);
    // A reader that answers late, as a busy machine's does, still keeps its
    // keys: keypad Enter answered half a second late pastes nothing, and Up,
    // answered after it, moves the row once both answers are in.
    s.reader->setAnswerDelay(500);
    editor.clear();
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("KP_Enter Up")));
    EXPECT_EQ(program.askUntil(QStringLiteral("paste-helper"), QStringLiteral("1")), QStringLiteral("1"));
    EXPECT_EQ(editor.text(), QString());
    s.reader->setAnswerDelay(0);
    // The list holds the clips alone, each named as its card is.
    const std::optional<AtspiNode> recent = s.find(roleList, QStringLiteral("Recent clips"));
    ASSERT_TRUE(recent);
    const QList<AtspiNode> rows = s.reader->children(*recent);
    EXPECT_EQ(rows.size(), program.ask(QStringLiteral("clip-count")).toInt());
    const auto names = [&](const AtspiNode& list) {
        QStringList found;
        for (const AtspiNode& item : s.reader->children(list))
            found.append(s.reader->name(item));
        return found;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return names(*recent).contains(longCopyName); }, 10000))
        << names(*recent).join(u'|').toStdString();
    s.reader->clearEvents();
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("Escape")));
    ASSERT_EQ(program.askUntil(QStringLiteral("paste-helper"), QStringLiteral("hidden")), QStringLiteral("hidden"));
    // Gone, the helper tells a reader that its window is no longer active:
    // what has the focus on the bus is the editor's field, and nothing of
    // the program is active or focused.
    const auto heard = [&](const QString& type, int detail) {
        const QList<AtspiEvent>& events = s.reader->events();
        return std::any_of(events.begin(), events.end(), [&](const AtspiEvent& e) { return e.type == type && e.detail1 == detail; });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard(QStringLiteral("window:deactivate"), 0); }, 10000)) << s.eventReport().toStdString();
    const auto focusedIn = [&](const AtspiNode& application) {
        return s.reader->find(application, [&](const AtspiNode& node) { return s.reader->hasState(node, stateFocused); });
    };
    const auto activeIn = [&](const AtspiNode& application) {
        return s.reader->find(application, [&](const AtspiNode& node) { return s.reader->hasState(node, stateActive); }, 1);
    };
    const std::optional<AtspiNode> editorApplication = s.reader->application(QStringLiteral("paste_target"), 10000);
    ASSERT_TRUE(editorApplication);
    const std::optional<AtspiNode> editorFocus = focusedIn(*editorApplication);
    ASSERT_TRUE(editorFocus);
    EXPECT_EQ(s.reader->role(*editorFocus), AtspiClient::roleText);
    EXPECT_FALSE(focusedIn(s.application));
    EXPECT_FALSE(activeIn(s.application));

    // Over an editor whose toolkit tells the bus of each focus change at
    // once: when the helper goes, after Escape followed at once by a key and
    // after a paste, the editor's window says it is active after the
    // helper's said it no longer is, so that a reader follows the user back
    // to it whatever key comes next (told only of the helper's going, Orca
    // kept no window and let its own keys through to the document). The
    // bus's focus is then the editor's text, and a key typed there is the
    // reader's.
    GtkEditor gtk;
    ASSERT_TRUE(gtk.isReady());
    const std::optional<AtspiNode> gtkApplication = s.reader->application(QStringLiteral("gtk_editor"), 10000);
    ASSERT_TRUE(gtkApplication);
    const auto editorActivatedAfterTheHelperWent = [&] {
        const QList<AtspiEvent>& events = s.reader->events();
        qsizetype gone = -1;
        for (qsizetype i = 0; i < events.size(); ++i)
            if (events[i].type == u"window:deactivate" && events[i].source.service == s.application.service)
                gone = i;
        return gone >= 0 && std::any_of(events.begin() + gone + 1, events.end(), [&](const AtspiEvent& e) {
            return e.type == u"window:activate" && e.source.service == gtkApplication->service;
        });
    };
    const auto theReaderIsBackInTheEditor = [&](const QString& text) {
        EXPECT_TRUE(QTest::qWaitFor(editorActivatedAfterTheHelperWent, 10000)) << s.eventReport().toStdString();
        const std::optional<AtspiNode> focused = focusedIn(*gtkApplication);
        ASSERT_TRUE(focused);
        EXPECT_EQ(s.reader->role(*focused), AtspiClient::roleText);
        EXPECT_TRUE(activeIn(*gtkApplication));
        EXPECT_FALSE(activeIn(s.application));
        const qsizetype before = presses(keysymKeypadEnter);
        ASSERT_TRUE(pressOnKeyboard(QStringLiteral("KP_Enter")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return presses(keysymKeypadEnter) == before + 1; }, 10000));
        EXPECT_EQ(gtk.text(), text);
    };
    const auto showTheHelper = [&] {
        program.ask(QStringLiteral("paste-helper show 400 300"));
        ASSERT_EQ(program.askUntil(QStringLiteral("paste-helper"), QStringLiteral("0")), QStringLiteral("0"));
        // Its row has the reader's focus.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const std::optional<AtspiNode> focused = s.lastFocusedNode();
            return focused && focused->service == s.application.service;
        }, 10000)) << s.eventReport().toStdString();
    };
    s.reader->clearEvents();
    showTheHelper();
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("Escape KP_Enter")));
    ASSERT_EQ(program.askUntil(QStringLiteral("paste-helper"), QStringLiteral("hidden")), QStringLiteral("hidden"));
    theReaderIsBackInTheEditor(QString());
    s.reader->clearEvents();
    showTheHelper();
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("Return")));
    ASSERT_EQ(gtk.waitForText(QStringLiteral("gamma note")), QStringLiteral("gamma note"));
    theReaderIsBackInTheEditor(QStringLiteral("gamma note"));
    // The paste put the clip on the clipboard, which the program saw.
    ASSERT_EQ(program.askUntil(QStringLiteral("capture-settled"), QStringLiteral("true")), QStringLiteral("true"));

    // Paused and resumed with no window of the program on screen (from the
    // tray's menu, as by the global shortcut), the program says so itself,
    // in a notification a reader speaks whatever program the user is in.
    s.reader->clearEvents();
    ASSERT_EQ(program.ask(QStringLiteral("trigger Pause Capture")), QStringLiteral("ok"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.wasSaid(u"Capture paused"); }, 10000)) << s.notifications().join(u'|').toStdString();
    ASSERT_EQ(program.askUntil(QStringLiteral("trigger Resume Capture"), QStringLiteral("ok")), QStringLiteral("ok"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.wasSaid(u"Capture resumed"); }, 10000)) << s.notifications().join(u'|').toStdString();
    // Nothing of the program took the keyboard or the reader's focus for it.
    EXPECT_FALSE(activeIn(s.application));
    EXPECT_TRUE(activeIn(*gtkApplication));
    status = program.ask(QStringLiteral("status"));

    const qsizetype insertsBefore = presses(keysymInsert);
    const qsizetype tsBefore = presses(keysymT);
    const qsizetype keypadEntersBefore = presses(keysymKeypadEnter);

    // Shown, the shelf ends on its selected clip, the newest.
    s.reader->clearEvents();
    ASSERT_EQ(program.ask(QStringLiteral("trigger Show Shelf")), QStringLiteral("ok"));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-ready"), QStringLiteral("true")), QStringLiteral("true"));
    EXPECT_TRUE(s.waitForFocus(QStringLiteral("gamma note"))) << s.lastFocused().toStdString();
    // Its window, which a reader names as it becomes active, is the shelf.
    const auto activated = [&] {
        QStringList names;
        for (const AtspiEvent& e : s.reader->events())
            if (e.type == u"window:activate" && e.source.service == s.application.service)
                names.append(s.reader->name(e.source));
        return names;
    };
    EXPECT_EQ(activated(), QStringList { QStringLiteral("Vorlen Shelf") }) << s.eventReport().toStdString();
    const std::optional<AtspiNode> historyList = s.find(roleList, QStringLiteral("Clipboard History"));
    ASSERT_TRUE(historyList);
    EXPECT_TRUE(QTest::qWaitFor([&] { return names(*historyList).contains(longCopyName); }, 10000))
        << names(*historyList).join(u'|').toStdString();
    // The keyboard is where the reader is: on the clip, not in the search
    // field, so the Menu key opens the clip's menu straight away.
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("Menu")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("popup-menu")).contains(u"Move to"); }, 10000))
        << program.ask(QStringLiteral("popup-menu")).toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    ASSERT_EQ(program.askUntil(QStringLiteral("popup-menu"), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));

    // A key the shelf ignores goes to the reader.
    ASSERT_TRUE(pressKeys(QStringLiteral("Insert")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses(keysymInsert) == insertsBefore + 1; }, 10000));

    // The reader's keys go to the reader: nothing pasted, nothing typed.
    ASSERT_TRUE(pressKeys(QStringLiteral("KP_Enter")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Insert+t")));
    // The last key heard means the program has had all three to refuse.
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses(keysymT) == tsBefore + 1; }, 10000));
    EXPECT_EQ(presses(keysymKeypadEnter), keypadEntersBefore + 1);
    EXPECT_EQ(presses(keysymInsert), insertsBefore + 2);
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));
    EXPECT_EQ(program.ask(QStringLiteral("status")), status);
    const std::optional<AtspiNode> search = s.find(AtspiClient::roleText, QStringLiteral("Search"));
    ASSERT_TRUE(search);
    EXPECT_EQ(s.reader->text(*search), QString());
    // The same on the shelf: keypad Enter answered late pastes nothing, and
    // Right, answered after it, moves the selection once both are in.
    s.reader->setAnswerDelay(500);
    ASSERT_TRUE(pressKeys(QStringLiteral("KP_Enter Right")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("shelf-selected")) != u"gamma note"; }, 10000));
    // A status that tells of a paste means the registry let keypad Enter
    // through: it stops waiting for a listener after three seconds.
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true"))
        << "status: " << program.ask(QStringLiteral("status")).toStdString();
    EXPECT_EQ(gtk.text(), QStringLiteral("gamma note"));
    s.reader->setAnswerDelay(0);
    ASSERT_TRUE(pressKeys(QStringLiteral("Left")));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-selected"), QStringLiteral("gamma note")), QStringLiteral("gamma note"));

    // Typed into the search, the field answers for the word at its end:
    // the question that once froze the program.
    ASSERT_TRUE(typeText(QStringLiteral("fox")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.reader->text(*search) == u"fox"; }, 5000));
    for (const quint32 boundary : { 1u, 3u, 5u }) {
        const std::optional<QString> answer = s.reader->textAtOffset(*search, 3, boundary, 5000);
        ASSERT_TRUE(answer) << "no answer for boundary " << boundary;
        EXPECT_EQ(*answer, QStringLiteral("fox"));
    }
    // Escape empties the search, says so, and leaves the keyboard and the
    // reader on a clip: the search found none, so on the first.
    s.reader->clearEvents();
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("shelf-clips")).startsWith(u"gamma note"); }, 10000));
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-selected"), QStringLiteral("gamma note")), QStringLiteral("gamma note"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.wasSaid(u"Search cleared"); }, 5000)) << s.notifications().join(u'|').toStdString();
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));
    s.reader->clearEvents();
    ASSERT_TRUE(pressKeys(QStringLiteral("Right")));
    ASSERT_TRUE(s.waitForSelectedCard()) << s.lastFocused().toStdString() << s.eventReport().toStdString();
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Left"), QStringLiteral("gamma note")));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-selected"), QStringLiteral("gamma note")), QStringLiteral("gamma note"));

    // The Menu key opens the card's menu; its Move to submenu moves it.
    ASSERT_TRUE(pressKeys(QStringLiteral("Menu")));
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Down"), QStringLiteral("Move to"), 8));
    ASSERT_TRUE(pressKeys(QStringLiteral("Right")));
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Down"), QStringLiteral("Text Notes"), 8));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    // The shelf goes along to the folder the clip went to.
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-folder"), QStringLiteral("Text Notes")), QStringLiteral("Text Notes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("shelf-clips")) == u"gamma note"; }, 5000))
        << program.ask(QStringLiteral("shelf-clips")).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QStringList said = s.notifications();
        return std::any_of(said.begin(), said.end(),
            [](const QString& text) { return text.startsWith(u"Moved ") && text.endsWith(u" to Text Notes"); });
    }, 5000)) << s.notifications().join(u'|').toStdString();

    // On to the next folder, which is empty: with no clip to take it, the
    // folder's tab holds the keyboard and the reader's focus, and says the
    // folder is empty. Back with Shift+Tab, the switch ends on the clip there.
    ASSERT_TRUE(pressKeys(QStringLiteral("Tab")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("shelf-folder")) != u"Text Notes"; }, 5000));
    const QString emptyFolder = program.ask(QStringLiteral("shelf-folder"));
    EXPECT_EQ(program.askUntil(QStringLiteral("keyboard-focus"), emptyFolder), emptyFolder);
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    if (const std::optional<AtspiNode> tab = s.lastFocusedNode()) {
        EXPECT_EQ(s.reader->role(*tab), AtspiClient::rolePageTab);
        EXPECT_TRUE(s.reader->description(*tab).startsWith(emptyFolder + QStringLiteral(" is empty")))
            << s.reader->description(*tab).toStdString();
    }
    s.reader->clearEvents();
    ASSERT_TRUE(pressKeys(QStringLiteral("shift+Tab")));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-folder"), QStringLiteral("Text Notes")), QStringLiteral("Text Notes"));
    EXPECT_TRUE(s.waitForFocus(QStringLiteral("gamma note"))) << s.lastFocused().toStdString();

    // F2 renames it; the card says its new name.
    s.reader->clearEvents();
    ASSERT_TRUE(pressKeys(QStringLiteral("F2")));
    // Keys sent before the field holds the keyboard would reach the search.
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Title"), 10000)) << s.lastFocused().toStdString();
    // The field, named "Title" and holding the title, selected, takes the
    // focus once: told of it twice, a reader hears it come, go and come,
    // and reads only the selection.
    const AtspiNode titleField = *s.lastFocusedNode();
    EXPECT_FALSE(s.reader->text(titleField).isEmpty());
    QTest::qWait(500);
    int titleFocusEvents = 0;
    for (const AtspiEvent& event : s.reader->events())
        if (event.type == u"object:state-changed:focused" && s.reader->name(event.source) == u"Title")
            ++titleFocusEvents;
    EXPECT_EQ(titleFocusEvents, 1) << s.eventReport().toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(typeText(QStringLiteral("Gamma renamed")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("clip-titles")).contains(u"Gamma renamed"); }, 5000))
        << program.ask(QStringLiteral("clip-titles")).toStdString();
    // The field gone, the card has the focus again, under its new name.
    EXPECT_TRUE(s.waitForFocus(QStringLiteral("Gamma renamed. gamma note"))) << s.lastFocused().toStdString();

    // An AI action that fails (no model server answers here) shows its error
    // on the card: a dialog named by its title, its message, Close reached
    // with Tab, and Escape back on the card with the shelf still in use.
    ASSERT_EQ(program.ask(QStringLiteral("ai summarize 0")), QStringLiteral("ok"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("ai-result")) != u"none"; }, 30000));
    const QString errorTitle = program.ask(QStringLiteral("ai-result")).section(u'|', 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.find(AtspiClient::roleDialog, errorTitle).has_value(); }, 10000))
        << errorTitle.toStdString();
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Close"), 4)) << s.lastFocused().toStdString();
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(s.waitForFocus(QStringLiteral("Gamma renamed. gamma note"))) << s.lastFocused().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("shelf-ready")) == u"true"; }, 10000));
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();

    // A folder made from Clipboard History's menu on its tab (F6, the Menu key)...
    ASSERT_TRUE(pressKeys(QStringLiteral("F6")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Text Notes")));
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Left"), QStringLiteral("Clipboard History"), 6));
    ASSERT_TRUE(pressKeys(QStringLiteral("Menu")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("New Folder")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Folder name"), 10000)) << s.lastFocused().toStdString();
    ASSERT_TRUE(typeText(QStringLiteral("Trips")));
    // Tab walks on from the name to the colours and the buttons: a colour
    // is chosen and the folder made with keys alone.
    ASSERT_TRUE(pressKeys(QStringLiteral("Tab")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.lastFocused().endsWith(u" folder color"); }, 5000))
        << s.lastFocused().toStdString();
    const QString firstColour = s.lastFocused();
    ASSERT_TRUE(pressKeys(QStringLiteral("Right")));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QString name = s.lastFocused();
        return name.endsWith(u" folder color") && name != firstColour;
    }, 5000)) << s.lastFocused().toStdString();
    const AtspiNode colour = *s.lastFocusedNode();
    EXPECT_EQ(s.reader->role(colour), AtspiClient::roleRadioButton);
    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.reader->hasState(colour, AtspiClient::stateChecked); }, 5000));
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Create"), 12));
    s.reader->clearEvents();
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    const std::optional<AtspiNode> tabs = s.find(AtspiClient::rolePageTabList, QStringLiteral("Folders"));
    ASSERT_TRUE(tabs);
    // A reader counts the list's children as its tabs: the folders, and nothing else.
    const auto tabCount = [&] { return s.reader->children(*tabs).size(); };
    const auto folderCount = [&] { return program.ask(QStringLiteral("folder-names")).split(u'|').size(); };
    const auto hasTrips = [&] {
        for (const AtspiNode& tab : s.reader->children(*tabs))
            if (s.reader->name(tab) == u"Trips")
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(hasTrips, 5000));
    // ...and deleted from its own menu, through the confirmation's buttons.
    // Saved, the new folder is selected and the tabs, where the editor was
    // opened from, hold the keyboard again: the reader is on the new tab with
    // no key pressed (F6 here would leave the tabs for the folder's clips).
    ASSERT_EQ(program.ask(QStringLiteral("shelf-folder")), QStringLiteral("Trips"));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Trips"))) << s.lastFocused().toStdString();
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    EXPECT_EQ(tabCount(), folderCount());
    // The closing field hands the keyboard straight back: the search never
    // takes the focus on the way.
    for (const AtspiEvent& event : s.reader->events())
        EXPECT_FALSE(event.type == u"object:state-changed:focused" && event.detail1 == 1
            && s.reader->name(event.source) == u"Search");
    ASSERT_TRUE(pressKeys(QStringLiteral("Menu")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Rename"))) << s.lastFocused().toStdString() << " menu=" << program.ask(QStringLiteral("popup-menu")).toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("Down")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Delete")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    // The question is a dialog, said once as the keyboard enters it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.find(AtspiClient::roleDialog, QStringLiteral("Delete Trips?")).has_value(); }, 5000));
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Delete Folder and Clips"), 3));
    s.reader->clearEvents();
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hasTrips(); }, 5000));
    // Said, and not drowned by what comes after it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.wasSaid(u"Deleted Trips"); }, 5000)) << s.notifications().join(u'|').toStdString();
    // The keys act on the tabs, where the reader is too, not in the search field.
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();

    // Brought back by an undo, the folder is where the keyboard and the
    // reader are, on one object.
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+z")));
    ASSERT_TRUE(QTest::qWaitFor(hasTrips, 10000));
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();

    // A folder made from the New folder button: the editor is a dialog named
    // by its title, its name field holding the keyboard; created, the new
    // folder is empty and its tab holds the keyboard and the reader's focus.
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("New folder"), 12));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Folder name"), 10000)) << s.lastFocused().toStdString();
    EXPECT_TRUE(s.find(AtspiClient::roleDialog, QStringLiteral("New Folder")).has_value());
    ASSERT_TRUE(typeText(QStringLiteral("Receipts")));
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Create"), 12));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-folder"), QStringLiteral("Receipts")), QStringLiteral("Receipts"));
    EXPECT_EQ(program.askUntil(QStringLiteral("keyboard-focus"), QStringLiteral("Receipts")), QStringLiteral("Receipts"));
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    EXPECT_EQ(tabCount(), folderCount());

    // Tab past the last folder reaches the header's buttons; Settings opens.
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Settings"), 12));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    ASSERT_EQ(program.askUntil(QStringLiteral("settings-visible"), QStringLiteral("true")), QStringLiteral("true"));
    // It opens with the keyboard, and the reader, on its first stop.
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("General"))) << s.focusReport().toStdString();
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();

    // A switch: a check box that saves as it toggles.
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Strip Formatting on Paste")));
    const AtspiNode strip = *s.lastFocusedNode();
    EXPECT_EQ(s.reader->role(strip), AtspiClient::roleCheckBox);
    const bool wasChecked = s.reader->hasState(strip, AtspiClient::stateChecked);
    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.reader->hasState(strip, AtspiClient::stateChecked) != wasChecked; }, 5000));
    // Its action over the bus does what a click does: it flips it back.
    ASSERT_TRUE(s.reader->actionNames(strip).contains(QStringLiteral("Toggle")))
        << s.reader->actionNames(strip).join(u',').toStdString();
    ASSERT_TRUE(s.reader->doAction(strip, QStringLiteral("Toggle")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.reader->hasState(strip, AtspiClient::stateChecked) == wasChecked; }, 5000));
    // An option of a segmented control: a radio button. Tab stops on the
    // chosen one alone (System); the arrows choose the others.
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("System")));
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Right"), QStringLiteral("Dark"), 4));
    const AtspiNode dark = *s.lastFocusedNode();
    EXPECT_EQ(s.reader->role(dark), AtspiClient::roleRadioButton);
    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.reader->hasState(dark, AtspiClient::stateChecked); }, 5000));

    // A page tab: Clips Data, reached backwards through the sidebar.
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Clips Data")));
    EXPECT_EQ(s.reader->role(*s.lastFocusedNode()), AtspiClient::rolePageTab);
    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    ASSERT_EQ(program.askUntil(QStringLiteral("settings-pane"), QStringLiteral("Clips Data")), QStringLiteral("Clips Data"));
    // The page that came is said, the keyboard staying on its tab.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.wasSaid(u"Clips Data pane"); }, 5000)) << s.notifications().join(u'|').toStdString();
    // A slider reads its value, not its stop.
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Clipboard History size")));
    const AtspiNode history = *s.lastFocusedNode();
    EXPECT_EQ(s.reader->role(history), AtspiClient::roleSlider);
    const std::optional<double> before = s.reader->currentValue(history);
    ASSERT_TRUE(before);
    EXPECT_GE(*before, 15);
    ASSERT_TRUE(pressKeys(QStringLiteral("Left")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.reader->currentValue(history) < before; }, 5000));
    // The large-limit options: opened, walked, chosen; Escape closes them.
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Large clipboard limit")));
    const AtspiNode limit = *s.lastFocusedNode();
    EXPECT_EQ(s.reader->role(limit), AtspiClient::roleComboBox);
    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("50 MB")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Down")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("100 MB")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Large clipboard limit")));
    EXPECT_EQ(s.reader->description(limit), QStringLiteral("100 MB"));
    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("100 MB")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Large clipboard limit")));
    EXPECT_FALSE(s.reader->hasState(limit, AtspiClient::stateExpanded));
    // A button: Clear asks first; its confirmation answers Escape.
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Clear History")));
    EXPECT_EQ(s.reader->role(*s.lastFocusedNode()), AtspiClient::rolePushButton);
    // A shortcut recorder, on General: an entry holding its shortcut.
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("General")));
    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Pause capture shortcut")));
    const AtspiNode recorder = *s.lastFocusedNode();
    EXPECT_EQ(s.reader->role(recorder), AtspiClient::roleText);
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.reader->text(recorder) == u"Type shortcut"; }, 5000));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+j")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.reader->text(recorder).endsWith(u'J'); }, 5000)) << s.reader->text(recorder).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.wasSaid(u"Shortcut recorded: "); }, 5000))
        << s.notifications().join(u'|').toStdString();
    // Escape closes Settings.
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_EQ(program.askUntil(QStringLiteral("settings-visible"), QStringLiteral("false")), QStringLiteral("false"));

    EXPECT_EQ(program.quitAndWait(), 0);
}

// A text's preview read by its caret: Space opens it beside the card, which
// keeps the keyboard and the reader, told of the preview in a sentence;
// Right moves the selection and the preview follows it; Down puts the
// keyboard and the reader in the preview's text, on a caret at its start;
// Down, Ctrl+Right and End move its caret by line, word and to the line's
// end, each move told with its offset, while the shelf's selection stays;
// Escape closes the preview and gives both back to the card.
TEST(ScreenReader, ThePreviewOfATextIsReadByItsCaret)
{
    ReaderSession s;
    if (const QString skip = s.start(true); !skip.isEmpty())
        FAIL() << skip.toStdString();
    // A reader that keeps no key, to hear how each is told.
    ASSERT_TRUE(s.reader->listenToKeys([](const AtspiKeystroke&) { return false; }));
    RunningProgram& program = *s.program;
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_EQ(program.askUntil(QStringLiteral("capture-settled"), QStringLiteral("true")), QStringLiteral("true"));
    const QString older = QStringLiteral("an older note");
    const QString note = QStringLiteral("first line of the note\nsecond line of the note\nthird");
    int held = program.ask(QStringLiteral("clip-count")).toInt();
    for (const QString& text : { older, note }) {
        const QString count = QString::number(++held);
        copyWithXclip(text.toUtf8());
        ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), count), count);
    }
    ASSERT_TRUE(s.join()) << "the program never joined the registry";
    ASSERT_EQ(program.ask(QStringLiteral("trigger Show Shelf")), QStringLiteral("ok"));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-ready"), QStringLiteral("true")), QStringLiteral("true"));
    ASSERT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    const QString card = s.lastFocused();
    const QString selected = program.ask(QStringLiteral("shelf-selected"));
    // The answer comes on one line.
    ASSERT_EQ(selected, QString(note).replace(u'\n', u' '));

    // The preview's text as the reader finds it in the open preview.
    const auto previewText = [&](const QString& text) {
        std::optional<AtspiNode> found;
        QTest::qWaitFor([&] {
            found = s.reader->find(s.application, [&](const AtspiNode& node) {
                return s.reader->role(node) == AtspiClient::roleText && s.reader->name(node).startsWith(u"Preview of ")
                    && s.reader->text(node) == text;
            });
            return found.has_value();
        }, 10000);
        return found;
    };
    const auto readerWasToldOfThePreview = [&] {
        const QList<AtspiEvent>& events = s.reader->events();
        return std::any_of(events.begin(), events.end(), [&](const AtspiEvent& e) {
            return e.type == u"object:state-changed:focused" && e.detail1 == 1 && s.reader->name(e.source).startsWith(u"Preview of ");
        });
    };

    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    ASSERT_TRUE(previewText(note)) << "no preview of the note";
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.wasSaid(u"Preview of "); }, 10000)) << s.notifications().join(u'|').toStdString();
    EXPECT_EQ(s.lastFocused(), card);
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    EXPECT_FALSE(readerWasToldOfThePreview()) << s.focusReport().toStdString();

    // The shelf's arrows move the selection, and the preview with it.
    ASSERT_TRUE(pressKeys(QStringLiteral("Right")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("shelf-selected")) == older; }, 5000));
    EXPECT_TRUE(s.waitForSelectedCard()) << s.focusReport().toStdString();
    EXPECT_TRUE(previewText(older)) << "the preview did not follow the selection";
    ASSERT_TRUE(pressKeys(QStringLiteral("Left")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("shelf-selected")) == selected; }, 5000));
    EXPECT_TRUE(s.waitForFocus(card)) << s.focusReport().toStdString();
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    ASSERT_TRUE(previewText(note));
    EXPECT_FALSE(readerWasToldOfThePreview()) << s.focusReport().toStdString();

    // Down moves the keyboard and the reader into the text.
    ASSERT_TRUE(pressKeys(QStringLiteral("Down")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.lastFocused().startsWith(u"Preview of "); }, 10000))
        << s.focusReport().toStdString();
    const AtspiNode text = *s.lastFocusedNode();
    EXPECT_EQ(s.reader->role(text), AtspiClient::roleText);
    EXPECT_EQ(s.reader->text(text), note);
    EXPECT_EQ(s.reader->caretOffset(text), 0);
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();

    // Each key, the offset its move is told with, and the text a reader
    // then reads there (AT-SPI's boundaries: 1 word start, 5 line start).
    const int second = int(note.indexOf(u"second"));
    const struct {
        const char* keys;
        int offset;
        quint32 boundary;
        const char* read;
    } moves[] = {
        { "Down", second, 5, "second line of the note\n" },
        { "ctrl+Right", int(note.indexOf(u"line of the note\nthird")), 1, "line " },
        { "End", int(note.indexOf(u"\nthird")), 5, "second line of the note\n" },
        { "Down", int(note.size()), 5, "third" },
    };
    for (const auto& move : moves) {
        s.reader->clearEvents();
        ASSERT_TRUE(pressKeys(QString::fromUtf8(move.keys)));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QList<AtspiEvent>& events = s.reader->events();
            return std::any_of(events.begin(), events.end(), [&](const AtspiEvent& e) {
                return e.type == u"object:text-caret-moved" && e.source == text && e.detail1 == move.offset;
            });
        }, 5000)) << move.keys;
        EXPECT_EQ(s.reader->caretOffset(text), move.offset) << move.keys;
        EXPECT_EQ(s.reader->textAtOffset(text, move.offset, move.boundary, 5000), QString::fromUtf8(move.read)) << move.keys;
        // The keyboard stays in the text, and the shelf's selection where it was.
        EXPECT_EQ(program.ask(QStringLiteral("keyboard-focus")), s.reader->name(text)) << move.keys;
        EXPECT_EQ(program.ask(QStringLiteral("shelf-selected")), selected) << move.keys;
    }

    // Keys are told with the modifiers held before each, as the X server
    // tells them: the arrow with Control, and Control's own release with
    // Control too. Let go first, Control is the last key a reader heard of
    // the move, and Orca reads a word move (not a character) by its modifiers.
    const auto heard = [&](int keysym, bool press, quint32 control) {
        const QList<AtspiKeystroke> keys = s.reader->keystrokes();
        return std::any_of(keys.begin(), keys.end(), [&](const AtspiKeystroke& key) {
            return key.keysym == keysym && key.isPress == press && (key.modifiers & controlBit) == control;
        });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard(keysymControl, false, controlBit); }, 5000));
    EXPECT_TRUE(heard(keysymRight, true, controlBit));
    EXPECT_TRUE(heard(keysymControl, true, 0));
    EXPECT_FALSE(heard(keysymControl, true, controlBit));
    s.reader->clearEvents();
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(s.waitForFocus(card)) << s.focusReport().toStdString();
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));
    EXPECT_EQ(program.ask(QStringLiteral("shelf-selected")), selected);
    // The shelf's own keys are back: Right moves to the next card.
    ASSERT_TRUE(pressKeys(QStringLiteral("Right")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("shelf-selected")) != selected; }, 5000));
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();
    EXPECT_EQ(program.quitAndWait(), 0);
}

// A first start walked with keys alone: every control of every step is
// named, holds its value, and each step is said as it comes.
TEST(ScreenReader, OnboardingIsWalkedWithKeysAndEveryControlIsNamed)
{
    ReaderSession s;
    if (const QString skip = s.start(false); !skip.isEmpty())
        FAIL() << skip.toStdString();
    RunningProgram& program = *s.program;
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_EQ(program.askUntil(QStringLiteral("onboarding-visible"), QStringLiteral("true")), QStringLiteral("true"));
    ASSERT_TRUE(s.join());
    ASSERT_TRUE(s.waitForFocus(QStringLiteral("Continue")));
    // Escape neither closes the first start nor moves its keyboard.
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    QTest::qWait(300);
    EXPECT_EQ(program.ask(QStringLiteral("onboarding-visible")), QStringLiteral("true"));
    EXPECT_TRUE(s.waitForSameFocus()) << s.focusReport().toStdString();

    // What each step shows a reader: controls by role and name.
    struct Control {
        quint32 role;
        const char* name;
    };
    const QList<QList<Control>> steps {
        { { AtspiClient::rolePushButton, "Continue" }, { AtspiClient::roleLabel, "Fast. Open your shelf instantly." } },
        { { AtspiClient::roleSlider, "Clipboard History size" }, { AtspiClient::roleCheckBox, "Secure folder sync" },
            { AtspiClient::rolePushButton, "Back" } },
        { { AtspiClient::roleCheckBox, "AI Actions on cards" } },
        { { AtspiClient::roleText, "Shelf shortcut" }, { AtspiClient::roleText, "Paste last copy" } },
        // The X11 session allows auto-paste, which the button says.
        { { AtspiClient::rolePushButton, "Auto-Paste Enabled" } },
        { { AtspiClient::roleCheckBox, "Enable Paste Helper" }, { AtspiClient::roleText, "Paste Helper shortcut" } },
        { { AtspiClient::roleCheckBox, "Open at login" } },
    };
    for (qsizetype step = 0; step < steps.size(); ++step) {
        for (const Control& control : steps[step]) {
            const std::optional<AtspiNode> node = s.find(control.role, QString::fromUtf8(control.name));
            ASSERT_TRUE(node) << "step " << step + 1 << ": no " << control.name;
            if (control.role == AtspiClient::roleSlider) {
                EXPECT_EQ(s.reader->currentValue(*node), 1000.0) << control.name;
            }
            if (control.role == AtspiClient::roleText) {
                EXPECT_FALSE(s.reader->text(*node).isEmpty()) << control.name;
            }
        }
        if (step == 2) {
            // The switch toggles from the keyboard, and says so.
            const AtspiNode toggle = *s.find(AtspiClient::roleCheckBox, QStringLiteral("AI Actions on cards"));
            const bool on = s.reader->hasState(toggle, AtspiClient::stateChecked);
            ASSERT_TRUE(s.pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("AI Actions on cards"), 6));
            ASSERT_TRUE(pressKeys(QStringLiteral("space")));
            EXPECT_TRUE(QTest::qWaitFor([&] { return s.reader->hasState(toggle, AtspiClient::stateChecked) != on; }, 5000));
        }
        if (step + 1 == steps.size())
            break;
        s.reader->clearEvents();
        ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
        const QString said = QStringLiteral("Step %1 of 7").arg(step + 2);
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.wasSaid(said); }, 8000)) << "step " << step + 2 << " was not said: " << s.notifications().join(u'|').toStdString();
    }
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_EQ(program.askUntil(QStringLiteral("onboarding-visible"), QStringLiteral("false")), QStringLiteral("false"));
    EXPECT_EQ(program.quitAndWait(), 0);
}
