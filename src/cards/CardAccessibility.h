#pragma once

namespace vorlen {

// A card's preview to a screen reader: an object named after the card that
// holds what the preview shows (a picture's kind and size, a file's path,
// the rows of code), focused while it is open so a reader reads it there;
// a text's preview leaves the reader on the card, and its text view, which
// Down gives the keyboard, is read by its caret. Escape and Space close it.
// Installed before any window is made.
void installCardAccessibility();

} // namespace vorlen
