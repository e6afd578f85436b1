#pragma once

#include <QKeyCombination>

#include <cstdint>

namespace vorlen {

// The toolkit's key for an XKB keysym, as Qt's own platform code would give
// it: letters upper case, the keypad's keys with Qt::KeypadModifier. None
// (Qt::Key_unknown) for a keysym with no key of its own in Qt.
QKeyCombination qtKeyForKeysym(std::uint32_t keysym);

} // namespace vorlen
