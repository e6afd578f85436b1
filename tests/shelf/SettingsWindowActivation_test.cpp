/*
 * Checks how the settings window is found among the application's widgets, and how a scheduled
 * activation keeps trying, on a manually advanced clock, until that window exists and can be
 * shown.
 */
#include "shelf/SettingsWindowActivation.h"

#include "support/ManualClock.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vorlen {
namespace {

TEST(SettingsWindowActivation, FindsTheWindowByIdentifierThenByTitle)
{
    QWidget other;
    other.setWindowTitle(QStringLiteral("Clipboard"));
    EXPECT_EQ(SettingsWindowActivation::findSettingsWindow(), nullptr);
    QWidget titled;
    titled.setWindowTitle(QStringLiteral("Vorlen Settings"));
    EXPECT_EQ(SettingsWindowActivation::findSettingsWindow(), &titled);
    QWidget named;
    named.setObjectName(SettingsWindowActivation::identifier());
    // `titled` is still alive here, so the identifier wins over a matching title.
    EXPECT_EQ(SettingsWindowActivation::findSettingsWindow(), &named);
}

TEST(SettingsWindowActivation, RetriesUntilTheWindowAppearsAndANewRequestReplacesTheOld)
{
    test::ManualClock clock;
    SettingsWindowActivation activation(clock);
    activation.scheduleSettingsWindowActivation();
    activation.scheduleSettingsWindowActivation();
    // One pending call, not two: the second request replaced the first.
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(0.1);
    // Made by the application only now: a later try brings it up.
    auto window = std::make_unique<QWidget>();
    window->setObjectName(SettingsWindowActivation::identifier());
    EXPECT_FALSE(window->isVisible());
    clock.advance(0.2);
    EXPECT_TRUE(window->isVisible());
    // Long enough for whatever tries remain to end, after which nothing may stay scheduled.
    clock.advance(2);
    EXPECT_FALSE(activation.isPending());
    EXPECT_EQ(clock.pendingCount(), 0);
}

} // namespace
} // namespace vorlen
