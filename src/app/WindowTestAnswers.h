#pragma once

#include <QString>

#include <optional>

namespace vorlen {

// The answers the test-control socket gives about the program's ordinary
// windows and dialogs (the settings window, its choosers and questions), so
// that a whole-program test can drive them with the real pointer and keys:
// which window is in front, and where a control lies on the screen.
// Returns nothing for a command that is not about them.
std::optional<QString> answerWindowTestCommand(const QString& command, const QString& argument);

} // namespace vorlen
