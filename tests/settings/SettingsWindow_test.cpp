#include "SettingsHarness.h"

#include "onboarding/TamrixLimitMenu.h"
#include "onboarding/TamrixSwitch.h"
#include "settings/IgnoredAppRow.h"
#include "settings/SettingsAccessibility.h"
#include "settings/SettingsComponents.h"
#include "settings/SettingsDialogs.h"
#include "settings/SettingsValueControls.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "platform/linux/OllamaLanguageModel.h"
#include "support/EventLoopWait.h"
#include "support/FakeHttpServer.h"
#include "support/ui/OffscreenRender.h"
#include "ui/DesignScale.h"
#include "ui/ShortcutRecorder.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vorlen {
namespace {

using test::FakeHttpServer;
using test::SettingsHarness;

// The row of the open page titled `title`.
SettingsRow* rowTitled(SettingsWindow& window, const QString& title)
{
    for (SettingsRow* row : window.findChildren<SettingsRow*>())
        if (row->title() == title && row->isVisibleTo(&window))
            return row;
    return nullptr;
}

void openPane(SettingsWindow& window, SettingsPane pane)
{
    window.view().sidebarButton(pane)->click();
    ASSERT_EQ(window.controller().selectedPane(), pane);
}

TEST(SettingsWindow, EveryPageAndConfirmationLightAndDarkAtBothScales)
{
    SettingsHarness h;
    h.preferences.setExcludedAppBundleIDs({ u"org.example.Notes"_qs, u"gone.app"_qs });
    h.preferences.setICloudSyncEnabled(true);
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    for (const double scale : { 1.0, 2.0 }) {
        for (SettingsPane pane : allSettingsPanes()) {
            openPane(window, pane);
            const test::SchemeRenders renders = test::renderForReview(window,
                QStringLiteral("settings-") + rawValue(pane), scale, SettingsWindow::designSize);
            for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
                SCOPED_TRACE(qPrintable(rawValue(pane) + u' ' + rawValue(scheme)));
                const QImage& image = renders[scheme];
                ASSERT_EQ(image.size(), QSize(qRound(780 * scale), qRound(680 * scale)));
                // The selected pane's button is tinted blue; the others are not.
                const double y = window.view().sidebarButton(pane)->geometry().center().y() / scale;
                const QColor selected = test::pixelAt(image, { 22, y }, scale);
                const QColor background = test::pixelAt(image, { 5, y }, scale);
                EXPECT_GT(selected.blue() - selected.red(), background.blue() - background.red());
                // The hairline right of the 214-point sidebar is darker than either side in light, lighter in dark.
                const QColor line = test::pixelAt(image, { 214.5, 300 }, scale);
                const QColor beside = test::pixelAt(image, { 212, 300 }, scale);
                if (scheme == ColorScheme::light)
                    EXPECT_LT(line.lightness() + 4, beside.lightness());
                else
                    EXPECT_GT(line.lightness(), beside.lightness() + 4);
                // Every page puts ink into its area.
                EXPECT_GT(test::inkCoverage(image, test::pixelAt(image, { 760, 8 }, scale), QRectF(240, 30, 500, 300), scale), 0.02);
            }
        }
    }
    for (const SettingsConfirmation& confirmation : { SettingsConfirmation::clearHistory(), SettingsConfirmation::disableSync() }) {
        std::unique_ptr<QWidget> box(WidgetSettingsDialogs::makeConfirmationBox(confirmation, nullptr));
        for (const double scale : { 1.0, 2.0 })
            test::renderForReview(*box, QStringLiteral("settings-confirm-") + confirmation.confirmTitle.section(u' ', 0, 0).toLower(), scale);
    }
    // Auto-paste unavailable, after the user asked: the explanation's button and "Check Now".
    h.keyInjector.trusted = false;
    window.controller().checkAccessibility();
    window.controller().requestAccessibilityAccess();
    openPane(window, SettingsPane::paste);
    for (const double scale : { 1.0, 2.0 })
        test::renderForReview(window, u"settings-paste-unavailable"_qs, scale, SettingsWindow::designSize);
    SettingsRow* autoPaste = rowTitled(window, u"Auto-paste"_qs);
    ASSERT_TRUE(autoPaste);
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
    for (int row = 0; row < list->count(); ++row)
        EXPECT_FALSE(list->item(row)->icon().availableSizes().isEmpty() && list->item(row)->icon().pixmap(24).isNull())
            << list->item(row)->text().toStdString();
    test::renderForReview(*picker, QStringLiteral("settings-application-picker"), 1.0, QSizeF(420, 480));
}

TEST(SettingsWindow, GalleryOfTheControls)
{
    SettingsHarness h;
    QWidget gallery;
    auto* layout = new QVBoxLayout(&gallery);
    auto* page = new SettingsPage(u"gear"_qs, u"Gallery"_qs, u"Controls"_qs, QColor(93, 129, 255));
    auto* section = new SettingsGlassSection(u"Section"_qs, u"doc.on.clipboard"_qs);
    bool on = true;
    section->addRow(new SettingsToggleRow(u"Toggle on"_qs, u"A switch that is on."_qs, [&] { return on; }, [&](bool v) { on = v; }));
    section->addDivider();
    section->addRow(new SettingsToggleRow(u"Toggle off"_qs, u"A switch that is off, with a detail long enough to wrap onto a second line inside its column."_qs,
        [] { return false; }, [](bool) {}));
    section->addDivider();
    section->addRow(new SettingsRow(u"Theme"_qs, u"Segmented."_qs, makeThemeSegmentedControl(h.preferences)));
    section->addRow(new SettingsRow(u"Size"_qs, u"Segmented."_qs, makeShelfSizeSegmentedControl(h.preferences, {})));
    section->addRow(new SettingsRow(u"Payload"_qs, u"Dropdown pill."_qs,
        new PayloadLimitMenu([] { return qint64(50'000'000); }, [](qint64) {}, UserPreferences::payloadLimitChoices())));
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    auto* prominent = new SettingsButton(u"Prominent"_qs, u"plus"_qs, SettingsButton::Style::primary);
    prominent->setProminent(true);
    row->addWidget(prominent);
    row->addWidget(new SettingsButton(u"Primary"_qs, QString(), SettingsButton::Style::primary));
    row->addWidget(new SettingsButton(u"Secondary"_qs, u"arrow.triangle.2.circlepath"_qs, SettingsButton::Style::secondary));
    row->addWidget(new SettingsButton(u"Clear"_qs, u"trash"_qs, SettingsButton::Style::destructive));
    section->addRow(buttons);
    auto* badges = new QWidget;
    auto* badgeRow = new QHBoxLayout(badges);
    badgeRow->addWidget(new SettingsBadge(u"Ready"_qs, u"checkmark.circle.fill"_qs, QColor(52, 199, 89)));
    badgeRow->addWidget(new SettingsBadge(u"Needs access"_qs, u"exclamationmark.circle.fill"_qs, QColor(255, 149, 0)));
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
    layout->addWidget(page);
    for (const double scale : { 1.0, 2.0 }) {
        const test::SchemeRenders renders = test::renderForReview(gallery, u"settings-controls"_qs, scale, QSizeF(566, 900));
        // A row's control column is 214 points wide at the row's right edge.
        SettingsRow* themeRow = nullptr;
        for (SettingsRow* candidate : gallery.findChildren<SettingsRow*>())
            if (candidate->title() == u"Theme"_qs)
                themeRow = candidate;
        ASSERT_TRUE(themeRow);
        EXPECT_EQ(themeRow->trailing()->width(), qRound(214 * scale));
        EXPECT_GE(themeRow->height(), qRound(48 * scale));
        const QPoint right = themeRow->trailing()->mapTo(&gallery, QPoint(themeRow->trailing()->width(), 0));
        const QPoint rowRight = themeRow->mapTo(&gallery, QPoint(themeRow->width(), 0));
        EXPECT_LE(std::abs(right.x() - rowRight.x()), 1);
    }
}

// Each row changes its preference, which is stored and read back by the next run.
TEST(SettingsWindow, EveryRowIsBoundToItsPreference)
{
    SettingsHarness h;
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    const auto toggle = [&](const QString& title) {
        SettingsRow* row = rowTitled(window, title);
        ASSERT_TRUE(row) << title.toStdString();
        static_cast<TamrixSwitch*>(row->trailing())->click();
    };
    const auto pick = [&](const QString& title, int option) {
        SettingsRow* row = rowTitled(window, title);
        ASSERT_TRUE(row) << title.toStdString();
        static_cast<SettingsSegmentedControl*>(row->trailing())->option(option)->click();
    };
    const auto slide = [&](const QString& title, int position) {
        SettingsRow* row = rowTitled(window, title);
        ASSERT_TRUE(row) << title.toStdString();
        static_cast<SettingsStepSlider*>(row->trailing())->slider().setValue(position);
    };
    struct Binding {
        SettingsPane pane;
        const char* row;
        std::function<void()> act;
        std::function<bool(const UserPreferences&)> holds;
    };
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
        { SettingsPane::sync, "Enable Folder Sync", [&] { toggle(u"Enable Folder Sync"_qs); },
            [](const UserPreferences& p) { return p.iCloudSyncEnabled(); } },
        { SettingsPane::privacy, "Avoid saving passwords", [&] { toggle(u"Avoid saving passwords"_qs); },
            [](const UserPreferences& p) { return !p.sensitiveDetectionEnabled(); } },
    };
    for (const Binding& binding : bindings) {
        SCOPED_TRACE(binding.row);
        openPane(window, binding.pane);
        ASSERT_FALSE(binding.holds(h.preferences));
        binding.act();
        EXPECT_TRUE(binding.holds(h.preferences));
        EXPECT_TRUE(binding.holds(*h.restartedPreferences()));
    }
    // The shelf came up to show its new size, with the settings window kept in front.
    EXPECT_TRUE(h.calls.contains(u"presentShelf"_qs));
    EXPECT_TRUE(h.calls.contains(u"bringSettingsWindowToFront"_qs));
    // Open at login wrote the autostart entry.
    EXPECT_EQ(h.loginItem->status(), LoginItemStatus::enabled);

    // A shortcut recorded in its row is stored and shown as "Current: ..." in the row.
    openPane(window, SettingsPane::general);
    SettingsRow* pause = rowTitled(window, u"Pause capture shortcut"_qs);
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->detail(), QStringLiteral("Pause or resume capture."));
    auto* recorder = static_cast<ShortcutRecorder*>(pause->trailing());
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(pause->detail().startsWith(u"Current: "_qs));
    // The shelf's row keeps its own text whatever is recorded there.
    SettingsRow* shelf = rowTitled(window, u"Shelf shortcut"_qs);
    auto* shelfRecorder = static_cast<ShortcutRecorder*>(shelf->trailing());
    shelfRecorder->startRecording();
    QTest::keyClick(shelfRecorder, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(shelf->detail(), QStringLiteral("Show Vorlen from anywhere."));
    h.defaults->flush();
    JsonDefaultsStore reread(h.defaultsPath());
    test::FakeGlobalShortcuts restarted(reread);
    restarted.defineStandardShortcuts();
    EXPECT_EQ(restarted.shortcut(shortcut_names::pauseCapture), QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
}

// The AI page names the server and the model the actions ask for and says
// whether that server answers; the answer settings rest while AI is off.
TEST(SettingsWindow, TheAIPageShowsTheModelServerAndWhetherItAnswers)
{
    SettingsHarness h;
    FakeHttpServer server;
    server.setResponse(u"/api/tags"_qs, { 200, R"({"models":[{"name":"llama3.2:3b"}]})" });
    h.preferences.setAiModelServerURL(server.url(QString()).toString());
    h.languageModel = std::make_shared<OllamaLanguageModel>();
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    openPane(window, SettingsPane::aiActions);

    SettingsRow* serverRow = rowTitled(window, u"Server"_qs);
    ASSERT_TRUE(serverRow);
    EXPECT_EQ(serverRow->detail(), server.url(QString()).toDisplayString(QUrl::StripTrailingSlash));
    EXPECT_EQ(rowTitled(window, u"Model"_qs)->detail(), u"llama3.2:3b"_qs);
    auto* badge = serverRow->trailing()->findChild<SettingsBadge*>();
    ASSERT_TRUE(badge);
    ASSERT_TRUE(test::waitUntil([&] { return badge->text() == u"Ready"_qs; })) << badge->text().toStdString();
    // The sidebar fades in after showing; the sheets are taken after that.
    ASSERT_TRUE(test::waitUntil([&] { return !window.view().sidebar()->graphicsEffect(); }));
    for (const double scale : { 1.0, 2.0 })
        test::renderForReview(window, u"settings-aiActions-ready"_qs, scale, SettingsWindow::designSize);

    // The server stops: "Check Now" says so, and what to do.
    server.stopListening();
    SettingsButton* checkNow = serverRow->trailing()->findChild<SettingsButton*>();
    ASSERT_TRUE(checkNow);
    checkNow->click();
    ASSERT_TRUE(test::waitUntil([&] { return badge->text() == u"Not running"_qs; })) << badge->text().toStdString();
    bool explained = false;
    for (SettingsText* text : window.findChildren<SettingsText*>())
        explained = explained || (text->isVisibleTo(&window) && text->text().startsWith(u"Nothing answers at this address"_qs));
    EXPECT_TRUE(explained);

    // AI off: how answers are made is greyed out and out of reach.
    const QStringList answerRows { u"Response detail"_qs, u"Creativity"_qs, u"Analyze full documents"_qs };
    for (const QString& title : answerRows)
        EXPECT_TRUE(rowTitled(window, title)->isEnabled()) << title.toStdString();
    h.preferences.setAiActionsEnabled(false);
    QCoreApplication::processEvents();
    for (const QString& title : answerRows)
        EXPECT_FALSE(rowTitled(window, title)->isEnabled()) << title.toStdString();
    for (const double scale : { 1.0, 2.0 })
        test::renderForReview(window, u"settings-aiActions-off-not-running"_qs, scale, SettingsWindow::designSize);
    h.preferences.setAiActionsEnabled(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rowTitled(window, u"Creativity"_qs)->isEnabled());
}

TEST(SettingsWindow, EveryControlIsReachedByTabAndNamedForAScreenReader)
{
    SettingsHarness h;
    installSettingsAccessibility();
    SettingsWindow window(h.services());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    for (SettingsPane pane : allSettingsPanes()) {
        openPane(window, pane);
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(&window))
                continue;
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QSlider*>(widget)
                || qobject_cast<ShortcutRecorder*>(widget);
            if (!control)
                continue;
            SCOPED_TRACE(qPrintable(rawValue(pane) + u' ' + QString::fromLatin1(widget->metaObject()->className())));
            EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_TRUE(accessible);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        }
    }
    openPane(window, SettingsPane::general);
    auto* toggle = static_cast<TamrixSwitch*>(rowTitled(window, u"Capture clipboard changes"_qs)->trailing());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Capture clipboard changes"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Enabled"));
    EXPECT_TRUE(accessible->state().checked);
    toggle->click();
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Disabled"));
    openPane(window, SettingsPane::aiActions);
    QAccessibleInterface* creativity
        = QAccessible::queryAccessibleInterface(rowTitled(window, u"Creativity"_qs)->trailing());
    EXPECT_EQ(creativity->text(QAccessible::Name), QStringLiteral("AI creativity"));
    EXPECT_EQ(creativity->text(QAccessible::Value), QStringLiteral("0.7 balanced"));
}

} // namespace
} // namespace vorlen
