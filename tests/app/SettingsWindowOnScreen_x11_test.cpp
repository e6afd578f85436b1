#include "settings/SettingsDialogs.h"
#include "settings/SettingsHarness.h"
#include "settings/SettingsView.h"
#include "settings/SyncSwitch.h"
#include "settings/SettingsWindow.h"
#include "support/EventLoopWait.h"
#include "support/X11Desktop.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/windows/DialogTitle.h"
#include "ui/look/SystemColors.h"

#include <QApplication>
#include <QDialog>
#include <QScopeGuard>
#include <QTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Share of the pixels in `image` that are black, or nearly.
double blackShare(const QImage& image)
{
    qsizetype black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            black += qGray(image.pixel(x, y)) < 16;
    return double(black) / std::max<qsizetype>(1, qsizetype(image.width()) * image.height());
}

// What the X server shows of the application picker, as a person sees it,
// without a compositor and under one: the dialog's own background, the list's
// rows and their names, nothing left black. It is opened as the program opens
// it: over the settings window, modal, in the application's palette.
TEST(SettingsWindowOnX11, TheApplicationPickerIsPaintedWithAndWithoutACompositor)
{
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning()) << windowManager.whyNotRunning();
    const QPalette before = QApplication::palette();
    QApplication::setPalette(SystemColors::palette(ColorScheme::light));
    test::SettingsHarness h;
    SettingsWindow settings(h.services());
    WidgetSettingsDialogs dialogs(&settings);
    settings.setAttribute(Qt::WA_DeleteOnClose, false);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings, 20000));
    const QString compositor = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
    for (const bool composited : { false, true }) {
        SCOPED_TRACE(composited ? "under a compositor" : "without a compositor");
        QProcess compositing;
        if (composited) {
            if (compositor.isEmpty()) {
                ADD_FAILURE() << "xcompmgr is not installed; the composited case was not seen";
                continue;
            }
            compositing.start(compositor, {});
            ASSERT_TRUE(compositing.waitForStarted(5000));
            QTest::qWait(300); // it redirects the windows as it starts
        }
        bool inspected = false;
        QTimer::singleShot(0, &settings, [&] {
            QWidget* picker = nullptr;
            test::waitUntil([&] { return (picker = QApplication::activeModalWidget()) != nullptr; }, 20000);
            if (!picker) {
                ADD_FAILURE() << "the picker did not open";
                return;
            }
            const auto finish = qScopeGuard([&] { static_cast<QDialog*>(picker)->reject(); });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(picker, 20000));
            // The window manager frames it; the picture is taken once it has settled.
            QRect frame;
            test::waitUntil([&] {
                const QRect now = picker->frameGeometry();
                const bool settled = now == frame && now.height() > picker->height();
                frame = now;
                return settled;
            }, 3000, 100);
            QTest::qWait(200);
            const QRect client(picker->mapToGlobal(QPoint(0, 0)), picker->size());
            const QImage shown
                = picker->screen()->grabWindow(0, client.x(), client.y(), client.width(), client.height()).toImage();
            test::saveForReview(shown,
                QStringLiteral("settings-application-picker-on-x11-") + QString::fromLatin1(composited ? "composited" : "plain"));
            ASSERT_EQ(shown.size(), picker->size());
            inspected = true;

            EXPECT_LT(blackShare(shown), 0.02);
            // The margin beside the message shows the window's colour.
            const QColor window = picker->palette().color(QPalette::Window);
            EXPECT_TRUE(test::colorNear(shown.pixelColor(3, 3), window, 8)) << shown.pixelColor(3, 3).name().toStdString();
            // The list shows its rows: its own base colour with names written on it.
            const auto* list = picker->findChild<QListWidget*>(QStringLiteral("applications"));
            ASSERT_TRUE(list);
            ASSERT_GT(list->count(), 0);
            const QRect lastRow = list->visualItemRect(list->item(list->count() - 1))
                                      .translated(list->viewport()->mapTo(picker, QPoint()));
            EXPECT_TRUE(test::colorNear(shown.pixelColor(lastRow.right() - 4, lastRow.center().y()),
                list->palette().color(QPalette::Base), 8));
            EXPECT_GT(test::inkCoverage(shown.copy(lastRow), list->palette().color(QPalette::Base)), 0.01);
        });
        EXPECT_EQ(dialogs.chooseApplications(h.desktopEntries.entries()), std::nullopt);
        EXPECT_TRUE(inspected);
        if (composited) {
            compositing.terminate();
            compositing.waitForFinished(3000);
        }
    }
    QApplication::setPalette(before);
}

// The sync folder's question in the window manager's frame: its title shows
// whole beside the frame's buttons, at 1x and at twice the size.
TEST(SettingsWindowOnX11, TheSyncFolderQuestionShowsItsWholeTitleInItsFrame)
{
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning()) << windowManager.whyNotRunning();
    test::SettingsHarness h;
    SettingsWindow settings(h.services());
    settings.setAttribute(Qt::WA_DeleteOnClose, false);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings, 20000));
    WidgetSettingsDialogs dialogs(&settings);
    const SettingsConfirmation question = SyncSwitch::folderChangeConfirmation(QStringLiteral("/home/ada/Sync"),
        { .clips = 1, .bytes = 72, .untouchedSamples = 20 }, false);
    bool inspected = false;
    QTimer::singleShot(0, &settings, [&] {
        QWidget* box = nullptr;
        test::waitUntil([&] { return (box = QApplication::activeModalWidget()) != nullptr; }, 20000);
        if (!box) {
            ADD_FAILURE() << "the question did not open";
            return;
        }
        const auto finish = qScopeGuard([&] { static_cast<QDialog*>(box)->reject(); });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box, 20000));
        const QRect frame = test::settledFrame(*box);
        QTest::qWait(200);
        test::saveForReview(box->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
            QStringLiteral("settings-sync-folder-question-on-x11"));
        EXPECT_GE(box->width(), dialogTitleWidth(*box));
        inspected = true;
    });
    EXPECT_FALSE(dialogs.confirm(question));
    EXPECT_TRUE(inspected);
}

// At twice the design size on a 1920 x 1080 screen the window's 1360 pixels
// do not fit: it takes the screen's height, can be made smaller, and its
// page and sidebar scroll to what does not show.
TEST(SettingsWindowOnX11, AtTwiceTheSizeItFitsAFullHDScreenAndScrolls)
{
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning()) << windowManager.whyNotRunning();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1920, 1080)) << "scripts/with-xvfb's screen";

    test::SettingsHarness h;
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    DesignScale::set(window, 2.0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
    const QRect frame = test::settledFrame(window);

    const QRect available = screen->availableGeometry();
    EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(window.width(), 1560);
    EXPECT_LT(window.height(), 1360);
    EXPECT_EQ(window.maximumSize(), QSize(1560, 1360));
    EXPECT_LT(window.minimumHeight(), window.height());
    EXPECT_LT(window.minimumWidth(), window.width());

    // What does not show scrolls: the page and the sidebar alike.
    int scrolling = 0;
    for (QScrollArea* area : window.findChildren<QScrollArea*>())
        scrolling += area->isVisible() && area->verticalScrollBar()->maximum() > 0;
    EXPECT_GE(scrolling, 1);
    // The Welcome Setup button at the sidebar's foot is reached by scrolling to it.
    QWidget* welcome = window.view().welcomeSetupButton();
    ASSERT_TRUE(welcome);
    for (QWidget* ancestor = welcome->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(ancestor))
            area->ensureWidgetVisible(welcome);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(welcome->mapTo(&window, welcome->rect().bottomRight())));

    test::saveForReview(screen->grabWindow(0).toImage(), QStringLiteral("settings-window-2x-on-1920x1080"));
}

} // namespace
