#include "ui/windows/SettingsWindowActivation.h"

#include "support/ManualClock.h"

#include <QWidget>

#include <QLineEdit>
#include <QPushButton>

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
    EXPECT_EQ(SettingsWindowActivation::findSettingsWindow(), &named);
}

TEST(SettingsWindowActivation, TheIdentifierWinsWhereverItStandsAndTheTitleIsMatchedWithoutCase)
{
    QWidget shouting;
    shouting.setWindowTitle(QStringLiteral("SETTINGS"));
    QWidget named;
    named.setObjectName(SettingsWindowActivation::identifier());
    QWidget plain;
    plain.setWindowTitle(QStringLiteral("Preferences"));
    QWidget* const both[] = { &shouting, &plain, &named };
    EXPECT_EQ(SettingsWindowActivation::findSettingsWindow(both), &named);
    QWidget* const titledOnly[] = { &plain, &shouting };
    EXPECT_EQ(SettingsWindowActivation::findSettingsWindow(titledOnly), &shouting);
    QWidget* const none[] = { &plain };
    EXPECT_EQ(SettingsWindowActivation::findSettingsWindow(none), nullptr);
}

TEST(SettingsWindowActivation, RetriesUntilTheWindowAppearsAndANewRequestReplacesTheOld)
{
    test::ManualClock clock;
    SettingsWindowActivation activation(clock);
    activation.bringSettingsWindowToFront();
    activation.bringSettingsWindowToFront();
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(0.05);
    // Made by the application only now: a later try (about 160 ms in) brings it up.
    auto window = std::make_unique<QWidget>();
    window->setObjectName(SettingsWindowActivation::identifier());
    EXPECT_FALSE(window->isVisible());
    clock.advance(0.12);
    EXPECT_TRUE(window->isVisible());
    clock.advance(2);
    EXPECT_FALSE(activation.isPending());
    EXPECT_FALSE(activation.isResettingFocus());
    EXPECT_EQ(clock.pendingCount(), 0);
}

// No field that takes keys keeps the keyboard while the window opens: it
// rests on the window's first stop that takes none, shown and named.
TEST(SettingsWindowActivation, NoFieldKeepsTheFocusWhileTheWindowOpens)
{
    test::ManualClock clock;
    SettingsWindowActivation activation(clock);
    QWidget window;
    window.setObjectName(SettingsWindowActivation::identifier());
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton(QStringLiteral("General"), &window);
    button->setFocusPolicy(Qt::StrongFocus);
    activation.activateSettingsWindow(window);
    field->setFocus();
    clock.advance(0.001);
    EXPECT_EQ(window.focusWidget(), button);
    // Focus taken again within the reset's 620 ms is given up again.
    field->setFocus();
    clock.advance(0.2);
    EXPECT_EQ(window.focusWidget(), button);
    EXPECT_TRUE(activation.isResettingFocus());
    clock.advance(1);
    EXPECT_FALSE(activation.isResettingFocus());
    // A window that is no longer the settings window ends the reset at once.
    activation.activateSettingsWindow(window);
    window.setObjectName(QString());
    clock.advance(0.001);
    EXPECT_FALSE(activation.isResettingFocus());
}

} // namespace
} // namespace vorlen
