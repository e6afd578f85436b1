#include "app/AppState.h"
#include "app/PasteHelper.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "panels/AutoPasteController.h"
#include "panels/PasteHelperPanelController.h"
#include "panels/PasteHelperPopoverView.h"
#include "panels/ShelfPanelController.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/x11/X11ActiveWindowTracker.h"
#include "platform/x11/X11FloatingPanels.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XInputPointerMonitor.h"
#include "platform/x11/XTestKeyInjector.h"
#include "platform/x11/XcbGlobalShortcuts.h"
#include "platform/x11/XcbPanelKeys.h"
#include "settings/SettingsHarness.h"
#include "settings/SettingsWindow.h"
#include "shelf/ShelfController.h"
#include "shelf/folders/ClipDropController.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/rail/RailView.h"
#include "shelf/search/ShelfSearchBar.h"
#include "store/ClipStore.h"
#include "support/FakeFrontmostApplication.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"
#include "support/X11Desktop.h"
#include "support/ui/OffscreenRender.h"
#include "ui/controls/PopoverHost.h"
#include "ui/look/SystemAppearance.h"
#include "ui/look/WindowShape.h"

#include "AppStateFakes.h"
#include "RunningProgram.h"
#include "store/ClipPayloadAccess.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <optional>

using namespace vorlen;
using namespace vorlen::test;

namespace {

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The first half of a drag by hand: the real pointer moves onto `from`,
// presses, and moves in small steps to `to`, where it rests with the button
// held. It runs beside this process: the program's event loop (and a drag's
// own loop inside it) runs meanwhile.
std::unique_ptr<QProcess> startPointerPressAndMove(QPoint from, QPoint to)
{
    const auto point = [](QPoint p) { return QStringList { QString::number(p.x()), QString::number(p.y()) }; };
    QStringList arguments = QStringList { QStringLiteral("mousemove") } + point(from - QPoint(30, 0));
    arguments << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousemove") << point(from);
    arguments << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mousedown") << QStringLiteral("1");
    constexpr int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        arguments << QStringLiteral("sleep") << QStringLiteral("0.08") << QStringLiteral("mousemove")
                  << point(from + (to - from) * step / steps);
    }
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("xdotool"), arguments);
    return process;
}

// The second half: the button is let go where the pointer rests.
std::unique_ptr<QProcess> startPointerRelease()
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("xdotool"), { QStringLiteral("mouseup"), QStringLiteral("1") });
    return process;
}

// The answers that drop targets in other programs give this process's drag.
// A target says whether it takes the drop in an XdndStatus message to the
// source, a moment after each position it is told; the source drops on a
// release only when the last answer it read said yes, and gives the drag up
// otherwise. The pointer rests over one target when this is asked, so
// answers the source reads together as one agree.
class ForeignDropAnswers final : public QAbstractNativeEventFilter {
public:
    ForeignDropAnswers()
    {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t* connection = x11->connection();
            const char name[] = "XdndStatus";
            auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
            if (reply)
                m_status = reply->atom;
            free(reply);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ForeignDropAnswers() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    ForeignDropAnswers(const ForeignDropAnswers&) = delete;
    ForeignDropAnswers& operator=(const ForeignDropAnswers&) = delete;

    // The last answer came from `window` and takes the drop.
    bool taken(quint32 window) const { return m_lastWindow == window && m_lastTaken; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || m_status == XCB_ATOM_NONE)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (answer->type == m_status && answer->format == 32) {
            m_lastWindow = answer->data.data32[0];
            m_lastTaken = answer->data.data32[1] & 1;
        }
        return false;
    }

private:
    xcb_atom_t m_status = XCB_ATOM_NONE;
    quint32 m_lastWindow = 0;
    bool m_lastTaken = false;
};

// The whole program's state over the real X11 layers and both real panels,
// with the shortcuts a user would have recorded.
class PanelsOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(windowManager.isRunning()) << windowManager.whyNotRunning();
        defaults.setBool(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setInteger(QStringLiteral("onboardingVersion"), 13);
        defaults.setString(QStringLiteral("toggleShelf"), QStringLiteral("Ctrl+Alt+Meta+S"));
        defaults.setString(QStringLiteral("showPasteHelper"), QStringLiteral("Ctrl+Alt+Meta+H"));
        defaults.setString(QStringLiteral("shelfSize"), QStringLiteral("medium"));
        preferences = std::make_unique<UserPreferences>(defaults);
        auto vault = PayloadVault::create(std::make_shared<MemoryKeychain>());
        ASSERT_TRUE(vault.has_value());
        ASSERT_TRUE(pasteboard.isValid());
        ASSERT_TRUE(keys.isTrusted());
        ASSERT_TRUE(pointer.isAvailable());
        autoPaste = std::make_unique<AutoPasteController>(windows, keys);
        shortcuts = std::make_unique<XcbGlobalShortcuts>(defaults);
        state = std::make_unique<AppState>(AppStateServices {
            .preferences = *preferences,
            .vault = *vault,
            .shelfPanelController = shelf,
            .pasteHelperPanelController = helper,
            .autoPasteController = *autoPaste,
            .onboardingWindowController = onboarding,
            .updateService = updates,
            .pasteboard = pasteboard,
            .activeWindows = windows,
            .frontmostApplication = frontmost,
            .shortcuts = *shortcuts,
        });
        state->registerShortcuts();
        state->monitor().start();
        ASSERT_TRUE(target.isReady());
        // A window manager that has just started may hand the focus on once
        // more as it settles; the target asks again until it holds it.
        bool active = false;
        for (int attempt = 0; attempt < 3 && !active; ++attempt) {
            ASSERT_TRUE(target.activate());
            active = QTest::qWaitFor([&] { return targetIsActive(); }, 5000);
        }
        ASSERT_TRUE(active);
    }

    void TearDown() override
    {
        shelf.releaseRootView();
        helper.releaseRootView();
    }

    bool targetIsActive()
    {
        const auto active = windows.frontmostApplication();
        return active && active->pid == target.pid();
    }

    void copy(const QString& text)
    {
        copyWithXclip(text.toUtf8());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const ClipItemList clips = state->store().clips();
            return !clips.isEmpty() && state->store().payloadAccess().plainText(*clips.first()) == text;
        }, 20000)) << text.toStdString();
    }

    TestWindowManager windowManager;
    TempHome home;
    MemoryDefaultsStore defaults;
    std::unique_ptr<UserPreferences> preferences;
    X11Pasteboard pasteboard;
    X11ActiveWindowTracker windows;
    XInputPointerMonitor pointer;
    XTestKeyInjector keys;
    XcbPanelKeys panelKeys;
    X11FloatingPanels floating { windows, panelKeys };
    ShelfPanelController shelf { windows, pointer, SystemAppearance::none(), floating };
    PasteHelperPanelController helper { windows, pointer, floating };
    std::unique_ptr<AutoPasteController> autoPaste;
    std::unique_ptr<XcbGlobalShortcuts> shortcuts;
    RecordingOnboardingWindow onboarding;
    UpdateService updates { UpdateConfiguration {} };
    FakeFrontmostApplication frontmost;
    PasteTargetProcess target;
    std::unique_ptr<AppState> state;
};

TEST_F(PanelsOnX11, TheShortcutOpensTheShelfFullWidthAtTheBottom)
{
    copy(QStringLiteral("older copy"));
    copy(QStringLiteral("copied in another program"));

    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+s") }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelf.isVisible() && shelf.contentOffset() == 0; }, 20000));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(shelf.panel()->geometry(), QRect(screen.x(), screen.bottom() + 1 - 490, screen.width(), 490));
    // The shelf takes the keyboard, with the panel the active window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == shelf.panel()->windowHandle(); }, 20000));
    QTest::qWait(100);
    // Only the shelf itself, 362 high at this size, is drawn and takes clicks.
    EXPECT_EQ(shelf.panel()->mask().boundingRect(), QRect(0, 490 - 362, screen.width(), 362));
    saveForReview(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral("shelf-on-x11"));

    // The shortcut again closes it.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+s") }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shelf.isVisible(); }, 20000));

    // Opened again, the newest clip is first and selected; Return pastes it
    // into the program the shelf came over, which is active again.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+s") }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelf.isVisible() && QGuiApplication::focusWindow() == shelf.panel()->windowHandle(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->shelf().selectedLiveClip() != nullptr; }, 20000));
    const ClipItemPtr selected = state->shelf().selectedLiveClip();
    EXPECT_EQ(selected->id(), state->store().clips().first()->id());
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    EXPECT_EQ(target.waitForText(QStringLiteral("copied in another program"), 20000), QStringLiteral("copied in another program"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shelf.isVisible(); }, 20000));
    EXPECT_TRUE(targetIsActive());
}

// On a desktop of two monitors the settings window asked for from the shelf
// (its header's gear) opens on the monitor the shelf stands on, where the
// user is looking, not on the primary one.
TEST_F(PanelsOnX11, SettingsAskedForFromTheShelfOpenOnTheShelfsMonitor)
{
    TwoMonitors monitors;
    ASSERT_TRUE(monitors.isReady());
    copy(QStringLiteral("a clip"));
    SettingsHarness settingsParts;
    std::unique_ptr<SettingsWindow> settings;
    // What the program does with the request (VorlenApp::openSettings).
    state->setOpenSettingsWindow([&](std::optional<QRect> shelfScreen) {
        state->hideShelf();
        settings = std::make_unique<SettingsWindow>(settingsParts.services());
        settings->setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_TRUE(shelfScreen);
        settings->placeOnScreen(*shelfScreen);
        settings->show();
    });
    for (const QRect& monitor : { monitors.right(), monitors.left() }) {
        SCOPED_TRACE(monitor == monitors.right() ? "right" : "left");
        // The shelf opens on the monitor of the program the user works in.
        const QRect field = target.fieldGeometry();
        ASSERT_TRUE(xdotool({ QStringLiteral("getactivewindow"), QStringLiteral("windowmove"),
            QString::number(monitor.x() + 100), QString::number(monitor.y() + 100) }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.contains(target.fieldGeometry().center()); }, 20000))
            << field.x() << "," << field.y();
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(monitor.center().x()),
            QString::number(monitor.center().y()) }));
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+s") }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shelf.isVisible() && shelf.contentOffset() == 0; }, 20000));
        ASSERT_TRUE(monitor.contains(shelf.panel()->geometry().center()));

        state->shelfHost().openSettingsWindow();
        ASSERT_TRUE(settings);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.get(), 20000));
        const QRect frame = settledFrame(*settings);
        EXPECT_TRUE(monitor.contains(frame.center())) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                                      << frame.height();
        EXPECT_FALSE(shelf.isVisible());
        settings.reset();
    }
}

// The preview of the first card, which stands under the search field, leaves
// the field in view; a line of text gets a box of about a line.
TEST_F(PanelsOnX11, ThePreviewOfTheFirstCardLeavesTheSearchFieldInView)
{
    copy(QStringLiteral("ssh -p 2222 deploy@build.example.org"));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+s") }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelf.isVisible() && shelf.contentOffset() == 0; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->shelf().selectedLiveClip() != nullptr; }, 20000));
    auto* field = shelf.panel()->findChild<ShelfSearchBar*>();
    ASSERT_TRUE(field);
    const QRect fieldOnScreen(field->mapToGlobal(QPoint(0, 0)), field->size());

    state->shelf().cards().setPreviewingClipID(state->store().clips().first()->id());
    PopoverHost* popover = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* host = qobject_cast<PopoverHost*>(widget); host && host->isVisible())
                popover = host;
        return popover != nullptr;
    }, 20000));
    QTest::qWait(200);
    const QRect panel(popover->content()->mapToGlobal(QPoint(0, 0)), popover->content()->size());
    EXPECT_FALSE(panel.intersects(fieldOnScreen)) << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                                                  << panel.height();
    EXPECT_LT(panel.height(), 160) << "a box of a line, not of 280 points";
    // As the program draws it without a compositor: cut to its shape.
    WindowShape::setCompositorProbe([] { return false; });
    popover->reposition();
    QTest::qWait(100);
    saveForReview(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral("shelf-preview-of-the-first-card"));
    state->shelf().cards().setPreviewingClipID(std::nullopt);
    WindowShape::setCompositorProbe({});
}

TEST_F(PanelsOnX11, TheHelperOpensAtThePointerAndDownReturnPastesTheSecondClip)
{
    copy(QStringLiteral("first clip"));
    copy(QStringLiteral("second clip"));
    copy(QStringLiteral("third clip"));

    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+h") }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.isVisible() && helper.holdsItsKeys(); }, 20000));
    const QRect frame = helper.panel()->geometry();
    EXPECT_EQ(frame.top(), 300 + 12);
    EXPECT_EQ(frame.left() + frame.width() / 2, 400);
    EXPECT_TRUE(targetIsActive());
    saveForReview(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral("paste-helper-on-x11"));

    // Typed on the keyboard itself (not XTEST's), once the helper holds it:
    // a key the helper does not take goes on to the program with the focus,
    // Shift and all, as it would without the helper.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelKeys.holdsKeyboards(); }, 20000));
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("x shift+y")));
    EXPECT_EQ(target.waitForText(QStringLiteral("xY"), 20000), QStringLiteral("xY"));
    target.clear();
    EXPECT_TRUE(helper.isVisible());

    // The helper's own keys come to it without the program behind it ever
    // hearing that it lost the keyboard, as a grab of the core keyboard
    // would tell it at every key.
    const int focusLosses = target.focusLosses();
    ASSERT_GE(focusLosses, 0);
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("Down Up Down")));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return static_cast<PasteHelperPopoverView*>(helper.rootView())->controller().selectedIndex() == 1;
    }, 20000));
    EXPECT_EQ(target.focusLosses(), focusLosses);
    EXPECT_EQ(target.text(), QString());
    EXPECT_TRUE(targetIsActive());
    ASSERT_TRUE(pressOnKeyboard(QStringLiteral("Return")));
    // The newest clip is "third clip": one step down is the second.
    EXPECT_EQ(target.waitForText(QStringLiteral("second clip"), 20000), QStringLiteral("second clip"));
    EXPECT_FALSE(helper.isVisible());
    EXPECT_TRUE(targetIsActive());
}

TEST_F(PanelsOnX11, ClicksElsewhereAndFocusLossCloseBothPanels)
{
    copy(QStringLiteral("a clip"));

    // A click in the other program closes the shelf and still reaches it: it becomes active.
    state->showShelf();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelf.isVisible() && !targetIsActive(); }, 20000));
    ASSERT_TRUE(clickAt(QPoint(300, 215)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shelf.isVisible(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return targetIsActive(); }, 20000));

    // A click on the desktop closes it too.
    state->showShelf();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelf.isVisible(); }, 20000));
    ASSERT_TRUE(clickAt(QPoint(40, 40)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shelf.isVisible(); }, 20000));

    // Focus that moves to another program closes it.
    state->showShelf();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == shelf.panel()->windowHandle(); }, 20000));
    ASSERT_TRUE(target.activate());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shelf.isVisible(); }, 20000));

    // The helper: a click in the other program and one on the desktop.
    state->pasteHelper().show(QPointF(600, 400));
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.isVisible(); }, 20000));
    ASSERT_TRUE(clickAt(QPoint(300, 215)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !helper.isVisible(); }, 20000));
    state->pasteHelper().show(QPointF(600, 400));
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.isVisible(); }, 20000));
    EXPECT_TRUE(targetIsActive());
    ASSERT_TRUE(clickAt(QPoint(40, 40)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !helper.isVisible(); }, 20000));
}

// Cards dragged with the real pointer: onto a folder tab of the shelf, and
// into another program, as text and as a file.
TEST_F(PanelsOnX11, ACardDraggedWithThePointerGoesWhereItIsDropped)
{
    preferences->setCategories({ ClipCategory::history(),
        ClipCategory { QStringLiteral("work"), QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt } });
    // Two files copied together in a file manager: its URL list.
    const QString file = home.path() + QStringLiteral("/Notes.txt");
    const QString plan = home.path() + QStringLiteral("/Plan.txt");
    for (const QString& path : { file, plan }) {
        QFile notes(path);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("notes\n");
    }
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                 QStringLiteral("-t"), QStringLiteral("text/uri-list"), QStringLiteral("-i") });
        ASSERT_TRUE(xclip.waitForStarted());
        xclip.write(QUrl::fromLocalFile(file).toEncoded() + "\r\n" + QUrl::fromLocalFile(plan).toEncoded() + "\r\n");
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(20000));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const ClipItemList clips = state->store().clips();
            return !clips.isEmpty() && clips.first()->kind() == ClipKind::file;
        }, 20000));
    }
    const ClipItemPtr fileClip = state->store().clips().first();
    copy(QStringLiteral("dragged into the other program"));
    copy(QStringLiteral("dragged onto a folder"));
    const ClipItemList clips = state->store().clips();
    const ClipItemPtr toFolder = clips.at(0);
    const ClipItemPtr toProgram = clips.at(1);
    const QRect field = target.fieldGeometry();
    ASSERT_FALSE(field.isEmpty());

    const quint32 targetWindow = target.windowId();
    ASSERT_NE(targetWindow, 0u);

    // A drag that never ends would hold this test inside its loop.
    QTimer guard;
    guard.setInterval(60000);
    QObject::connect(&guard, &QTimer::timeout, [] { QDrag::cancel(); });

    // `taken`: the drop target has told the drag that it takes the card.
    const auto dragCard = [&](const ClipItemPtr& clip, const std::function<QPoint()>& to,
                              const std::function<bool(const ForeignDropAnswers&)>& taken,
                              const std::function<bool()>& arrived) {
        // Each drag starts from a new showing, as a user's next one would.
        state->hideShelf();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shelf.isVisible(); }, 20000));
        state->showShelf();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shelf.isVisible() && shelf.contentOffset() == 0 && shelf.rootView(); }, 20000))
            << "shown " << shelf.isVisible() << ", content at " << shelf.contentOffset();
        auto* rail = shelf.rootView()->findChild<RailView*>();
        ASSERT_NE(rail, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rail->cardPixelRect(clip->id()).has_value(); }, 20000));
        QTest::qWait(300);
        const QPoint from = rail->viewport()->mapToGlobal(rail->cardPixelRect(clip->id())->center());
        ForeignDropAnswers answers;
        guard.start();
        const std::unique_ptr<QProcess> pressAndMove = startPointerPressAndMove(from, to());
        // The button is let go once the pointer rests and the target has
        // answered that it takes the card; a release that comes before the
        // answer reaches the drag gives the drag up. This runs inside the
        // drag's own loop.
        std::unique_ptr<QProcess> release;
        std::optional<QDeadlineTimer> patience;
        bool takenBeforeRelease = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (pressAndMove->state() != QProcess::NotRunning)
                return;
            if (!patience)
                patience = QDeadlineTimer(20000);
            takenBeforeRelease = taken(answers);
            if (!takenBeforeRelease && !patience->hasExpired())
                return;
            watch.stop();
            release = startPointerRelease();
        });
        watch.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return release && release->state() == QProcess::NotRunning && arrived(); }, 60000));
        watch.stop();
        guard.stop();
        EXPECT_TRUE(takenBeforeRelease) << "the drop target had not taken the card 20 s after the pointer came to rest";
        EXPECT_FALSE(state->shelf().drops().draggingClipID()) << "the drag has ended";
    };

    dragCard(toFolder, [&] {
        auto* strip = shelf.rootView()->findChild<FolderStrip*>();
        return strip->mapToGlobal(strip->tabRect(QStringLiteral("work"))->center());
    }, [&](const ForeignDropAnswers&) {
        // The tab is this process's own: it answers each position as the drag reaches it.
        const std::optional<ClipCategory>& targeted = state->shelf().drops().targetedCategory();
        return targeted && targeted->id == QStringLiteral("work");
    }, [&] { return toFolder->categoryRaw() == QStringLiteral("work"); });
    EXPECT_EQ(toFolder->categoryRaw(), QStringLiteral("work"));

    // History again, which holds the other two.
    state->selection().setSelectedCategory(ClipCategory::history());
    target.clear();
    const auto takenByTheOtherProgram = [&](const ForeignDropAnswers& answers) { return answers.taken(targetWindow); };
    dragCard(toProgram, [&] { return field.center(); }, takenByTheOtherProgram,
        [&] { return target.text() == QStringLiteral("dragged into the other program"); });
    EXPECT_EQ(target.text(), QStringLiteral("dragged into the other program"));

    // Both files go where the card is dropped.
    const QString both = QUrl::fromLocalFile(file).toString() + u' ' + QUrl::fromLocalFile(plan).toString();
    dragCard(fileClip, [&] { return field.center(); }, takenByTheOtherProgram, [&] { return target.droppedUrls() == both; });
    EXPECT_EQ(target.droppedUrls(), both);
}

} // namespace
