/*
 * Exercises the onboarding view as a renderer, a keyboard user and a screen reader meet it. The
 * flow controller holds the current step and the view follows it, so the tests move the flow and
 * then look at the page now on show; controls are fetched after the move to their step. Input runs
 * the other way: keys and clicks go through the view's controls to the host's preferences, the
 * shortcuts or the flow. moveStep takes a distance, not a target. Pixel checks use renders of 780
 * by 560 points, multiplied by the scale.
 */
#include "onboarding/OnboardingView.h"

#include "onboarding/AnimatedVorlenMark.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingPage.h"
#include "onboarding/OnboardingCardRow.h"
#include "ui/controls/ShortcutRecorder.h"
#include "ui/controls/TamrixButton.h"
#include "ui/controls/TamrixLimitMenu.h"
#include "ui/controls/TamrixPalette.h"
#include "ui/controls/TamrixSwitch.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/linux/JsonDefaultsStore.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/TempHome.h"
#include "support/onboarding/FakeOnboardingHost.h"
#include "support/ui/AccessibleEventLog.h"
#include "support/ui/OffscreenRender.h"
#include "onboarding/OnboardingAccessibility.h"
#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/ShortcutRecorder.h"

#include <QFile>
#include <QSlider>
#include <QTest>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The step's raw value is the index into the table, so the names must stay in the order of the
// enum, and a step added there needs a name here too, or the read runs past the end.
const char* stepName(OnboardingStep step)
{
    static const char* const names[] = { "welcome", "history", "aiActions", "shortcuts", "accessibility",
        "pasteHelper", "ready" };
    return names[int(step)];
}

// The store comes first because the host and the shortcuts share it, and the view comes last
// because it refers to the flow and the shortcuts. The two callbacks read trusted and reduceMotion
// through this when called, so tests may change them later. The standard shortcuts are defined in
// the constructor's body, when the view already exists.
struct View {
    MemoryDefaultsStore defaults;
    FakeOnboardingHost host { defaults };
    FakeGlobalShortcuts shortcuts { defaults };
    bool trusted = true;
    // Under reduced motion the indicator jumps, so a render shows the new step at once.
    bool reduceMotion = true;
    OnboardingFlowController flow { host, [this] { return trusted; } };
    OnboardingView view { flow, shortcuts, [this] { return reduceMotion; } };
    View() { shortcuts.defineStandardShortcuts(); }
};

// Types Return where a user's key would land: in the child that has the focus, or in the widget
// itself when none has it. A key the child does not accept travels up to its parents.
void pressReturn(QWidget& widget)
{
    QWidget* target = widget.focusWidget() ? widget.focusWidget() : &widget;
    QTest::keyClick(target, Qt::Key_Return);
}

} // namespace

TEST(OnboardingView, EveryStepRendersInBothSchemesAtBothScales)
{
    View v;
    v.host.prefs.setMaxClips(1500);
    for (const OnboardingStep step : allOnboardingSteps()) {
        // The distance from the current step: 0 for welcome, then 1 in each later round.
        v.flow.moveStep(int(step) - v.flow.stepIndex());
        // mark() may be null, hence the check. Pinning the elapsed time makes the animated mark
        // look the same however long the test has been running.
        if (v.view.mark())
            v.view.mark()->setElapsedForTesting(1.0);
        for (const double scale : { 1.0, 2.0 }) {
            const SchemeRenders renders = renderForReview(v.view,
                QStringLiteral("onboarding-%1-%2").arg(int(step)).arg(QString::fromLatin1(stepName(step))), scale,
                QSizeF(780, 560));
            for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
                const QImage& image = renders[scheme];
                // At scale 2 the image is 1560 by 1120 pixels. The points used below stay
                // unscaled, and the helpers are handed the scale.
                ASSERT_EQ(image.size(), QSize(780, 560) * scale);
                // The indicator's fill: the accent at its start, the plain track past its end.
                const QRectF indicator = OnboardingLayout::indicatorFrame();
                const double fill = OnboardingFlowController::indicatorFilledWidth(step);
                // The indicator's frame has 8 points of padding on either side of the track, so
                // the fill starts at left + 8; 3 more points lie well inside it.
                const QPointF inside(indicator.left() + 8 + 3, indicator.center().y());
                EXPECT_TRUE(colorNear(pixelAt(image, inside, scale), TamrixPalette::accentStart(), 40))
                    << stepName(step) << " " << rawValue(scheme).toStdString();
                // On the last step the fill is as long as the track, 148, so a point 10 further on
                // would be at 8 + 148 + 10 = 166, outside the 164 wide frame. For welcome the
                // point is at 8 + 34 + 10 = 52, on the empty track.
                if (step != OnboardingStep::ready) {
                    const QPointF past(indicator.left() + 8 + fill + 10, indicator.center().y());
                    EXPECT_FALSE(colorNear(pixelAt(image, past, scale), TamrixPalette::accentEnd(), 40))
                        << stepName(step);
                }
                // The title is drawn in the headings' band and nowhere near the edges.
                const QRectF headings = OnboardingLayout::headingsFrame(step, v.view.page()->sizeHint().height() / scale);
                // The colour to compare with is taken at x 60, left of the band from 200 to 580
                // where the title is expected. More than 2 per cent of the band must differ from
                // it.
                EXPECT_GT(inkCoverage(image, pixelAt(image, { 60, headings.top() + 4 }, scale),
                              QRectF(200, headings.top(), 380, 30), scale),
                    0.02)
                    << stepName(step);
            }
        }
    }
}

TEST(OnboardingView, LayoutPlacesTheColumnAndTheFooterAsEachStepAsks)
{
    View v;
    v.view.resize(780, 560);
    EXPECT_EQ(v.view.sizeHint(), QSize(780, 560));
    // The column (hero, headings, page) is centred in its room above the
    // footer, overflowing it evenly, then raised by its step's lift: one
    // centre for every step and page, and a page taller by 40 starts 20 higher.
    const auto liftedCentre = [](OnboardingStep step, double pageHeight) {
        // The lift moves the column up, so adding it back to the middle between the column's top
        // and the page's bottom gives the centre before lifting, which can be compared between
        // steps.
        const double lift = OnboardingFlowController::contentLift(step);
        return (OnboardingLayout::columnTop(step, pageHeight) + OnboardingLayout::pageFrame(step, pageHeight).bottom()) / 2
            + lift;
    };
    // The page heights, 118 here and 126 or 400 below, are passed in by hand. The layout functions
    // are static, so no page has to be that tall.
    const double centre = liftedCentre(OnboardingStep::welcome, 118);
    EXPECT_NEAR(liftedCentre(OnboardingStep::history, 126), centre, 1e-9);
    EXPECT_NEAR(liftedCentre(OnboardingStep::history, 400), centre, 1e-9);
    EXPECT_NEAR(OnboardingLayout::columnTop(OnboardingStep::history, 440),
        OnboardingLayout::columnTop(OnboardingStep::history, 400) - 20, 1e-9);
    EXPECT_LT(centre, OnboardingLayout::footerFrame().top());
    // "Back" keeps its slot on the left, the primary button ends at the right inset.
    EXPECT_EQ(v.view.primaryButton()->geometry().right() + 1, 780 - 38);
    // The view has not been shown here, so isVisible() would be false for both buttons.
    // isVisibleTo tells whether the button would show along with the view.
    EXPECT_FALSE(v.view.backButton()->isVisibleTo(&v.view));
    v.flow.continueOrFinish();
    EXPECT_TRUE(v.view.backButton()->isVisibleTo(&v.view));
    EXPECT_EQ(v.view.backButton()->geometry().left(), 38);
    EXPECT_EQ(v.view.primaryButton()->geometry().height(), 42);
    const QRectF indicator = OnboardingLayout::indicatorFrame();
    // The 148 of the track plus 8 of padding at either end.
    EXPECT_EQ(indicator.width(), 148 + 16);
    EXPECT_EQ(indicator.center(), QPointF(390, 482));
}

TEST(OnboardingView, ReturnWalksTheStepsUnlessARecorderIsRecording)
{
    View v;
    v.view.resize(780, 560);
    v.view.show();
    // Three presses lead from welcome, step 0, to the shortcuts at step 3, where the recorders
    // are.
    for (int i = 1; i <= 3; ++i) {
        pressReturn(v.view);
        EXPECT_EQ(v.flow.stepIndex(), i);
    }
    ASSERT_EQ(v.flow.step(), OnboardingStep::shortcuts);
    // value(0) gives null for an empty list where at(0) would assert, so a page without recorders
    // fails cleanly on the next line.
    ShortcutRecorder* recorder = v.view.page()->recorders().value(0);
    ASSERT_NE(recorder, nullptr);
    recorder->setFocus();
    recorder->startRecording();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent straight to the view, past the focused recorder. The recorder therefore has no chance
    // to swallow the key, and it is the view that must hold back while a recording runs.
    QCoreApplication::sendEvent(&v.view, &press);
    EXPECT_EQ(v.flow.step(), OnboardingStep::shortcuts);
    recorder->stopRecording();
    // The same key again, now that the recording has ended: nothing but the recorder's state
    // differs, and the flow moves from 3 to 4.
    QCoreApplication::sendEvent(&v.view, &press);
    EXPECT_EQ(v.flow.step(), OnboardingStep::accessibility);

    // From step 4 to step 6, the last, where Return completes instead of moving on.
    v.flow.moveStep(2);
    EXPECT_EQ(v.view.primaryButton()->text(), QStringLiteral("Start Vorlen"));
    EXPECT_EQ(v.view.primaryButton()->trailingSymbol(), QStringLiteral("arrow.right"));
    pressReturn(v.view);
    EXPECT_EQ(v.host.completions, 1);
}

TEST(OnboardingView, TabReachesEveryControlOfAStepAndScreenReadersHearThem)
{
    View v;
    v.view.resize(780, 560);
    v.view.show();
    v.flow.moveStep(1);
    QStringList reached;
    QWidget* start = v.view.primaryButton();
    start->setFocus();
    QWidget* current = start;
    // Walks the focus chain the way Tab does, starting after the primary button. Ten is just an
    // upper bound; the walk normally ends when it is back at the start.
    for (int i = 0; i < 10; ++i) {
        current = current->nextInFocusChain();
        // Qt's focus chain is a ring through the whole window, including widgets that Tab passes
        // over. Those without the TabFocus bit and those hidden in the view are skipped, and
        // meeting the start again ends the search.
        while (current != start && !(current->focusPolicy() & Qt::TabFocus && current->isVisibleTo(&v.view)))
            current = current->nextInFocusChain();
        if (current == start)
            break;
        // Collected by accessible name, so a reachable control without a name would show up as an
        // empty entry and fail the comparison.
        reached.append(current->accessibleName());
    }
    // Only controls: a stop on the window itself would leave the keyboard
    // user with no ring to see between Continue and the first control.
    EXPECT_EQ(reached, QStringList({ QStringLiteral("Clipboard History size"), QStringLiteral("Secure folder sync"),
                           QStringLiteral("Back") }))
        << reached.join(u',').toStdString();
    // The spoken number is the index plus one: step 1 is read as 2 of 7.
    EXPECT_EQ(v.view.accessibleDescription(), QStringLiteral("Onboarding step 2 of 7"));
}

TEST(OnboardingView, AccessibilityStepButtonFollowsTheTrust)
{
    View v;
    v.trusted = false;
    // The flow is made while trusted is true, so the refusal has to be read by an activation
    // before the page is opened.
    v.flow.handleActivation();
    v.flow.moveStep(4);
    TamrixButton* button = v.view.page()->accessibilityButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("How Auto-Paste Works"));
    EXPECT_TRUE(button->buttonStyle().isProminent);
    button->click();
    // The trust is still missing at the click, so the explanation opens, and from then on the
    // button offers a new check.
    EXPECT_EQ(v.host.accessibilitySettingsOpened, 1);
    // The button is asked for again instead of using the earlier pointer, which keeps the check
    // valid even if the page has put another button in its place.
    EXPECT_EQ(v.view.page()->accessibilityButton()->text(), QStringLiteral("Check Again"));
    v.trusted = true;
    v.flow.handleActivation();
    EXPECT_EQ(v.view.page()->accessibilityButton()->text(), QStringLiteral("Auto-Paste Enabled"));
    EXPECT_FALSE(v.view.page()->accessibilityButton()->buttonStyle().isProminent);
}

TEST(OnboardingPreferences, EachControlWritesItsPreferenceWhichSurvivesARestart)
{
    // Outlives both stores, so the second one finds the files the first one wrote.
    TempHome home;
    {
        JsonDefaultsStore defaults;
        // A real login item rather than the host's usual one, so that switching on "open at login"
        // has to leave an autostart entry on disk.
        FakeOnboardingHost host(defaults, std::make_shared<XdgAutostartLoginItem>());
        FakeGlobalShortcuts shortcuts(defaults);
        shortcuts.defineStandardShortcuts();
        OnboardingFlowController flow(host, [] { return true; });
        OnboardingView view(flow, shortcuts, [] { return false; });

        flow.moveStep(1);
        // The slider holds a position, not a number of clips: position 2 is read back after the
        // restart as 100 clips.
        view.page()->limitMenu()->slider()->setValue(2);
        view.page()->settingCards().value(0)->toggle()->click();
        EXPECT_EQ(host.syncRequests, QList<bool>({ true }));
        flow.moveStep(1);
        view.page()->settingCards().value(0)->toggle()->click(); // AI actions, on by default
        flow.moveStep(1);
        ShortcutRecorder* shelf = view.page()->recorders().value(0);
        ASSERT_NE(shelf, nullptr);
        // The recorder takes the next key combination as the new shortcut. Ctrl+Alt+K is looked
        // for again under toggleShelf at the end.
        shelf->startRecording();
        QTest::keyClick(shelf, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        // From step 3 to step 5, passing over the accessibility step, which has no preference to
        // write.
        flow.moveStep(2);
        view.page()->settingCards().value(0)->toggle()->click(); // paste helper, on by default
        flow.moveStep(1);
        view.page()->settingCards().value(0)->toggle()->click(); // open at login
        EXPECT_FALSE(host.prefs.launchAtLoginError().has_value());
        EXPECT_TRUE(QFile::exists(XdgAutostartLoginItem().entryPath()));
        // Writes what is pending before the scope ends and the store is gone. If that fails the
        // rest would compare against missing data, so the test stops here.
        ASSERT_TRUE(defaults.flush());
    }
    // A second store built from disk stands for the restart. All objects of the first run are gone
    // by now, so nothing can be carried over in memory.
    JsonDefaultsStore defaults;
    UserPreferences preferences(defaults);
    FakeGlobalShortcuts shortcuts(defaults);
    // Defining the standard shortcuts again must leave the recorded combination alone, as the
    // application does this at its start too.
    shortcuts.defineStandardShortcuts();
    EXPECT_EQ(preferences.maxClips(), 100);
    EXPECT_TRUE(preferences.iCloudSyncEnabled());
    EXPECT_FALSE(preferences.aiActionsEnabled());
    EXPECT_FALSE(preferences.pasteHelperEnabled());
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_EQ(shortcuts.shortcut(QStringLiteral("toggleShelf")),
        QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
}

TEST(OnboardingPreferences, AFailedLoginItemShowsItsMessageOnTheLastStep)
{
    // Reports that it is not registered and refuses to register, so switching the preference on
    // runs into the error. The last of the three strings is the one shown to the user.
    class FailingLoginItem final : public LoginItem {
    public:
        LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
        Expected<void> registerItem() override
        {
            return makeError(QStringLiteral("LoginItem"), QStringLiteral("denied"),
                QStringLiteral("The autostart folder is read-only."));
        }
        Expected<void> unregisterItem() override { return {}; }
    };
    MemoryDefaultsStore defaults;
    FakeOnboardingHost host(defaults, std::make_shared<FailingLoginItem>());
    FakeGlobalShortcuts shortcuts(defaults);
    OnboardingFlowController flow(host, [] { return true; });
    // The view opens on the last step, so its indicator stands there too
    // (a view that watched the jump would still be animating from the first).
    flow.moveStep(6);
    OnboardingView view(flow, shortcuts, [] { return false; });
    view.page()->settingCards().value(0)->toggle()->click();
    // The preference keeps the user's choice although registering failed; the failure is kept
    // beside it as a message.
    EXPECT_TRUE(host.prefs.launchAtLogin());
    EXPECT_EQ(host.prefs.launchAtLoginError(), QStringLiteral("The autostart folder is read-only."));
    const SchemeRenders renders = renderForReview(view, QStringLiteral("onboarding-6-ready-login-error"), 1.0,
        QSizeF(780, 560));
    const QRectF page = view.page()->geometry();
    // Red ink below the card.
    const QImage& image = renders.light;
    int red = 0;
    // Looks at a strip 480 wide and 40 high that begins 100 below the page's top. The render is at
    // scale 1, so widget coordinates are pixel coordinates.
    for (int y = int(page.top()) + 100; y < int(page.top()) + 140; ++y)
        for (int x = 150; x < 630; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Strong red with little green and blue. White and grey have equal channels and so
            // cannot pass, whichever scheme's background or text they come from.
            if (c.red() > 180 && c.green() < 120 && c.blue() < 120)
                ++red;
        }
    EXPECT_GT(red, 20);
}

// What a screen reader reads of the window: the painted headings as texts,
// the switch's toggle saving as a click does, and each new step said.
TEST(OnboardingView, AScreenReaderReadsThePaintedTextsAndHearsEachStep)
{
    // Has to come before the first query, because Qt keeps the accessible interface it has made
    // for a widget.
    installOnboardingAccessibility();
    AccessibleEventLog log;
    View v;
    v.view.resize(780, 560);
    v.view.show();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&v.view);
    const QStringList welcome = childNames(window);
    EXPECT_TRUE(welcome.contains(lookOf(OnboardingStep::welcome).title)) << welcome.join(u'|').toStdString();
    EXPECT_TRUE(welcome.contains(lookOf(OnboardingStep::welcome).subtitle)) << welcome.join(u'|').toStdString();
    EXPECT_TRUE(welcome.contains(QStringLiteral("Onboarding step 1 of 7")));
    // The page is a widget of its own, so the texts it paints are children of its interface and
    // not of the window's.
    QAccessibleInterface* tiles = QAccessible::queryAccessibleInterface(v.view.page());
    EXPECT_TRUE(childNames(tiles).contains(QStringLiteral("Fast. Open your shelf instantly.")))
        << childNames(tiles).join(u'|').toStdString();

    v.flow.moveStep(1);
    // One announcement carries the step's number, title and subtitle, so a listener need not
    // search the window after a move.
    EXPECT_EQ(AccessibleAnnouncement::said(v.view).value(0),
        QStringLiteral("Step 2 of 7: ") + lookOf(OnboardingStep::history).title + QStringLiteral(". ")
            + lookOf(OnboardingStep::history).subtitle);

    v.flow.moveStep(1); // AI actions: one switch
    TamrixSwitch* toggle = v.view.page()->settingCards().value(0)->toggle();
    ASSERT_NE(toggle, nullptr);
    // Remembered instead of assumed, so the checks below compare with the opposite and do not
    // depend on the preference's default.
    const bool before = v.host.preferences().aiActionsEnabled();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    EXPECT_EQ(accessible->text(QAccessible::Value), before ? QStringLiteral("On") : QStringLiteral("Off"));
    // Goes through the accessibility interface, not through a click. The preference and the
    // reported state must both follow, or a screen reader's user would hear a change that was not
    // saved.
    doAccessibleAction(accessible, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(v.host.preferences().aiActionsEnabled(), !before);
    EXPECT_EQ(accessible->state().checked, !before);
}

// The ring shows on the primary button's gradient and on a switch that is
// on, whose fill is in the ring's hue: in both schemes, at both scales.
TEST(OnboardingView, TheFocusRingShowsOnContinueAndOnASwitchThatIsOn)
{
    FocusRing::install();
    View v;
    v.host.prefs.setAiActionsEnabled(true);
    v.view.show();
    v.view.activateWindow();
    // Widgets receive the keyboard focus only in an active window, so without this wait the ring
    // could be missing for a reason that has nothing to do with its drawing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v.view));
    v.flow.moveStep(2); // AI actions: one switch
    TamrixSwitch* toggle = v.view.page()->settingCards().value(0)->toggle();
    ASSERT_NE(toggle, nullptr);
    // The hard case is a switch that is on, so a switch that is off must not let the test pass.
    ASSERT_TRUE(toggle->isChecked());
    const std::pair<const char*, QWidget*> controls[] = { { "continue", v.view.primaryButton() }, { "switch", toggle } };
    for (const auto& [name, control] : controls) {
        // Gives Tab as the reason, as when the user arrives by keyboard.
        control->setFocus(Qt::TabFocusReason);
        for (const double scale : { 1.0, 2.0 }) {
            const SchemeRenders renders = renderForReview(v.view,
                QStringLiteral("onboarding-focus-") + QString::fromLatin1(name), scale, QSizeF(780, 560));
            for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark })
                EXPECT_TRUE(focusRingAround(renders[scheme], v.view, *control, scheme, scale))
                    << name << " " << rawValue(scheme).toStdString() << " at " << scale;
        }
    }
}

// Where the compositor binds the keys, the shortcut steps say under their
// rows what to bind, and follow a combination recorded there.
TEST(OnboardingView, TheShortcutStepsSayWhatToBindInTheCompositor)
{
    View v;
    // Set before the move to the shortcuts step, so the page is shown with the delivery already
    // known.
    v.shortcuts.deliveredBy = ShortcutDelivery::compositorBinding;
    v.flow.moveStep(int(OnboardingStep::shortcuts) - v.flow.stepIndex());
    renderForReview(v.view, QStringLiteral("onboarding-3-shortcuts-compositor"), 1.0, QSizeF(780, 560));
    // Returns the first painted text that holds an instruction, or an empty string, which then
    // fails the comparison. The text is kept as painted, with its invisible characters.
    const auto paintedBindingText = [&v] {
        for (const OnboardingPaintedText& text : v.view.page()->paintedTexts())
            if (text.text.contains(QStringLiteral("Bind ")))
                return text.text;
        return QString();
    };
    // U+2060 is the word joiner, an invisible character that forbids a line break. It is taken out
    // so that the text can be compared with plain strings.
    const auto bindingText = [&] { return paintedBindingText().remove(QChar(0x2060)); };
    // The shelf has no combination yet, so its line says "a key"; the other line names the one it
    // has. Both stand in one text, parted by a line break.
    EXPECT_EQ(bindingText(), QStringLiteral("Bind a key to: vorlen --show-shelf\nBind Ctrl+Alt+Super+L to: vorlen --paste-last"));
    // A line may wrap before a command's option, never inside it.
    const QString painted = paintedBindingText();
    // The start of the last command's option, just after the last space.
    const qsizetype option = painted.lastIndexOf(u' ') + 1;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, painted);
    // Begins one character into the option, because a break directly before it is allowed. The
    // joiners must still be in the text here, since a hyphen would otherwise offer a place to
    // wrap.
    for (qsizetype at = option + 1; at < painted.size(); ++at) {
        lines.setPosition(at);
        EXPECT_FALSE(lines.isAtBoundary()) << "a break inside the option at " << at - option;
    }
    ShortcutRecorder* shelf = v.view.page()->recorders().first();
    shelf->startRecording();
    QTest::keyClick(shelf, Qt::Key_J, Qt::MetaModifier);
    // Qt's Meta modifier is written as Super. The text is painted anew from the recorder's value,
    // without leaving the step.
    EXPECT_TRUE(bindingText().startsWith(QStringLiteral("Bind Super+J to: vorlen --show-shelf"))) << bindingText().toStdString();

    v.flow.moveStep(int(OnboardingStep::pasteHelper) - v.flow.stepIndex());
    EXPECT_EQ(bindingText(), QStringLiteral("Bind a key to: vorlen --paste-helper"));
}
