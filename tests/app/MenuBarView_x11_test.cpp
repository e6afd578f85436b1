#include "app/MenuBarView.h"

#include "platform/x11/X11TrayAppearance.h"
#include "platform/x11/XcbDisplay.h"
#include "support/EventLoopWait.h"
#include "support/ui/OffscreenRender.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

using namespace vorlen;

namespace {

// On a real X server Qt binds Ctrl+Q to Quit; a tray menu would show it,
// though it acts only while that menu is open. The item shows no shortcut.
TEST(MenuBarItemsOnX11, QuitShowsNoShortcutThatWouldDoNothing)
{
    ASSERT_FALSE(QKeySequence::keyBindings(QKeySequence::Quit).isEmpty()) << "the case the test is about";
    bool found = false;
    for (const MenuBarItem& item : menuItems({ .hasCompletedOnboarding = true })) {
        if (item.action != MenuBarAction::quit)
            continue;
        found = true;
        EXPECT_TRUE(item.shortcut.isEmpty()) << item.shortcut.toString().toStdString();
    }
    EXPECT_TRUE(found);
}

} // namespace

namespace {

// A system tray panel (trayer) at the top of the screen in one colour.
class TrayPanel final {
public:
    // `width` in pixels, or none for as wide as its icons ask.
    TrayPanel(QColor color, std::optional<int> width)
    {
        m_process.setProgram(QStringLiteral("trayer"));
        QStringList widthArguments = { QStringLiteral("--widthtype"), QStringLiteral("request") };
        if (width)
            widthArguments = { QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                QString::number(*width) };
        m_process.setArguments(QStringList { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                   QStringLiteral("right") }
            + widthArguments
            + QStringList { QStringLiteral("--height"), QStringLiteral("26"), QStringLiteral("--transparent"),
                  QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"),
                  QStringLiteral("0x%1").arg(color.rgb() & 0xffffff, 6, 16, QLatin1Char('0')) });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_started = m_process.waitForStarted(5000)
            && test::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
    }
    ~TrayPanel()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
        // The next panel finds the selection free.
        test::waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 5000);
    }
    bool isRunning() const { return m_started; }

private:
    QProcess m_process;
    bool m_started = false;
};

// Where the panel put the tray icon's window, in screen pixels.
QRect trayIconFrame()
{
    QWidget* icon = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->isVisible())
            icon = widget;
    const auto opened = openXcbDisplay();
    if (!icon || !opened)
        return {};
    const auto window = xcb_window_t(icon->winId());
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(opened->connection,
        xcb_translate_coordinates(opened->connection, window, opened->root, 0, 0), nullptr));
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(opened->connection, xcb_get_geometry(opened->connection, window), nullptr));
    const QRect frame = origin && geometry ? QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height) : QRect();
    xcb_disconnect(opened->connection);
    return frame;
}

// A session starts its programs in no order: a panel that comes after this
// program still gets the icon, and it is drawn for that panel.
TEST(MenuBarViewOnX11, APanelThatStartsLaterGetsTheIcon)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it)";
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the case the test is about";
    X11TrayAppearance appearance;
    MenuBarState state { .hasCompletedOnboarding = true };
    MenuBarView view([&] { return state; }, [](MenuBarAction) {});
    view.followTray(&appearance);
    EXPECT_FALSE(view.trayIcon()->isVisible());
    const QColor dark(0x20, 0x20, 0x20);
    TrayPanel tray(dark, std::nullopt);
    ASSERT_TRUE(tray.isRunning());
    EXPECT_TRUE(test::waitUntil([] { return trayIconFrame().isValid(); }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return view.panelBackground().has_value(); }, 20000));
}

// Most panels publish no colour for their icons: the icon follows the panel
// it sits on, light or dark, whatever the desktop's scheme says: also a
// panel only as wide as the icon, on a desktop of the other brightness.
TEST(MenuBarViewOnX11, TheTrayIconStandsOutOnALightAndADarkPanelInBothSchemes)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        << "trayer is not installed (scripts/install-deps installs it)";
    const struct {
        const char* name;
        QColor color;
        std::optional<int> width;
        QColor desktop;
    } panels[] = { { "narrow-dark", QColor(0x20, 0x20, 0x20), std::nullopt, QColor(0xee, 0xee, 0xec) },
        { "wide-light", QColor(0xe4, 0xe4, 0xe4), 200, QColor(0x18, 0x18, 0x1a) } };
    for (const auto& panel : panels) {
        // The desktop under the panel, put up first so the panel stands over it.
        QWidget desktop(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        desktop.setAttribute(Qt::WA_X11NetWmWindowTypeDesktop);
        desktop.setAutoFillBackground(true);
        desktop.setPalette(QPalette(panel.desktop));
        desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        desktop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
        TrayPanel tray(panel.color, panel.width);
        ASSERT_TRUE(tray.isRunning()) << panel.name;
        X11TrayAppearance appearance;
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            const QString name = QStringLiteral("tray-on-panel-%1-scheme-%2").arg(QLatin1String(panel.name), rawValue(scheme));
            MenuBarState state { .hasCompletedOnboarding = true, .desktopScheme = scheme };
            MenuBarView view([&] { return state; }, [](MenuBarAction) {});
            view.setPanelBackgroundReader([&](quintptr iconWindow) { return appearance.backgroundColor(iconWindow); });
            ASSERT_TRUE(test::waitUntil([&] { return view.samplePanelBackground(); }, 10000)) << name.toStdString();
            ASSERT_TRUE(view.panelBackground());
            EXPECT_LT(std::abs(view.panelBackground()->lightnessF() - panel.color.lightnessF()), 0.1) << name.toStdString();
            // The icon is drawn anew for the panel; the screen shows it.
            ASSERT_TRUE(test::waitUntil([&] { return !view.trayGlyph().halo.isValid() && view.trayGlyph().color.isValid(); }));
            QRect icon;
            QImage shot;
            const auto contrastingInk = [&] {
                icon = trayIconFrame();
                shot = QGuiApplication::primaryScreen()->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height()).toImage();
                int strong = 0;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x)
                        strong += std::abs(shot.pixelColor(x, y).lightnessF() - panel.color.lightnessF()) > 0.6;
                return strong;
            };
            EXPECT_TRUE(test::waitUntil([&] { return contrastingInk() > icon.width() * icon.height() / 12; }, 20000))
                << name.toStdString() << ": " << contrastingInk();
            const QRect around = icon.adjusted(-24, -4, 24, 4);
            test::saveForReview(
                QGuiApplication::primaryScreen()->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage(),
                name);
        }
    }
}

} // namespace
