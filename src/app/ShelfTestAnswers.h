#pragma once

#include <QString>

#include <optional>

namespace vorlen {

class AppState;
class ShelfPanelController;

// The answers the test-control socket gives about the shelf as it is on
// screen: what it shows, what is selected, where a card or a menu item lies,
// so that a whole-program test can drive it with the real pointer and keys.
// Returns nothing for a command that is not about the shelf.
std::optional<QString> answerShelfTestCommand(AppState& state, ShelfPanelController& panel,
    const QString& command, const QString& argument);

} // namespace vorlen
