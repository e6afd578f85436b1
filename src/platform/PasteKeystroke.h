#pragma once

#include <QString>

#include <optional>

namespace vorlen {

// The keystroke that makes a window paste the clipboard.
enum class PasteKeystroke {
    controlV, // ordinary programs
    controlShiftV, // terminal emulators, where Ctrl+V is a character of its own
    shiftInsert, // xterm and its kin, which paste the PRIMARY selection with it
};

// The keystroke for a window of this class (the class part of WM_CLASS,
// compared without regard to case): the terminals of one table, Ctrl+V for
// every other program, none for a window that names no class, whose program
// cannot be known.
std::optional<PasteKeystroke> pasteKeystrokeFor(const QString& windowClass);

// True when the keystroke pastes the PRIMARY selection rather than the clipboard.
inline bool pastesPrimarySelection(PasteKeystroke keystroke) { return keystroke == PasteKeystroke::shiftInsert; }

} // namespace vorlen
