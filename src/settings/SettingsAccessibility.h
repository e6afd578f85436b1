#pragma once

namespace vorlen {

// Gives the painted controls of the settings window what a screen reader
// asks for beyond a name: the switches' state and "Enabled"/"Disabled",
// the sliders' and menus' current values. Safe to call more than once.
void installSettingsAccessibility();

} // namespace vorlen
