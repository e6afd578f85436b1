#pragma once

#include <QKeyCombination>

#include <cstdint>

namespace vorlen {

// Keys as the toolkit names them and as X11 and XKB name them (keysyms,
// which both sessions share), in one table read both ways.

// The toolkit's key for a keysym, as Qt's own platform code would give it:
// letters upper case, the keypad's keys with Qt::KeypadModifier. None
// (Qt::Key_unknown) for a keysym with no key of its own in Qt.
QKeyCombination qtKeyForKeysym(std::uint32_t keysym);
// The keysym that types a toolkit key (Qt::KeypadModifier: the keypad's own
// key): letters lower case, as a keyboard's keys carry them; Enter is the
// keypad's. 0 for a key no keysym stands for.
std::uint32_t keysymForQtKey(QKeyCombination key);

} // namespace vorlen
