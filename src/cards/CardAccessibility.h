#pragma once

namespace vorlen {

// A card's preview to a screen reader: an object named after the card that
// holds what the preview shows (the whole text of a text, a picture's kind
// and size, a file's path), focused while it is open so a reader reads it
// there; Escape and Space close it. Installed before any window is made.
void installCardAccessibility();

} // namespace vorlen
