#include "app/AppState.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "panels/AutoPasteController.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/x11/X11ActiveWindowTracker.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XTestKeyInjector.h"
#include "platform/x11/XcbGlobalShortcuts.h"
#include "store/ClipStore.h"
#include "support/FakeFrontmostApplication.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"
#include "support/X11Desktop.h"

#include "AppStateFakes.h"
#include "store/ClipPayloadAccess.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Copies text the way another program does: xclip owns the clipboard.
void copyWithAnotherProgram(const QString& text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i") });
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    // xclip stays behind as the owner once it has read its input.
    ASSERT_TRUE(xclip.waitForFinished(5000));
}

ClipItemPtr clipWithText(ClipStore& store, const QString& text)
{
    for (const ClipItemPtr& clip : store.clips())
        if (store.payloadAccess().plainText(*clip) == text)
            return clip;
    return nullptr;
}

// The program's state over the real X server: its clipboard (and PRIMARY),
// window tracking, XTest keystrokes and system-wide shortcuts; the panels are
// stand-ins that only record.
struct RealDesktopState {
    TempHome home;
    MemoryDefaultsStore defaults;
    std::unique_ptr<UserPreferences> preferences;
    std::shared_ptr<PayloadVault> vault;
    RecordingShelfPanel shelf;
    RecordingPasteHelperPanel pasteHelper;
    RecordingOnboardingWindow onboarding;
    UpdateService updates { UpdateConfiguration {} };
    X11Pasteboard pasteboard;
    X11Pasteboard primary { X11Pasteboard::Selection::primary };
    X11ActiveWindowTracker windows;
    XTestKeyInjector keys;
    AutoPasteController autoPaste { windows, keys };
    FakeFrontmostApplication frontmost;
    std::unique_ptr<XcbGlobalShortcuts> shortcuts;
    std::unique_ptr<AppState> state;
    // Every status line from the start: the next capture poll may follow one at once with its own.
    QStringList statuses;

    RealDesktopState()
    {
        defaults.setBool(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setInteger(QStringLiteral("onboardingVersion"), 13);
        preferences = std::make_unique<UserPreferences>(defaults);
        auto made = PayloadVault::create(std::make_shared<MemoryKeychain>());
        if (!made)
            return;
        vault = *made;
        shortcuts = std::make_unique<XcbGlobalShortcuts>(defaults);
        autoPaste.setSelections(&pasteboard, &primary);
        state = std::make_unique<AppState>(AppStateServices {
            .preferences = *preferences,
            .vault = vault,
            .shelfPanelController = shelf,
            .pasteHelperPanelController = pasteHelper,
            .autoPasteController = autoPaste,
            .onboardingWindowController = onboarding,
            .updateService = updates,
            .pasteboard = pasteboard,
            .activeWindows = windows,
            .frontmostApplication = frontmost,
            .shortcuts = *shortcuts,
        });
        QObject::connect(&state->monitor(), &ClipboardMonitor::statusChanged, state.get(),
            [this] { statuses.append(state->monitor().lastCaptureMessage()); });
    }
    bool isReady() { return state && pasteboard.isValid() && keys.isTrusted(); }

    // Copies text as another program does and waits until it is a clip.
    ClipItemPtr copy(const QString& text)
    {
        copyWithAnotherProgram(text);
        ClipItemPtr clip;
        (void)QTest::qWaitFor([&] { return (clip = clipWithText(state->store(), text)) != nullptr; }, 10000);
        return clip;
    }
    bool waitForStatus(const QString& status, int milliseconds = 15000)
    {
        return QTest::qWaitFor([&] { return statuses.contains(status); }, milliseconds);
    }
};

// A window manager, so that windows become active, and the state capturing.
class PasteIntoAnotherProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(windowManager.isRunning()) << windowManager.whyNotRunning();
        ASSERT_TRUE(desktop.isReady());
        desktop.state->monitor().start();
    }

    TestWindowManager windowManager;
    RealDesktopState desktop;
};

// The whole road on a real X server: a window manager, another program with
// a focused text field, real capture, the system-wide shortcut and XTest.
TEST_F(PasteIntoAnotherProgram, PasteLastCopyAndAChosenClipLandInTheOtherProgramsField)
{
    AppState& state = *desktop.state;
    state.registerShortcuts();

    PasteTargetProcess target;
    ASSERT_TRUE(target.isReady());
    ASSERT_TRUE(target.activate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.autoPaste.targetApplication() && desktop.autoPaste.targetApplication()->pid == target.pid(); }, 15000));

    ASSERT_NE(desktop.copy(QStringLiteral("first copied text")), nullptr);
    ASSERT_NE(desktop.copy(QStringLiteral("second copied text")), nullptr);

    // Ctrl+Alt+Super+L, the default of "pasteLastCopy", pressed while the other program has the focus.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+alt+super+l") }), 0);
    EXPECT_EQ(target.waitForText(QStringLiteral("second copied text"), 10000), QStringLiteral("second copied text"));

    // A clip chosen on the shelf goes to the remembered program the same way.
    target.clear();
    const ClipItemPtr first = clipWithText(state.store(), QStringLiteral("first copied text"));
    ASSERT_NE(first, nullptr);
    state.shelfHost().pasteClip(first);
    EXPECT_EQ(target.waitForText(QStringLiteral("first copied text"), 10000), QStringLiteral("first copied text"));
    EXPECT_TRUE(desktop.waitForStatus(QStringLiteral("Pasted %1 into active app").arg(first->displayTitle())))
        << desktop.statuses.join(u'|').toStdString();
    // Our own writes are not captured again as new clips.
    EXPECT_EQ(state.store().clips().first()->id(), first->id());
}

// A terminal in its own window: it runs `script` with the text's length and
// the file to put what it reads in; the script says when it reads.
class TerminalProcess final {
public:
    TerminalProcess(const QString& program, const QStringList& arguments, const QString& startedFile)
    {
        QFile::remove(startedFile);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        m_started = QTest::qWaitFor([&] { return QFileInfo::exists(startedFile) || m_process.state() == QProcess::NotRunning; }, 30000)
            && m_process.state() == QProcess::Running;
    }
    ~TerminalProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isReading() const { return m_started; }

private:
    QProcess m_process;
    bool m_started = false;
};

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Terminals paste with keys of their own (Ctrl+V is a character to the
// program in them): xterm with Shift+Insert from PRIMARY, a VTE terminal with
// Ctrl+Shift+V. A window that names no program gets no keystroke at all.
TEST_F(PasteIntoAnotherProgram, TerminalsGetTheirOwnPasteKeyAndAWindowOfNoKnownProgramNone)
{
    AppState& state = *desktop.state;
    QTemporaryDir work;
    // The terminal line in raw mode, so the pasted text is read as it comes, without a Return.
    const QString script = work.filePath(QStringLiteral("read-paste.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nstty raw -echo\n: > \"$2.started\"\nhead -c \"$1\" > \"$2\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    struct Terminal {
        QString program;
        QString windowClass;
        bool pastesPrimary;
        QStringList arguments(const QString& script, qsizetype length, const QString& out) const
        {
            const QString command = QStringLiteral("%1 %2 %3").arg(script).arg(length).arg(out);
            if (program == QLatin1String("xterm"))
                return { QStringLiteral("-e"), script, QString::number(length), out };
            return { QStringLiteral("--no-remote"), QStringLiteral("-e"), command };
        }
    };
    const Terminal terminals[] = {
        { QStringLiteral("xterm"), QStringLiteral("XTerm"), true },
        { QStringLiteral("lxterminal"), QStringLiteral("Lxterminal"), false },
    };
    for (const Terminal& terminal : terminals) {
        SCOPED_TRACE(terminal.program.toStdString());
        ASSERT_FALSE(QStandardPaths::findExecutable(terminal.program).isEmpty())
            << terminal.program.toStdString() << " is not installed (scripts/install-deps installs it)";
        const QString text = QStringLiteral("echo pasted into %1").arg(terminal.program);
        const QString out = work.filePath(terminal.program + QStringLiteral(".out"));
        TerminalProcess running(terminal.program, terminal.arguments(script, text.toUtf8().size(), out), out + QStringLiteral(".started"));
        ASSERT_TRUE(running.isReading());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return desktop.autoPaste.targetApplication() && desktop.autoPaste.targetApplication()->bundleIdentifier == terminal.windowClass;
        }, 15000));

        const ClipItemPtr clip = desktop.copy(text);
        ASSERT_NE(clip, nullptr);
        state.shelfHost().pasteClip(clip);
        EXPECT_TRUE(desktop.waitForStatus(QStringLiteral("Pasted %1 into active app").arg(clip->displayTitle())))
            << desktop.statuses.join(u'|').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return fileText(out) == text; }, 10000)) << fileText(out).toStdString();
        if (terminal.pastesPrimary) {
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary") });
            // Our own PRIMARY answers through this event loop.
            ASSERT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
            EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), text);
        }
    }

    // A window without a class name: which program it is, and so its paste key, cannot be known.
    PasteTargetProcess target;
    ASSERT_TRUE(target.isReady());
    ASSERT_TRUE(target.activate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.windows.frontmostApplication() && desktop.windows.frontmostApplication()->pid == target.pid(); }, 15000));
    const std::uint32_t window = desktop.windows.frontmostApplication()->window;
    ASSERT_EQ(QProcess::execute(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(window), QStringLiteral("-remove"), QStringLiteral("WM_CLASS") }), 0);
    // As when the shelf opens over it.
    desktop.autoPaste.rememberActivatedApplication(*desktop.windows.frontmostApplication());
    ASSERT_TRUE(desktop.autoPaste.targetApplication()->bundleIdentifier.isEmpty());
    const ClipItemPtr clip = desktop.copy(QStringLiteral("for a window of no known program"));
    ASSERT_NE(clip, nullptr);
    const qsizetype pastedBefore = desktop.statuses.filter(QStringLiteral("Pasted ")).size();
    state.shelfHost().pasteClip(clip);
    EXPECT_TRUE(desktop.waitForStatus(QStringLiteral("Copied \u2014 press the paste key"))) << desktop.statuses.join(u'|').toStdString();
    QTest::qWait(500);
    EXPECT_EQ(target.text(), QString());
    EXPECT_EQ(desktop.statuses.filter(QStringLiteral("Pasted ")).size(), pastedBefore) << desktop.statuses.join(u'|').toStdString();
}

} // namespace
