#pragma once

namespace vorlen {

// Top-level windows, line edits, stop sliders, shortcut recorders and the
// Tamrix switches and buttons to a screen reader. Installed once, before any window is made: an interface
// asked for earlier (a name set while a page is built asks for one) is
// kept, and would stay the stock one.
void installUiAccessibility();

} // namespace vorlen
