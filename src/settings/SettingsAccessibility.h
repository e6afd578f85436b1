#pragma once

namespace vorlen {

// Gives the painted controls of the settings window their roles and actions
// for a screen reader: pane buttons as page tabs, option pills as radio
// buttons, the size limit as a combo box holding its size. Installed before
// any window is made; safe to call more than once.
void installSettingsAccessibility();

} // namespace vorlen
