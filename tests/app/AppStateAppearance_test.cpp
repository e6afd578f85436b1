#include "AppStateHarness.h"

#include "ui/look/SystemColors.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

ColorScheme applicationScheme() { return colorSchemeOf(QApplication::palette()); }

TEST(AppStateAppearance, TheThemePreferenceOrElseTheDesktopPicksTheApplicationScheme)
{
    const QPalette before = QApplication::palette();
    AppStateHarness h;
    h.state->applyAppearance();
    EXPECT_EQ(applicationScheme(), ColorScheme::light);

    // "system" follows the desktop as soon as it changes.
    h.desktop.set({ .colorScheme = 1u });
    EXPECT_EQ(applicationScheme(), ColorScheme::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), SystemColors::color(SystemColor::windowBackground, ColorScheme::dark));

    // A chosen theme holds whatever the desktop says.
    h.preferences->setAppTheme(AppTheme::light);
    h.clock.advance(0);
    EXPECT_EQ(applicationScheme(), ColorScheme::light);
    h.desktop.set({ .colorScheme = 2u });
    h.desktop.set({ .gtkTheme = QStringLiteral("Adwaita-dark") });
    EXPECT_EQ(applicationScheme(), ColorScheme::light);

    // Back to "system": the desktop's current answer, from its GTK theme now.
    h.preferences->setAppTheme(AppTheme::system);
    h.clock.advance(0);
    EXPECT_EQ(applicationScheme(), ColorScheme::dark);
    QApplication::setPalette(before);
}

} // namespace
} // namespace vorlen::test
