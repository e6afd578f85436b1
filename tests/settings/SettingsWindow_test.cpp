/*
 * Drives the whole settings window and checks its layout, bindings, texts, keyboard use and
 * rendered pixels. Most tests build a SettingsHarness and then the window from h.services(), which
 * hands out the harness's own parts, so the harness is declared first and outlives the window.
 * openPane clicks through to a page, rowTitled finds a row there, and the row's trailing() widget
 * is cast to the control that page puts in it. What the harness's fakes should answer is set
 * before the act that asks for it. Work that ends later, such as fades, server replies and
 * passphrase tries, is waited for with a time limit.
 */
#include "SettingsHarness.h"

#include "settings/IgnoredAppRow.h"
#include "settings/SettingsAccessibility.h"
#include "settings/SettingsComponents.h"
#include "settings/SettingsDialogs.h"
#include "settings/SettingsValueControls.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "settings/SyncSwitch.h"
#include "platform/linux/OllamaLanguageModel.h"
#include "support/EventLoopWait.h"
#include "support/FakeHttpServer.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/StopSlider.h"
#include "ui/controls/TamrixLimitMenu.h"
#include "ui/controls/TamrixSwitch.h"
#include "ui/controls/ShortcutRecorder.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QBoxLayout>
#include <QApplication>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QListWidget>
#include <QTest>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace vorlen {
namespace {

using test::FakeHttpServer;
using test::SettingsHarness;

// The row of the open page titled `title`.
SettingsRow* rowTitled(SettingsWindow& window, const QString& title)
{
    // isVisibleTo asks whether the row would show if the window did, so this works in tests that
    // do not show the window, and it passes over rows on hidden pages.
    for (SettingsRow* row : window.findChildren<SettingsRow*>())
        if (row->title() == title && row->isVisibleTo(&window))
            return row;
    // Null means the open page has no such row; a caller that opened the wrong page ends up here
    // too.
    return nullptr;
}

// Goes to a page the way a user does, by pressing its sidebar button. The ASSERT leaves this
// helper but not the calling test, which goes on after a failure.
void openPane(SettingsWindow& window, SettingsPane pane)
{
    window.view().sidebarButton(pane)->click();
    ASSERT_EQ(window.controller().selectedPane(), pane);
}

// A tiling window manager that ignores the window's least size gives it a
// column of 380 pixels: the view keeps its least width and the window
// scrolls to the rest, every control whole.
TEST(SettingsWindow, AColumnNarrowerThanItsLeastWidthScrollsTheWholeView)
{
    SettingsHarness h;
    SettingsWindow window(h.services());
    // The window lives on the stack, so closing it must not delete it as well.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setPalette(SystemColors::palette(ColorScheme::light));
    // The least width is given in design points and is turned into pixels at this window's scale
    // before it is compared with a widget's width.
    const int least = DesignScale::toPixels(window, { SettingsWindow::leastViewDesignWidth, 0 }).width();
    window.show();
    // As the window manager's configure does, past the size hints.
    window.setMinimumSize(0, 0);
    // QWidget::resize keeps to the minimum size, so 380 is taken only because the minimum was
    // cleared first.
    window.resize(380, 800);
    // Lays out at the new width now and runs the events that follow from it; the sizes read below
    // would otherwise be the old ones.
    window.layout()->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), 380);
    EXPECT_GE(window.view().width(), least) << "the view was squeezed into the column";
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisibleTo(&window));
    // The scroll range is just the part of the view that does not fit: a view of 700 pixels in a
    // viewport of 380 would give 320. Anything less would leave the right edge out of reach.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), window.view().width() - scroll->viewport()->width());
    // The page, scrolled to, as the user would.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    // A new QImage holds uninitialised pixels, so it is filled before the window is drawn over it.
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    window.render(&image);
    test::saveForReview(image, QStringLiteral("settings-narrow-column"));
}

// Renders the pages, the confirmation boxes and the application picker, and measures what can be
// told from pixels or child widgets. The page checks compare neighbouring pixels instead of fixed
// colours, so the same lines serve both schemes.
TEST(SettingsWindow, EveryPageAndConfirmationLightAndDarkAtBothScales)
{
    SettingsHarness h;
    h.preferences.setExcludedAppBundleIDs({ u"org.example.Notes"_qs, u"gone.app"_qs });
    // Set before the window is built, so the Sync page is rendered with sync on.
    h.preferences.setICloudSyncEnabled(true);
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    for (const double scale : { 1.0, 2.0 }) {
        for (SettingsPane pane : allSettingsPanes()) {
            openPane(window, pane);
            // One call renders both schemes; the loop below picks them out of the result.
            const test::SchemeRenders renders = test::renderForReview(window,
                QStringLiteral("settings-") + rawValue(pane), scale, SettingsWindow::designSize);
            for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
                SCOPED_TRACE(qPrintable(rawValue(pane) + u' ' + rawValue(scheme)));
                const QImage& image = renders[scheme];
                // The design size is 780 by 680 points, so scale 2 must give 1560 by 1360 pixels.
                // The samples below are placed by that size, hence the ASSERT.
                ASSERT_EQ(image.size(), QSize(qRound(780 * scale), qRound(680 * scale)));
                // The selected pane's button is tinted blue; the others are not.
                const QWidget* button = window.view().sidebarButton(pane);
                // mapTo answers in pixels while pixelAt takes design points and the scale, so the
                // button's middle is divided back into points.
                const double y = button->mapTo(&window, button->rect().center()).y() / scale;
                // Both samples lie at the height of the button, one inside it at 22 points and one
                // beside it at 5.
                const QColor selected = test::pixelAt(image, { 22, y }, scale);
                const QColor background = test::pixelAt(image, { 5, y }, scale);
                // Blue less red measures the tint whether the background is light or dark, where a
                // fixed colour would fit one scheme.
                EXPECT_GT(selected.blue() - selected.red(), background.blue() - background.red());
                // The hairline right of the 214-point sidebar is darker than either side in light, lighter in dark.
                const QColor line = test::pixelAt(image, { 214.5, 300 }, scale);
                // The line covers the point from 214 to 215 and is sampled in its middle at 214.5;
                // 212 lies just inside the sidebar.
                const QColor beside = test::pixelAt(image, { 212, 300 }, scale);
                // The margin of 4 in lightness, on a scale to 255, keeps a difference too faint to
                // see from passing.
                if (scheme == ColorScheme::light)
                    EXPECT_LT(line.lightness() + 4, beside.lightness());
                else
                    EXPECT_GT(line.lightness(), beside.lightness() + 4);
                // Every page puts ink into its area.
                EXPECT_GT(test::inkCoverage(image, test::pixelAt(image, { 760, 8 }, scale), QRectF(240, 30, 500, 300), scale), 0.02);
            }
        }
    }
    // The two boxes that do not come from SettingsConfirmation itself are built with a folder and
    // counts of clips and bytes, so their texts are rendered with numbers in them.
    for (const SettingsConfirmation& confirmation : { SettingsConfirmation::clearHistory(), SettingsConfirmation::disableSync(),
             SyncSwitch::turnOnConfirmation(u"/home/ada/Sync"_qs, { .clips = 240, .bytes = 39'400'000, .untouchedSamples = 18 }),
             SyncSwitch::folderChangeConfirmation(u"/home/ada/Sync"_qs, { .clips = 240, .bytes = 39'400'000 }, true) }) {
        // Made without a parent, so the unique_ptr is the owner.
        std::unique_ptr<QWidget> box(WidgetSettingsDialogs::makeConfirmationBox(confirmation, nullptr));
        // The render is named after the first two words of the confirm title, so "Clear Everything
        // Now" would give clear-everything. Two boxes whose titles start with the same two words
        // would share a name.
        for (const double scale : { 1.0, 2.0 })
            test::renderForReview(*box, QStringLiteral("settings-confirm-") + confirmation.confirmTitle.section(u' ', 0, 1).toLower().replace(u' ', u'-'), scale);
    }
    // Auto-paste unavailable, after the user asked: the explanation's button and "Check Now".
    h.keyInjector.trusted = false;
    // The fake's answer was changed without the controller knowing, so it has to check again
    // before access is requested.
    window.controller().access().checkAccessibility();
    window.controller().access().requestAccessibilityAccess();
    openPane(window, SettingsPane::paste);
    for (const double scale : { 1.0, 2.0 })
        test::renderForReview(window, u"settings-paste-unavailable"_qs, scale, SettingsWindow::designSize);
    SettingsRow* autoPaste = rowTitled(window, u"Auto-paste"_qs);
    ASSERT_TRUE(autoPaste);
    // Buttons that are hidden in this state are left out; the list below is what the user sees, in
    // the order findChildren gives.
    QStringList buttons;
    for (SettingsButton* button : autoPaste->trailing()->findChildren<SettingsButton*>())
        if (button->isVisibleTo(&window))
            buttons.append(button->text());
    EXPECT_EQ(buttons, QStringList({ u"Explain Again"_qs, u"Check Now"_qs }));

    // Applications without an icon, or naming one the theme lacks, line up with the rest.
    QList<DesktopEntry> applications = h.desktopEntries.entries();
    applications.append({ .id = u"org.example.NoIcon"_qs, .name = u"No Icon"_qs });
    applications.append({ .id = u"org.example.Missing"_qs, .name = u"Missing Icon"_qs, .icon = u"no-such-icon-anywhere"_qs });
    std::unique_ptr<QWidget> picker(WidgetSettingsDialogs::makeApplicationPicker(applications, nullptr));
    const auto* list = picker->findChild<QListWidget*>(u"applications"_qs);
    ASSERT_TRUE(list);
    // An icon may list no sizes and still draw, so a row fails only if it lists none and its
    // pixmap is null too.
    for (int row = 0; row < list->count(); ++row)
        EXPECT_FALSE(list->item(row)->icon().availableSizes().isEmpty() && list->item(row)->icon().pixmap(24).isNull())
            << list->item(row)->text().toStdString();
    test::renderForReview(*picker, QStringLiteral("settings-application-picker"), 1.0, QSizeF(420, 480));

    // Nor is the column blank where the icon theme has no generic icon.
    const QStringList themePaths = QIcon::themeSearchPaths();
    // The search paths and the theme name belong to the whole process, so both are kept to be put
    // back.
    const QString themeName = QIcon::themeName();
    QTemporaryDir noThemes;
    // An empty directory as the one search path takes away the installed themes.
    QIcon::setThemeSearchPaths({ noThemes.path() });
    QIcon::setThemeName(QStringLiteral("hicolor"));
    std::unique_ptr<QWidget> bare(WidgetSettingsDialogs::makeApplicationPicker(applications, nullptr));
    // Put back as soon as the picker is made, before any expectation, so the rest of the run has
    // its usual icons.
    QIcon::setThemeSearchPaths(themePaths);
    QIcon::setThemeName(themeName);
    const auto* bareList = bare->findChild<QListWidget*>(u"applications"_qs);
    // A pixmap that is not null can still be fully transparent, so here the drawn pixels are
    // counted.
    for (int row = 0; row < bareList->count(); ++row) {
        const QImage drawn = bareList->item(row)->icon().pixmap(24).toImage();
        // A pixel counts when its alpha is above 64 of 255, about a quarter opaque. More than 20
        // are asked for, out of the 576 in a 24 by 24 picture, so a few stray specks do not pass.
        qsizetype inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += qAlpha(drawn.pixel(x, y)) > 64;
        EXPECT_GT(inked, 20) << bareList->item(row)->text().toStdString();
    }
    test::renderForReview(*bare, QStringLiteral("settings-application-picker-no-theme"), 1.0, QSizeF(420, 480));
}

// Puts the settings components side by side on one page, outside the window, to be rendered
// together. Apart from the renders, the test measures the Theme row, whose control column has a
// fixed width in design points.
TEST(SettingsWindow, GalleryOfTheControls)
{
    SettingsHarness h;
    QWidget gallery;
    auto* layout = new QVBoxLayout(&gallery);
    auto* page = new SettingsPage(u"gear"_qs, u"Gallery"_qs, u"Controls"_qs, QColor(93, 129, 255));
    auto* section = new SettingsGlassSection(u"Section"_qs, u"doc.on.clipboard"_qs);
    // The first switch reads and writes this variable through its two lambdas; the second reads a
    // constant and drops what it is given.
    bool on = true;
    section->addRow(new SettingsToggleRow(u"Toggle on"_qs, u"A switch that is on."_qs, { [&] { return on; }, [&](bool v) { on = v; } }));
    section->addDivider();
    section->addRow(new SettingsToggleRow(u"Toggle off"_qs, u"A switch that is off, with a detail long enough to wrap onto a second line inside its column."_qs,
        { [] { return false; }, [](bool) {} }));
    section->addDivider();
    section->addRow(new SettingsRow(u"Theme"_qs, u"Segmented."_qs, makeThemeSegmentedControl(h.preferences)));
    // The empty callback stands where the window would react to a new shelf size; nothing here
    // presses the control.
    section->addRow(new SettingsRow(u"Size"_qs, u"Segmented."_qs, makeShelfSizeSegmentedControl(h.preferences, {})));
    section->addRow(new SettingsRow(u"Payload"_qs, u"Dropdown pill."_qs,
        new PayloadLimitMenu([] { return qint64(50'000'000); }, [](qint64) {}, UserPreferences::payloadLimitChoices())));
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    // The style and the prominent flag are set apart from each other, so a primary button is shown
    // with the flag and without it.
    auto* prominent = new SettingsButton(u"Prominent"_qs, u"plus"_qs, SettingsButton::Style::primary);
    prominent->setProminent(true);
    row->addWidget(prominent);
    row->addWidget(new SettingsButton(u"Primary"_qs, QString(), SettingsButton::Style::primary));
    row->addWidget(new SettingsButton(u"Secondary"_qs, u"arrow.triangle.2.circlepath"_qs, SettingsButton::Style::secondary));
    row->addWidget(new SettingsButton(u"Clear"_qs, u"trash"_qs, SettingsButton::Style::destructive));
    section->addRow(buttons);
    auto* badges = new QWidget;
    auto* badgeRow = new QHBoxLayout(badges);
    badgeRow->addWidget(new SettingsBadge(u"Ready"_qs, u"checkmark.circle.fill"_qs, SystemColor::green));
    badgeRow->addWidget(new SettingsBadge(u"Needs access"_qs, u"exclamationmark.circle.fill"_qs, SystemColor::orange));
    badgeRow->addWidget(new SettingsBadge(u"12.5 MB"_qs));
    section->addRow(badges);
    section->addRow(new SettingsInfoRow(u"lock.fill"_qs, SettingsInfoRow::IconStyle::standard, u"Info row"_qs, u"Standard badge."_qs));
    section->addRow(new SettingsInfoRow(u"x"_qs, SettingsInfoRow::IconStyle::appleIntelligence, u"AI info row"_qs, u"The AI badge."_qs));
    section->addRow(new IgnoredAppRow({ u"org.example.Notes"_qs, u"Notes"_qs, {} }, [] {}));
    section->addRow(new IgnoredAppsEmptyState);
    auto* status = makeSettingsStatusText(u"A status line in red."_qs);
    status->setColor(SystemColor::red);
    section->addRow(status);
    page->addContent(section);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the gallery the page's parent, so the page is deleted with the gallery,
    // which lives on the stack.
    layout->addWidget(page);
    for (const double scale : { 1.0, 2.0 }) {
        const test::SchemeRenders renders = test::renderForReview(gallery, u"settings-controls"_qs, scale, QSizeF(566, 900));
        // A row's control column is 214 points wide at the row's right edge.
        SettingsRow* themeRow = nullptr;
        // Found again after each render, since the measures below are taken at the scale just laid
        // out.
        for (SettingsRow* candidate : gallery.findChildren<SettingsRow*>())
            if (candidate->title() == u"Theme"_qs)
                themeRow = candidate;
        ASSERT_TRUE(themeRow);
        // The column grows with the scale: 214 pixels at scale 1 and 428 at scale 2.
        EXPECT_EQ(themeRow->trailing()->width(), qRound(214 * scale));
        EXPECT_GE(themeRow->height(), qRound(48 * scale));
        const QPoint right = themeRow->trailing()->mapTo(&gallery, QPoint(themeRow->trailing()->width(), 0));
        const QPoint rowRight = themeRow->mapTo(&gallery, QPoint(themeRow->width(), 0));
        // Both right edges are mapped into the gallery's coordinates first; one pixel of
        // difference is left for rounding.
        EXPECT_LE(std::abs(right.x() - rowRight.x()), 1);
    }
}

// Each row changes its preference, which is stored and read back by the next run.
TEST(SettingsWindow, EveryRowIsBoundToItsPreference)
{
    // Runs a table of rows: open the page, make sure the preference does not yet hold the new
    // value, act on the control, then check the live preferences and a fresh reading of the file.
    // Shortcuts are checked after the table, since they are kept apart from UserPreferences.
    SettingsHarness h;
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    // The cast is not checked, so a title passed here must belong to a row whose trailing widget
    // is a switch. The ASSERT leaves the lambda alone; the check after the act then fails as well.
    const auto toggle = [&](const QString& title) {
        SettingsRow* row = rowTitled(window, title);
        ASSERT_TRUE(row) << title.toStdString();
        static_cast<TamrixSwitch*>(row->trailing())->click();
    };
    // Options are counted from 0, so 2 is the third segment.
    const auto pick = [&](const QString& title, int option) {
        SettingsRow* row = rowTitled(window, title);
        ASSERT_TRUE(row) << title.toStdString();
        static_cast<SettingsSegmentedControl*>(row->trailing())->option(option)->click();
    };
    // The position is the index of a stop, not the value: position 4 of the creativity slider is
    // 1.3.
    const auto slide = [&](const QString& title, int position) {
        SettingsRow* row = rowTitled(window, title);
        ASSERT_TRUE(row) << title.toStdString();
        static_cast<SettingsStepSlider*>(row->trailing())->slider().setValue(position);
    };
    // act presses the control and holds tells whether the preference has the new value. holds must
    // be false at the start, so it is negated for a preference that is on by default.
    struct Binding {
        SettingsPane pane;
        const char* row;
        std::function<void()> act;
        std::function<bool(const UserPreferences&)> holds;
    };
    // The order matters where one row affects another: the AI switch comes after the rows it would
    // disable. A new row goes among those of its page, and its condition must be false when its
    // turn comes.
    const Binding bindings[] = {
        { SettingsPane::general, "Capture clipboard changes", [&] { toggle(u"Capture clipboard changes"_qs); },
            [](const UserPreferences& p) { return p.capturePaused(); } },
        { SettingsPane::general, "Paste helper", [&] { toggle(u"Paste helper"_qs); },
            [](const UserPreferences& p) { return !p.pasteHelperEnabled(); } },
        { SettingsPane::general, "Strip Formatting on Paste", [&] { toggle(u"Strip Formatting on Paste"_qs); },
            [](const UserPreferences& p) { return p.stripFormattingOnPaste(); } },
        { SettingsPane::general, "Open at login", [&] { toggle(u"Open at login"_qs); },
            [](const UserPreferences& p) { return p.launchAtLogin(); } },
        { SettingsPane::general, "Theme", [&] { pick(u"Theme"_qs, 2); },
            [](const UserPreferences& p) { return p.appTheme() == AppTheme::dark; } },
        { SettingsPane::general, "Shelf size", [&] { pick(u"Shelf size"_qs, 2); },
            [](const UserPreferences& p) { return p.shelfSize() == ShelfSize::large; } },
        { SettingsPane::general, "Shelf animation", [&] { pick(u"Shelf animation"_qs, 2); },
            [](const UserPreferences& p) { return p.shelfAnimationStyle() == ShelfAnimationStyle::fade; } },
        { SettingsPane::general, "Three-finger swipe down", [&] { toggle(u"Three-finger swipe down"_qs); },
            [](const UserPreferences& p) { return !p.threeFingerSwipeDownToClose(); } },
        { SettingsPane::general, "Dim background", [&] { toggle(u"Dim background"_qs); },
            [](const UserPreferences& p) { return p.shelfDimmingOverlayEnabled(); } },
        { SettingsPane::aiActions, "Response detail", [&] { pick(u"Response detail"_qs, 2); },
            [](const UserPreferences& p) { return p.aiResponseDetail() == AIResponseDetail::detailed; } },
        { SettingsPane::aiActions, "Creativity", [&] { slide(u"Creativity"_qs, 4); },
            [](const UserPreferences& p) { return p.aiTemperature() == 1.3; } },
        { SettingsPane::aiActions, "Analyze full documents", [&] { toggle(u"Analyze full documents"_qs); },
            [](const UserPreferences& p) { return !p.aiAnalyzeFullDocuments(); } },
        // Last of its page: with AI off the answer settings above rest.
        { SettingsPane::aiActions, "Show AI Actions on cards", [&] { toggle(u"Show AI Actions on cards"_qs); },
            [](const UserPreferences& p) { return !p.aiActionsEnabled(); } },
        { SettingsPane::clipsData, "History limit",
            [&] { static_cast<TamrixLimitMenu*>(rowTitled(window, u"History limit"_qs)->trailing())->slider()->setValue(2); },
            [](const UserPreferences& p) { return p.maxClips() == 100; } },
        { SettingsPane::clipsData, "Large clipboard limit",
            [&] { static_cast<PayloadLimitMenu*>(rowTitled(window, u"Large clipboard limit"_qs)->trailing())->choose(100'000'000); },
            [](const UserPreferences& p) { return p.maxCapturedPayloadBytes() == 100'000'000; } },
        { SettingsPane::sync, "Enable Folder Sync",
            [&] {
                // Turning sync on asks for a folder and then a confirmation, so both answers are
                // laid ready before the switch is pressed.
                h.dialogs.folders = { h.home.filePath(u"Sync"_qs) };
                h.dialogs.confirmations = { true };
                toggle(u"Enable Folder Sync"_qs);
            },
            [](const UserPreferences& p) { return p.iCloudSyncEnabled(); } },
        { SettingsPane::privacy, "Avoid saving passwords", [&] { toggle(u"Avoid saving passwords"_qs); },
            [](const UserPreferences& p) { return !p.sensitiveDetectionEnabled(); } },
    };
    // The bindings share one window and one preferences file, so each works on what the earlier
    // ones left behind.
    for (const Binding& binding : bindings) {
        SCOPED_TRACE(binding.row);
        openPane(window, binding.pane);
        // Without this a control that does nothing would pass whenever the default happened to be
        // the expected value.
        ASSERT_FALSE(binding.holds(h.preferences));
        binding.act();
        EXPECT_TRUE(binding.holds(h.preferences));
        // Flushes the defaults and reads the file with a new store, so a value that changed in
        // memory alone fails here.
        EXPECT_TRUE(binding.holds(*h.restartedPreferences()));
    }
    // The shelf came up to show its new size, with the settings window kept in front.
    EXPECT_TRUE(h.calls.contains(u"presentShelf"_qs));
    // Comes from the shelf size row, since making the shelf appear could cover the window in which
    // the size was chosen.
    EXPECT_TRUE(h.calls.contains(u"bringSettingsWindowToFront"_qs));
    // Open at login wrote the autostart entry.
    EXPECT_EQ(h.loginItem->status(), LoginItemStatus::enabled);

    // A shortcut recorded in its row is stored and shown as "Current: ..." in the row.
    openPane(window, SettingsPane::general);
    SettingsRow* pause = rowTitled(window, u"Pause capture shortcut"_qs);
    ASSERT_TRUE(pause);
    // With no shortcut recorded, the row shows its plain description; this is the state the
    // recording below has to change.
    EXPECT_EQ(pause->detail(), QStringLiteral("Pause or resume capture."));
    auto* recorder = static_cast<ShortcutRecorder*>(pause->trailing());
    // The recorder takes a combination only while it is recording, and the key goes straight to
    // it, so the window need not be shown or active.
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(pause->detail().startsWith(u"Current: "_qs));
    // The shelf's row keeps its own text whatever is recorded there.
    SettingsRow* shelf = rowTitled(window, u"Shelf shortcut"_qs);
    auto* shelfRecorder = static_cast<ShortcutRecorder*>(shelf->trailing());
    shelfRecorder->startRecording();
    QTest::keyClick(shelfRecorder, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(shelf->detail(), QStringLiteral("Show Vorlen from anywhere."));
    // The second store reads the file itself, so what is still in memory has to be written out
    // first.
    h.defaults.flush();
    JsonDefaultsStore reread(h.defaultsPath());
    test::FakeGlobalShortcuts restarted(reread);
    // Defining the standard shortcuts over the stored ones, as a new run does, must keep the
    // recorded Ctrl+Alt+K.
    restarted.defineStandardShortcuts();
    EXPECT_EQ(restarted.shortcut(shortcut_names::pauseCapture), QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
}

// Where the compositor binds the keys, each shortcut row says what to bind,
// for the combination recorded in it; the Access page says which way the
// paste keys go, or that the clip waits on the clipboard.
TEST(SettingsWindow, TheRowsSayHowShortcutsAndAutoPasteWorkInAWaylandSession)
{
    SettingsHarness h;
    // Both fakes are set before the window is built, so the rows' first texts already come from
    // them.
    h.shortcuts.deliveredBy = ShortcutDelivery::compositorBinding;
    h.keyInjector.injectionWay = KeyInjectionWay::virtualKeyboard;
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    openPane(window, SettingsPane::general);
    SettingsRow* shelf = rowTitled(window, u"Shelf shortcut"_qs);
    ASSERT_TRUE(shelf);
    // Nothing is recorded for the shelf yet, so the text speaks of "a key" and names no
    // combination.
    EXPECT_EQ(shelf->detail(), QStringLiteral("Show Vorlen from anywhere. Bind a key to: vorlen --show-shelf"));
    auto* recorder = static_cast<ShortcutRecorder*>(shelf->trailing());
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    // The hint follows the recording at once, with the page left open.
    EXPECT_EQ(shelf->detail(), QStringLiteral("Show Vorlen from anywhere. Bind Ctrl+Alt+J to: vorlen --show-shelf"));
    SettingsRow* pasteLast = rowTitled(window, u"Paste last copy shortcut"_qs);
    ASSERT_TRUE(pasteLast);
    // This shortcut has a combination without being recorded here, so its row names it both as the
    // current one and in the hint.
    EXPECT_EQ(pasteLast->detail(), QStringLiteral("Current: Ctrl+Alt+Super+L. Bind Ctrl+Alt+Super+L to: vorlen --paste-last"));

    openPane(window, SettingsPane::paste);
    SettingsRow* autoPaste = rowTitled(window, u"Auto-paste"_qs);
    ASSERT_TRUE(autoPaste);
    EXPECT_EQ(autoPaste->detail(),
        QStringLiteral("Vorlen can paste into the previous app. It types Ctrl+V through the compositor's virtual keyboard."));
    h.keyInjector.trusted = false;
    h.keyInjector.injectionWay = KeyInjectionWay::none;
    // The row was built while the keyboard could be used; the check makes the controller ask the
    // fake again, and the open row takes the new text.
    window.controller().access().checkAccessibility();
    EXPECT_EQ(autoPaste->detail(), QStringLiteral("This desktop lets no program type into another's window: Vorlen puts "
                                                  "the clip on the clipboard, and you paste it with Ctrl+V."));
}

// The key dialogs' passphrase: a new one is held to the rule and typed twice
// before it can be tried; while the work runs the dialog is busy and takes
// no second try; a failure is shown there and the user tries again.
TEST(SettingsWindow, ThePassphraseDialogStaysBusyUntilItsWorkEndsAndShowsAFailure)
{
    // One promise for each try, kept here so the test decides when a try ends and how. A deque
    // leaves its earlier elements in place when another is added.
    std::deque<QPromise<QString>> works;
    QStringList typed;
    const PassphraseRequest request {
        .title = u"Export Sync Key"_qs,
        .label = u"Choose a passphrase for Vorlen Sync Key.vorlenkey."_qs,
        .isNew = true,
        .busyText = u"Sealing the sync key…"_qs,
        .attempt =
            [&](QString passphrase) {
                // Noted before the work starts, so the size of this list counts the tries the
                // dialog has made. The future gives an empty string for success and a message for
                // a failure.
                typed.append(passphrase);
                works.emplace_back().start();
                return works.back().future();
            },
    };
    std::unique_ptr<QDialog> dialog(WidgetSettingsDialogs::makePassphraseDialog(request, nullptr));
    dialog->show();
    // The size as first shown, kept so the later renders of the busy and failed states use the
    // same one.
    const QSizeF shownSize = dialog->size();
    auto* passphrase = dialog->findChild<QLineEdit*>(u"passphrase"_qs);
    auto* repeat = dialog->findChild<QLineEdit*>(u"repeat"_qs);
    auto* ok = dialog->findChild<QPushButton*>(u"ok"_qs);
    auto* note = dialog->findChild<QLabel*>(u"note"_qs);
    auto* busy = dialog->findChild<QProgressBar*>(u"busy"_qs);
    // The children are found by object name; a renamed one gives null and stops the test before it
    // is used.
    ASSERT_TRUE(passphrase && repeat && ok && note && busy);

    // The first three entries must keep OK disabled. "nine char" has 9 characters, counting the
    // space, and "ten chars!" has exactly 10, the least allowed, so the two lie on either side of
    // the limit. The last pair that is set is acceptable and serves for the first try below.
    const struct {
        const char* first;
        const char* again;
        bool acceptable;
        const char* note;
    } entries[] = {
        { "", "", false, "Use at least 10 characters" },
        { "nine char", "nine char", false, "Use at least 10 characters" },
        { "ten chars!", "ten chars?", false, "The two passphrases differ." },
        { "ten chars!", "ten chars!", true, "" },
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.first);
        passphrase->setText(QString::fromUtf8(entry.first));
        repeat->setText(QString::fromUtf8(entry.again));
        EXPECT_EQ(ok->isEnabled(), entry.acceptable);
        // Compares just the start of the note, as long as the expected text is, so the note may
        // say more after it.
        EXPECT_EQ(note->text().left(int(qstrlen(entry.note))), QString::fromUtf8(entry.note));
    }
    for (const double scale : { 1.0, 2.0 })
        test::renderForReview(*dialog, u"settings-passphrase"_qs, scale, shownSize);

    // Return presses the default button (after its short press animation).
    QTest::keyClick(repeat, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !typed.isEmpty(); }, 20000));
    EXPECT_EQ(typed, QStringList(u"ten chars!"_qs));
    EXPECT_TRUE(busy->isVisibleTo(dialog.get()));
    EXPECT_TRUE(passphrase->isReadOnly());
    EXPECT_FALSE(ok->isEnabled());
    // Sent to the dialog itself, since its fields are read-only now; this is the second try that
    // must not start.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    // The default button acts after a short animation, so a second try would not show at once; the
    // wait gives it time to appear.
    QTest::qWait(300);
    EXPECT_EQ(typed.size(), 1);
    for (const double scale : { 1.0, 2.0 })
        test::renderForReview(*dialog, u"settings-passphrase-busy"_qs, scale, shownSize);

    // A result with text is a failure. The dialog must stay open, show the text and let the user
    // type again.
    works.back().addResult(u"There is not enough memory to open the key file."_qs);
    works.back().finish();
    // The result reaches the dialog through the event loop; the field becoming writable again
    // marks the end of the busy state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !passphrase->isReadOnly(); }, 20000));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(busy->isVisibleTo(dialog.get()));
    EXPECT_EQ(note->text(), u"There is not enough memory to open the key file."_qs);
    EXPECT_TRUE(passphrase->text().isEmpty());
    // The keys stay in the passphrase: a Return there tries again, it does not cancel.
    EXPECT_EQ(dialog->focusWidget(), passphrase);
    for (const double scale : { 1.0, 2.0 })
        test::renderForReview(*dialog, u"settings-passphrase-failed"_qs, scale, shownSize);

    // The failed try emptied the passphrase, so both fields are filled again before Return can do
    // anything.
    passphrase->setText(u"another passphrase"_qs);
    repeat->setText(u"another passphrase"_qs);
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return typed.size() == 2; }, 20000));
    // An empty result means success, and the dialog closes itself as accepted.
    works.back().addResult(QString());
    works.back().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 20000));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// The AI page names the server and the model the actions ask for and says
// whether that server answers; the answer settings rest while AI is off.
TEST(SettingsWindow, TheAIPageShowsTheModelServerAndWhetherItAnswers)
{
    SettingsHarness h;
    FakeHttpServer server;
    // Answers the request for the list of models with one model, so the real OllamaLanguageModel
    // finds a server that is running and has something to offer.
    server.setResponse(u"/api/tags"_qs, { 200, R"({"models":[{"name":"llama3.2:3b"}]})" });
    h.preferences.setAiModelServerURL(server.url(QString()).toString());
    // Given to the harness before services() is called, since that is when the window gets its
    // model.
    h.languageModel = std::make_shared<OllamaLanguageModel>();
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    openPane(window, SettingsPane::aiActions);

    SettingsRow* serverRow = rowTitled(window, u"Server"_qs);
    ASSERT_TRUE(serverRow);
    // The address is shown without a trailing slash, so the expected text is stripped in the same
    // way.
    EXPECT_EQ(serverRow->detail(), server.url(QString()).toDisplayString(QUrl::StripTrailingSlash));
    EXPECT_EQ(rowTitled(window, u"Model"_qs)->detail(), u"llama3.2:3b"_qs);
    auto* badge = serverRow->trailing()->findChild<SettingsBadge*>();
    ASSERT_TRUE(badge);
    SettingsButton* checkNow = serverRow->trailing()->findChild<SettingsButton*>();
    ASSERT_TRUE(checkNow);
    // The badge and "Check Now" each get their whole width, whatever the
    // badge says and at either scale.
    const auto rendersWhole = [&](const QString& name) {
        // A part narrower than its size hint would have its text cut. The badge's text changes
        // during the test, so this is called again in a later state.
        for (const double scale : { 1.0, 2.0 }) {
            test::renderForReview(window, name, scale, SettingsWindow::designSize);
            for (const QWidget* part : { static_cast<QWidget*>(badge), static_cast<QWidget*>(checkNow) })
                EXPECT_GE(part->width(), part->sizeHint().width()) << name.toStdString() << " @" << scale;
        }
    };
    // The server is asked over HTTP, so the badge gets its word some time after the page opens.
    ASSERT_TRUE(test::waitUntil([&] { return badge->text() == u"Ready"_qs; }, 20000)) << badge->text().toStdString();
    // The sidebar fades in after showing; the sheets are taken after that.
    ASSERT_TRUE(test::waitUntil([&] { return !window.view().sidebar()->graphicsEffect(); }, 20000));
    rendersWhole(u"settings-aiActions-ready"_qs);

    // The server stops: "Check Now" says so, and what to do.
    server.stopListening();
    // Nothing tells the page that the server has stopped, so the button makes it ask again.
    checkNow->click();
    ASSERT_TRUE(test::waitUntil([&] { return badge->text() == u"Not running"_qs; }, 20000)) << badge->text().toStdString();
    bool explained = false;
    // Looks at the visible texts alone, as the explanation could also sit hidden on another page.
    for (SettingsText* text : window.findChildren<SettingsText*>())
        explained = explained || (text->isVisibleTo(&window) && text->text().startsWith(u"Nothing answers at this address"_qs));
    EXPECT_TRUE(explained);

    // AI off: how answers are made is greyed out and out of reach.
    const QStringList answerRows { u"Response detail"_qs, u"Creativity"_qs, u"Analyze full documents"_qs };
    // Checked while AI is on, so that the disabled rows further down can be put down to the
    // preference.
    for (const QString& title : answerRows)
        EXPECT_TRUE(rowTitled(window, title)->isEnabled()) << title.toStdString();
    // Changed through the preferences and not the switch: the open page has to follow a change
    // made elsewhere.
    h.preferences.setAiActionsEnabled(false);
    QCoreApplication::processEvents();
    for (const QString& title : answerRows)
        EXPECT_FALSE(rowTitled(window, title)->isEnabled()) << title.toStdString();
    rendersWhole(u"settings-aiActions-off-not-running"_qs);
    h.preferences.setAiActionsEnabled(true);
    QCoreApplication::processEvents();
    // The rows come back when AI is turned on again; one of them is enough to show it.
    EXPECT_TRUE(rowTitled(window, u"Creativity"_qs)->isEnabled());
}

// Walks the widgets of the pages twice over: what takes Tab must have a name and a role one can
// act on, and what is a control must take Tab or belong to a group that does. After that a switch
// and a slider are read in full, as a screen reader would.
TEST(SettingsWindow, EveryControlIsReachedByTabAndNamedForAScreenReader)
{
    SettingsHarness h;
    installSettingsAccessibility();
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    for (SettingsPane pane : allSettingsPanes()) {
        openPane(window, pane);
        // The list is taken after the page is open and includes the sidebar, so its buttons are
        // checked again on each page.
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(&window))
                continue;
            // Whatever Tab stops on, a reader can name, and it is something
            // to act on: a page or the area it scrolls in is no stop.
            if (widget->focusPolicy() & Qt::TabFocus) {
                QAccessibleInterface* stop = QAccessible::queryAccessibleInterface(widget);
                ASSERT_TRUE(stop);
                EXPECT_FALSE(stop->text(QAccessible::Name).isEmpty())
                    << rawValue(pane).toStdString() << ' ' << widget->metaObject()->className();
                const QAccessible::Role role = stop->role();
                EXPECT_TRUE(role != QAccessible::Client && role != QAccessible::Pane
                    && role != QAccessible::LayeredPane && role != QAccessible::Grouping)
                    << rawValue(pane).toStdString() << ' ' << widget->metaObject()->className() << " role " << role;
            }
            // Buttons of every sort, sliders and shortcut fields are held to the stricter rule;
            // other widgets are past their checks by now.
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QSlider*>(widget)
                || qobject_cast<ShortcutRecorder*>(widget);
            if (!control)
                continue;
            SCOPED_TRACE(qPrintable(rawValue(pane) + u' ' + QString::fromLatin1(widget->metaObject()->className())));
            // An option is reached through its group's one stop, the chosen option, and the arrows.
            auto* pill = qobject_cast<SettingsOptionPill*>(widget);
            if (pill && !pill->isChecked()) {
                auto* group = qobject_cast<SettingsSegmentedControl*>(pill->parentWidget());
                // An option that is not chosen must sit directly in its group, or there is no way
                // to find the option that stands for it.
                ASSERT_TRUE(group);
                EXPECT_FALSE(pill->focusPolicy() & Qt::TabFocus);
                // The group would be out of reach if its chosen option did not take Tab either.
                EXPECT_TRUE(group->option(group->selectedIndex())->focusPolicy() & Qt::TabFocus);
            } else {
                EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_TRUE(accessible);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        }
    }
    openPane(window, SettingsPane::general);
    // The switch has no name in its own text; the reader gets the title of the row.
    auto* toggle = static_cast<TamrixSwitch*>(rowTitled(window, u"Capture clipboard changes"_qs)->trailing());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Capture clipboard changes"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Enabled"));
    EXPECT_TRUE(accessible->state().checked);
    toggle->click();
    // The same interface is asked again after the press, so the value has to be read live and not
    // kept from the first query.
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Disabled"));
    openPane(window, SettingsPane::aiActions);
    // The slider reads its value, with the word beside it as its description.
    auto* stepSlider = static_cast<SettingsStepSlider*>(rowTitled(window, u"Creativity"_qs)->trailing());
    QAccessibleInterface* creativity = QAccessible::queryAccessibleInterface(&stepSlider->slider());
    EXPECT_EQ(creativity->role(), QAccessible::Slider);
    EXPECT_EQ(creativity->text(QAccessible::Name), QStringLiteral("AI creativity"));
    EXPECT_EQ(creativity->text(QAccessible::Description), QStringLiteral("0.7 balanced"));
    ASSERT_NE(creativity->valueInterface(), nullptr);
    // The number is the temperature itself, 0.7, and not the slider's position, which is 2.
    EXPECT_DOUBLE_EQ(creativity->valueInterface()->currentValue().toDouble(), 0.7);
    // The keyboard alone closes it, from whichever control holds the focus.
    window.show();
    // Sent to the slider and not to the window, so the shortcut has to work from a control that
    // takes keys of its own. The window was shown just before; otherwise its being invisible would
    // prove nothing.
    QTest::keyClick(&stepSlider->slider(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

// Tab shows where it is on every kind of control, in both schemes, at both
// scales: a switch that is on, an option pill, a shortcut field, a button,
// the large-limit pill, a slider and a pane button.
TEST(SettingsWindow, EveryKindOfControlWearsTheFocusRing)
{
    SettingsHarness h;
    // Installed before the window is built and before anything takes the focus.
    FocusRing::install();
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The sidebar fades in as the window opens.
    const QWidget* sidebar = window.view().sidebarButton(SettingsPane::general)->parentWidget()->parentWidget();
    // The effect on the sidebar would make the pane button and its ring paler, so the renders wait
    // until it is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sidebar->graphicsEffect(); }, 20000));
    // The predicates tell one kind of control from another by class. The switch must also be on,
    // as the ring then has to stand out against its filled track.
    const struct {
        const char* kind;
        std::function<bool(QWidget*)> is;
    } kinds[] = {
        { "switch", [](QWidget* w) { auto* s = qobject_cast<TamrixSwitch*>(w); return s && s->isChecked(); } },
        { "pill", [](QWidget* w) { return qobject_cast<SettingsOptionPill*>(w) != nullptr; } },
        { "recorder", [](QWidget* w) { return qobject_cast<ShortcutRecorder*>(w) != nullptr; } },
        { "button", [](QWidget* w) { return qobject_cast<SettingsButton*>(w) != nullptr; } },
        { "limit", [](QWidget* w) { return qobject_cast<PayloadLimitMenu*>(w) != nullptr; } },
        { "slider", [](QWidget* w) { return qobject_cast<StopSlider*>(w) != nullptr; } },
        { "pane", [](QWidget* w) { return qobject_cast<SettingsSidebarButton*>(w) != nullptr; } },
    };
    // Finds the first visible control of a kind, going through the pages in order, and leaves its
    // page open for the renders.
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        QWidget* control = nullptr;
        for (SettingsPane pane : allSettingsPanes()) {
            openPane(window, pane);
            // Once a control is found the condition keeps the first, though the loop runs on to
            // the end.
            for (QWidget* widget : window.findChildren<QWidget*>())
                if (!control && widget->isVisibleTo(&window) && kind.is(widget))
                    control = widget;
            if (control)
                break;
        }
        // A kind that is on no page fails here instead of being passed over without a word.
        ASSERT_NE(control, nullptr);
        // The reason given is the one Tab itself would give, so the ring appears as it does for a
        // keyboard user.
        control->setFocus(Qt::TabFocusReason);
        for (const double scale : { 1.0, 2.0 }) {
            // Laid out at this scale first, so the page can scroll the control into view.
            DesignScale::set(window, scale);
            window.resize(DesignScale::toPixels(window, SettingsWindow::designSize));
            // Delivers the layout requests that the new scale and size have posted, before any
            // width is read.
            QCoreApplication::sendPostedEvents();
            // The page's content takes the new width over more than one layout pass,
            // each slow on a loaded machine; the wait ends as soon as it settles.
            for (QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget())
                if (auto* page = qobject_cast<SettingsPage*>(parent)) {
                    // The content has settled when it is as wide as the viewport; scrolling before
                    // that would aim at a place the control is about to leave.
                    ASSERT_TRUE(QTest::qWaitFor([&] { return page->widget()->width() == page->viewport()->width(); }, 15000));
                    // Leaves 12 design points above and below the control, 24 pixels at scale 2,
                    // so the edge of the page does not cut the ring. A control with no page above
                    // it skips this.
                    page->ensureWidgetVisible(control, 0, qRound(12 * scale));
                }
            const test::SchemeRenders renders = test::renderForReview(window,
                QStringLiteral("settings-focus-") + QString::fromLatin1(kind.kind), scale, SettingsWindow::designSize);
            // The one render call gave both schemes, and the ring is looked for around the control
            // in each.
            for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark })
                EXPECT_TRUE(test::focusRingAround(renders[scheme], window, *control, scheme, scale))
                    << rawValue(scheme).toStdString() << " at " << scale;
        }
    }
}

} // namespace
} // namespace vorlen
