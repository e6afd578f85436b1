/*
 * Checks the settings window's value controls on their own: the temperature slider's rounding, the
 * segmented controls for theme and shelf size, and the payload limit menu. The first two kinds are
 * bound to a UserPreferences over a MemoryDefaultsStore, whose write log tells a real write from
 * none; the menu is bound to a local variable through a getter and a setter. Input goes in as
 * clicks, slider moves or key events, and the tests read back both the widget and the stored
 * value. Two of the tests follow keyboard focus, so they show and activate a window first.
 */
#include "settings/AITemperatureControl.h"
#include "settings/SettingsAccessibility.h"
#include "settings/SettingsValueControls.h"

#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"

#include <QSignalSpy>
#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(AITemperatureControl, NearestStopWordAndWrittenValue)
{
    const QList<double>& stops = AITemperatureControl::stops();
    // The nearest stop is taken, so 0.45, which is 0.15 from 0.3 and 0.25 from 0.7, selects index
    // 1. Values beyond the ends, -3 and 9, fall on the first and last stop.
    const struct {
        double stored;
        int index;
        const char* accessibility;
    } cases[] = {
        { 0.7, 2, "0.7 balanced" },
        { 0.6, 2, "0.7 balanced" },
        { 0.45, 1, "0.3 steady" },
        { 1.3, 4, "1.3 creative" },
        { -3, 0, "0.0 steady" },
        { 9, 6, "2.0 creative" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AITemperatureControl::selectedIndex(c.stored, stops), c.index) << c.stored;
        EXPECT_EQ(AITemperatureControl::accessibilityValue(c.stored, stops), QString::fromLatin1(c.accessibility)) << c.stored;
    }
    // A list of one stop leaves index 0 whatever the distance.
    EXPECT_EQ(AITemperatureControl::selectedIndex(5, { 1.0 }), 0);
    EXPECT_EQ(AITemperatureControl::valueAt(2.5, stops), 1.0); // halves away from zero
    // Positions outside the indexes 0 to 6 are held at the ends: -4 gives the first stop, 40 the
    // last.
    EXPECT_EQ(AITemperatureControl::valueAt(-4, stops), 0.0);
    EXPECT_EQ(AITemperatureControl::valueAt(40, stops), 2.0);
    // With no stops there is nothing to hold the position to, so the result is empty instead of a
    // number.
    EXPECT_FALSE(AITemperatureControl::valueAt(1, {}));

    MemoryDefaultsStore defaults;
    UserPreferences preferences(defaults);
    preferences.setAiTemperature(0.6);
    SettingsStepSlider* control = makeAITemperatureControl(preferences);
    EXPECT_EQ(control->slider().value(), 2);
    // QSlider signals no change when it is set to the value it has. The slider already stands at 2
    // for the stored 0.6, so it goes to 3 and back before 0.7 is written.
    control->slider().setValue(3);
    control->slider().setValue(2);
    EXPECT_EQ(preferences.aiTemperature(), 0.7);
    // The control has no parent to delete it, and it goes before the preferences it is bound to.
    delete control;
}

TEST(SettingsSegmentedControl, TheShelfSizeWritesOnlyAChangeTheOthersWriteEveryPress)
{
    MemoryDefaultsStore defaults;
    UserPreferences preferences(defaults);
    defaults.clearWriteLog();
    int sizeChanges = 0;
    // The callback runs after the preference is written; a control that called it too early would
    // still show medium here.
    std::unique_ptr<SettingsSegmentedControl> size(makeShelfSizeSegmentedControl(preferences, [&] {
        ++sizeChanges;
        EXPECT_EQ(preferences.shelfSize(), ShelfSize::small);
    }));
    size->option(1)->click(); // medium, the current size
    EXPECT_TRUE(defaults.writeLog().isEmpty());
    EXPECT_EQ(sizeChanges, 0);
    size->option(0)->click();
    EXPECT_EQ(defaults.writeLog(), QStringList({ "shelfSize" }));
    EXPECT_EQ(sizeChanges, 1);
    EXPECT_TRUE(size->option(0)->isChecked());
    EXPECT_FALSE(size->option(1)->isChecked());
    EXPECT_EQ(size->option(0)->accessibleName(), QStringLiteral("Shelf size S"));

    preferences.setAppTheme(AppTheme::dark);
    // Drops the write made by setting the theme just above, so the log holds what the press alone
    // writes.
    defaults.clearWriteLog();
    std::unique_ptr<SettingsSegmentedControl> theme(makeThemeSegmentedControl(preferences));
    theme->option(2)->click(); // "Dark" again: written again, still dark
    EXPECT_EQ(defaults.writeLog(), QStringList({ "appTheme" }));
    EXPECT_EQ(preferences.appTheme(), AppTheme::dark);
    EXPECT_TRUE(theme->option(2)->isChecked());
    EXPECT_EQ(theme->accessibleName(), QStringLiteral("Theme"));
}

// A group of options is one stop for Tab, on the chosen option, as radio
// buttons are; the arrows choose the option beside it, coming round at the
// ends, and Tab then leaves the group from wherever they left it.
TEST(SettingsSegmentedControl, TabStopsOnTheChosenOptionAndTheArrowsChooseAnother)
{
    MemoryDefaultsStore defaults;
    UserPreferences preferences(defaults);
    // Light is option 1, in the middle, so a Tab stop on the first option by mere position would
    // show up below.
    preferences.setAppTheme(AppTheme::light);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    layout->addWidget(before);
    SettingsSegmentedControl* theme = makeThemeSegmentedControl(preferences);
    layout->addWidget(theme);
    auto* after = new QLineEdit(&window);
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::TabFocusReason);
    // The key goes to whichever widget has the focus at that moment, so a run of presses follows
    // the focus as a user's would.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), theme->option(1)); // Light, the chosen one
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), theme->option(1));
    // Each step starts where the one before ended: from option 1 Right gives 2, Right comes round
    // to 0, and Up comes round again to 2.
    const struct {
        Qt::Key key;
        int option;
        AppTheme chosen;
    } steps[] = {
        { Qt::Key_Right, 2, AppTheme::dark },
        { Qt::Key_Right, 0, AppTheme::system },
        { Qt::Key_Up, 2, AppTheme::dark },
        { Qt::Key_Left, 1, AppTheme::light },
        { Qt::Key_Down, 2, AppTheme::dark },
    };
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(QApplication::focusWidget(), theme->option(step.option)) << step.option;
        EXPECT_TRUE(theme->option(step.option)->isChecked()) << step.option;
        EXPECT_EQ(preferences.appTheme(), step.chosen) << step.option;
    }
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    // The arrows left Dark chosen, so coming back stops on option 2 and no longer on option 1.
    EXPECT_EQ(QApplication::focusWidget(), theme->option(2));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST(PayloadLimitMenu, ThePillShowsTheSizeAndTheOpenListChecksIt)
{
    qint64 selection = 50'000'000;
    PayloadLimitMenu menu([&] { return selection; }, [&](qint64 value) { selection = value; },
        UserPreferences::payloadLimitChoices());
    // Sizes are shown in decimal megabytes: 50'000'000 bytes read as 50 MB.
    EXPECT_EQ(menu.valueText(), QStringLiteral("50 MB"));
    menu.click();
    // The rows are read from the open list, so the test stops here if it did not open.
    ASSERT_TRUE(menu.isExpanded());
    QStringList labels;
    QList<bool> checks;
    for (QAbstractButton* row : menu.rows()) {
        labels.append(row->text());
        checks.append(row->isChecked());
    }
    EXPECT_EQ(labels, QStringList({ u"10 MB"_qs, u"25 MB"_qs, u"50 MB"_qs, u"100 MB"_qs, u"250 MB"_qs }));
    EXPECT_EQ(checks, QList<bool>({ false, false, true, false, false }));
    menu.rows().at(3)->click();
    EXPECT_EQ(selection, 100'000'000);
    EXPECT_FALSE(menu.isExpanded());
    // Pressing the pill twice leaves it closed.
    menu.click();
    menu.click();
    EXPECT_FALSE(menu.isExpanded());

    // A size that is not offered shows itself and checks no row.
    selection = 30'000'000;
    // The variable changed without the menu being told; refresh makes it read the getter again.
    menu.refresh();
    EXPECT_EQ(menu.valueText(), QStringLiteral("30 MB"));
    menu.click();
    for (QAbstractButton* row : menu.rows())
        EXPECT_FALSE(row->isChecked());
    // Choosing the checked row closes the list and keeps the value.
    menu.choose(30'000'000);
    EXPECT_FALSE(menu.isExpanded());
    EXPECT_EQ(selection, 30'000'000);
}

// From the keyboard the list opens on the current size; the arrows walk it,
// Return chooses, Escape closes it, and the pill has the keyboard again.
TEST(PayloadLimitMenu, TheListWorksFromTheKeyboard)
{
    // Comes before the first query, so the interfaces asked for below are made with it in place.
    installSettingsAccessibility();
    qint64 selection = 50'000'000;
    QWidget window;
    auto* menu = new PayloadLimitMenu([&] { return selection; }, [&](qint64 value) { selection = value; },
        UserPreferences::payloadLimitChoices(), &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    menu->setFocus(Qt::TabFocusReason);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
    EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Large clipboard limit"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("50 MB"));

    QTest::keyClick(menu, Qt::Key_Space);
    ASSERT_TRUE(menu->isExpanded());
    EXPECT_TRUE(accessible->state().expanded);
    const QList<QAbstractButton*> rows = menu->rows();
    ASSERT_EQ(rows.size(), 5);
    // Focus may reach the row some time after the list opens, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.at(2)->hasFocus(); }, 20000));
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rows.at(2));
    EXPECT_EQ(row->role(), QAccessible::RadioButton);
    EXPECT_TRUE(row->state().checked);
    QTest::keyClick(rows.at(2), Qt::Key_Down);
    EXPECT_TRUE(rows.at(3)->hasFocus());
    QTest::keyClick(rows.at(3), Qt::Key_Return);
    EXPECT_EQ(selection, 100'000'000);
    EXPECT_FALSE(menu->isExpanded());
    // Choosing closes the list at once, but the focus may come back to the pill later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->hasFocus(); }, 20000));

    QTest::keyClick(menu, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(menu->isExpanded());
    // The list opens on the chosen option.
    QAbstractButton* focused = menu->rows().value(3);
    // value() gives null where the index is missing, so a short list fails here and does not
    // crash.
    ASSERT_TRUE(focused);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused->hasFocus(); }, 20000));
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(menu->isExpanded());
    // Escape leaves the list without choosing: the size picked with Return stands.
    EXPECT_EQ(selection, 100'000'000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->hasFocus(); }, 20000));
}

} // namespace
} // namespace vorlen
