#pragma once

namespace vorlen {

// Gives the shelf's painted views (the rail and its cards, the folder tabs,
// their menu and editor, the search bar and its suggestions) interfaces a
// screen reader can walk, read and act on. Safe to call more than once.
void installShelfAccessibility();

} // namespace vorlen
