/*
 * Checks the settings controls by their values and looks, without showing a window. The limit menu
 * and the switch are given a read and a write function over a local variable, and the tests drive
 * the control, then compare the writes made with what it shows afterwards. Static and free
 * functions for positions, number text and looks are checked directly against tables.
 */
#include "ui/look/DesignScale.h"
#include "ui/look/NumberFormat.h"
#include "ui/look/SystemColors.h"
#include "ui/controls/TamrixButton.h"
#include "ui/controls/TamrixLimitMenu.h"
#include "ui/controls/TamrixPalette.h"
#include "ui/controls/TamrixSwitch.h"

#include <QLocale>
#include <QPainter>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorlen;

TEST(TamrixLimitMenu, FormatsPositionsAndChoosesOptions)
{
    // The count as the locale writes it, as the cards write theirs.
    const QLocale saved;
    // formattedCount follows the default locale, which is shared by the whole process. It is set
    // here to fix the separators and put back below, so that other tests see the one they started
    // with; the checks between do not return early on failure.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::pair<qint64, const char*> texts[] = { { 1000, "1,000" }, { 1500, "1,500" }, { 15, "15" }, { 500, "500" } };
    for (const auto& [count, text] : texts)
        EXPECT_EQ(formattedCount(count), QString::fromUtf8(text)) << count;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formattedCount(102416), QStringLiteral("102.416"));
    QLocale::setDefault(saved);

    const QList<int>& options = historyLimitOptions();
    EXPECT_EQ(options, QList<int>({ 15, 50, 100, 150, 200, 300, 500, 1000 }));
    // A listed count gives its index. An unlisted one gives the last index, 7, even when it lies
    // close to a listed one: 16 does not go to 15.
    const std::pair<qint64, int> positions[] = { { 15, 0 }, { 300, 5 }, { 1000, 7 }, { 1500, 7 }, { 16, 7 } };
    for (const auto& [selection, position] : positions)
        EXPECT_EQ(TamrixLimitMenu::position(selection, options), position) << selection;
    EXPECT_EQ(TamrixLimitMenu::position(50, {}), 0);

    // The position is rounded to the nearest index, halves upwards, and then held within the list:
    // 2.5 becomes index 3, which is 150, while -3 and 9 give the first and last options.
    const std::pair<double, int> choices[] = { { 0.49, 15 }, { 0.5, 50 }, { 2.5, 150 }, { -3, 15 }, { 9, 1000 } };
    for (const auto& [position, option] : choices)
        EXPECT_EQ(TamrixLimitMenu::optionAt(position, options), option) << position;
    EXPECT_EQ(TamrixLimitMenu::optionAt(1, {}), std::nullopt);
}

TEST(TamrixLimitMenu, AnUnlistedCountSitsAtTheEndAndTouchingItChoosesTheLastOption)
{
    // The menu's functions refer to these two variables, so they are declared before it and
    // outlive it.
    qint64 value = 1500;
    QList<qint64> writes;
    TamrixLimitMenu menu(historyLimitOptions(), false, [&] { return value; }, [&](qint64 v) {
        writes.append(v);
        value = v;
    });
    EXPECT_EQ(menu.slider()->value(), 7);
    EXPECT_EQ(menu.slider()->accessibleName(), QStringLiteral("Clipboard History size"));
    EXPECT_EQ(menu.slider()->accessibleDescription(), formattedCount(1500) + QStringLiteral(" clips"));
    EXPECT_TRUE(writes.isEmpty()); // showing never writes

    // The slider already stands at 7, so a touch there changes no slider value. The press itself
    // has to write the option at that index, 1000 in place of 1500.
    emit menu.slider()->sliderPressed();
    EXPECT_EQ(writes, QList<qint64>({ 1000 }));
    menu.slider()->setValue(2);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(menu.slider()->accessibleDescription(), QStringLiteral("100 clips"));
    // A change made elsewhere moves the slider.
    value = 50;
    menu.refresh();
    EXPECT_EQ(menu.slider()->value(), 1);
}

TEST(TamrixSwitch, ClickingWritesTheFlippedValueAndShowsWhatIsRead)
{
    bool stored = false;
    QList<bool> writes;
    TamrixSwitch toggle([&] { return stored; }, [&](bool on) {
        writes.append(on);
        stored = on;
    });
    EXPECT_FALSE(toggle.isChecked());
    toggle.click();
    EXPECT_TRUE(toggle.isChecked());
    toggle.click();
    EXPECT_EQ(writes, QList<bool>({ true, false }));
    // A write the owner refuses leaves the switch where the value is.
    TamrixSwitch refusing([] { return false; }, [&](bool on) { writes.append(on); });
    refusing.click();
    EXPECT_FALSE(refusing.isChecked());
    // The two clicks left the stored value off, so this is a real change, made without the switch;
    // refresh makes it read again.
    stored = true;
    toggle.refresh();
    EXPECT_TRUE(toggle.isChecked());
}

TEST(TamrixSwitch, LookFollowsStateSchemeAndEnablement)
{
    struct Case {
        bool on, enabled, dark;
        double border, thumb, opacity;
    };
    // The last row is a disabled switch: its border matches the enabled one, while the thumb and
    // the overall opacity drop.
    const Case cases[] = {
        { false, true, false, 0.26, 1.0, 1.0 },
        { true, true, false, 0.26, 1.0, 1.0 },
        { false, true, true, 0.08, 1.0, 1.0 },
        { true, true, true, 0.12, 1.0, 1.0 },
        { true, false, true, 0.12, 0.72, 0.45 },
    };
    for (const Case& c : cases) {
        const TamrixSwitch::Look look = TamrixSwitch::look(c.on, c.enabled, c.dark);
        // QColor keeps alpha as an integer, so a fraction can come back slightly rounded. The
        // opacity is a plain number and is compared exactly.
        EXPECT_NEAR(look.border.alphaF(), c.border, 0.01);
        EXPECT_NEAR(look.thumb.alphaF(), c.thumb, 0.01);
        EXPECT_EQ(look.opacity, c.opacity);
    }
    EXPECT_NEAR(TamrixSwitch::look(false, true, true).offTrack.alphaF(), 0.16, 0.01);
    EXPECT_NEAR(TamrixSwitch::look(false, true, false).offTrack.alphaF(), 0.10, 0.01);
}

TEST(TamrixButton, StylesDimWhenDisabledAsEachAsks)
{
    struct Case {
        const char* name;
        TamrixButtonStyle style;
        double height, enabled, disabled, shadowEnabled;
    };
    // The small style keeps full opacity when disabled. The shadow has a column only for the
    // enabled state, because every style here must lose it when disabled.
    const Case cases[] = {
        { "primary", TamrixPrimaryButtonStyle(TamrixPrimaryButtonTone::accent), 42, 1.0, 0.4, 0.22 },
        { "green", TamrixPrimaryButtonStyle(TamrixPrimaryButtonTone::green), 42, 1.0, 0.4, 0.22 },
        { "secondary", TamrixSecondaryButtonStyle(), 42, 1.0, 0.32, 0 },
        { "small", TamrixSmallButtonStyle(true), 30, 1.0, 1.0, 0 },
    };
    for (const Case& c : cases) {
        const TamrixButtonLook on = tamrixButtonLook(c.style, true, false);
        const TamrixButtonLook off = tamrixButtonLook(c.style, false, false);
        EXPECT_EQ(on.height, c.height) << c.name;
        EXPECT_EQ(on.opacity, c.enabled) << c.name;
        EXPECT_EQ(off.opacity, c.disabled) << c.name;
        EXPECT_NEAR(on.shadow.alphaF(), c.shadowEnabled, 0.01) << c.name;
        EXPECT_EQ(off.shadow.alpha(), 0) << c.name;
    }
    EXPECT_EQ(tamrixButtonLook(TamrixPrimaryButtonStyle(TamrixPrimaryButtonTone::green), true, false).gradientStart,
        TamrixPalette::greenStart());
    EXPECT_FALSE(tamrixButtonLook(TamrixSmallButtonStyle(false), true, true).hasGradient);
}
