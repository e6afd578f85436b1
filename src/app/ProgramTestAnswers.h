#pragma once

#include "app/TestControl.h"

#include <functional>

namespace vorlen {

class AppState;
class Clock;
class DefaultsStore;
class MenuBarView;
class OnboardingWindowController;
class PayloadVault;
class SettingsWindow;
class ShelfPanelController;

// The long-lived parts start-up made that the test-control answers read and
// drive. They outlive the test control.
struct TestAnswerSources {
    AppState& state;
    ShelfPanelController& shelfPanel;
    MenuBarView& menuBar;
    PayloadVault& vault;
    DefaultsStore& defaults;
    OnboardingWindowController& onboarding;
    Clock& clock;
    // The settings window while it is open, else null.
    std::function<SettingsWindow*()> settingsWindow;
};

// Every answer of the test-control socket: first those about the shelf on
// screen (ShelfTestAnswers) and the ordinary windows (WindowTestAnswers), then
// the program's own table of commands (the menu, the history, the files, the
// first-run window, AI actions, seeding and memory). An unknown command
// answers "unknown command".
TestControl::Handler programTestAnswers(TestAnswerSources sources);

} // namespace vorlen
