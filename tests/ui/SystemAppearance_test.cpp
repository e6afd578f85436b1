/*
 * Checks how the light or dark scheme is worked out from desktop settings, first as a plain
 * function over a table of portal value, GTK theme name and prefer-dark switch, then through a
 * live object fed by a fake desktop. The live tests read back the current answers, and the first
 * of them also counts the signals sent after each change, so that an answer and its notice stay in
 * step. The last test fills in the settings before the object is built, which covers the initial
 * read.
 */
#include "support/FakeDesktopSettings.h"
#include "ui/look/ColorScheme.h"
#include "ui/look/SystemAppearance.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using test::FakeDesktopSettings;

// An empty portal means no portal answered, which is a different input from 0, an answer that
// states no preference.
struct SchemeCase {
    const char* name;
    std::optional<uint> portal;
    const char* gtkTheme;
    bool prefersDark;
    ColorScheme expected;
};

class DesktopColorScheme : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(DesktopColorScheme, FromPortalElseGtkTheme)
{
    const SchemeCase& c = GetParam();
    EXPECT_EQ(desktopColorScheme(c.portal, QString::fromLatin1(c.gtkTheme), c.prefersDark), c.expected);
}

// Portal 1 gives dark and 2 gives light even where the theme and the switch say dark; with 0 or no
// portal the theme name decides. Each case name becomes part of a test name, so it must be unique
// and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Cases, DesktopColorScheme,
    ::testing::Values(SchemeCase { "portalPrefersDark", 1u, "Adwaita", false, ColorScheme::dark },
        SchemeCase { "portalPrefersLightOverDarkTheme", 2u, "Adwaita-dark", true, ColorScheme::light },
        SchemeCase { "portalWithoutPreferenceDarkTheme", 0u, "Adwaita-dark", false, ColorScheme::dark },
        SchemeCase { "portalWithoutPreferenceLightTheme", 0u, "Adwaita", false, ColorScheme::light },
        SchemeCase { "noPortalDarkThemeAnyCase", std::nullopt, " Yaru-Dark ", false, ColorScheme::dark },
        SchemeCase { "noPortalGtkThemeVariant", std::nullopt, "Adwaita:dark", false, ColorScheme::dark },
        SchemeCase { "noPortalPreferDarkSwitch", std::nullopt, "Adwaita", true, ColorScheme::dark },
        SchemeCase { "darkInTheMiddleIsNoVariant", std::nullopt, "Darkish-Blue", false, ColorScheme::light },
        SchemeCase { "nothingSaid", std::nullopt, "", false, ColorScheme::light },
        SchemeCase { "unknownPortalValue", 7u, "", false, ColorScheme::light }),
    [](const ::testing::TestParamInfo<SchemeCase>& info) { return std::string(info.param.name); });

TEST(SystemAppearance, FollowsTheDesktopAndSignalsOnlyRealChanges)
{
    FakeDesktopSettings desktop;
    SystemAppearance appearance(desktop);
    QSignalSpy schemeChanges(&appearance, &SystemAppearance::systemColorSchemeChanged);
    QSignalSpy motionChanges(&appearance, &SystemAppearance::reduceMotionChanged);

    // Nothing said: light, and motion is not reduced.
    EXPECT_EQ(appearance.systemColorScheme(), ColorScheme::light);
    EXPECT_FALSE(appearance.reduceMotion());

    desktop.set({ .colorScheme = 1u });
    EXPECT_EQ(appearance.systemColorScheme(), ColorScheme::dark);
    EXPECT_EQ(schemeChanges.count(), 1);
    // The same answer again (the theme name changed, the scheme did not).
    desktop.set({ .colorScheme = 1u, .gtkTheme = QStringLiteral("Adwaita") });
    EXPECT_EQ(schemeChanges.count(), 1);

    desktop.set({ .colorScheme = 1u, .animationsEnabled = false });
    EXPECT_TRUE(appearance.reduceMotion());
    EXPECT_EQ(motionChanges.count(), 1);
    // Each set replaces all the settings: animationsEnabled is left out here, so it returns to its
    // default and motion is no longer reduced.
    desktop.set({ .colorScheme = 1u });
    EXPECT_FALSE(appearance.reduceMotion());
    EXPECT_EQ(motionChanges.count(), 2);

    // A preferred scheme wins over the desktop's.
    EXPECT_EQ(appearance.colorScheme(ColorScheme::light), ColorScheme::light);
    // With no preference given, the answer is the desktop's, still dark from the last set.
    EXPECT_EQ(appearance.colorScheme(std::nullopt), ColorScheme::dark);
}

TEST(SystemAppearance, StartsFromWhatTheDesktopAlreadySays)
{
    FakeDesktopSettings desktop({ .gtkTheme = QStringLiteral("Adwaita-dark"), .animationsEnabled = false });
    SystemAppearance appearance(desktop);
    EXPECT_EQ(appearance.systemColorScheme(), ColorScheme::dark);
    EXPECT_TRUE(appearance.reduceMotion());
}

} // namespace
} // namespace vorlen
