#pragma once

class QWidget;

namespace vorlen {

// Tells a screen reader that `window` became active or inactive only when it
// did. The toolkit tells a window active again each time a menu or popover
// of it takes the keyboard for a moment and gives it back, and a reader then
// says the window's name again ("Vorlen frame.") between the menu and the
// control it returns to. Only while a reader listens; called again, it
// changes nothing.
void tellWindowActivationOnlyAsItChanges(QWidget& window);

} // namespace vorlen
