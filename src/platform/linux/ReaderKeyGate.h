#pragma once

#include "platform/linux/AtspiKeyListeners.h"

#include <QObject>

class QEvent;

namespace vorlen {

// Holds each key the toolkit delivers to one of the program's windows until
// the keystroke listeners of the accessibility bus (a screen reader) have
// said whether they keep it, and delivers again only the keys they do not
// keep, in the order they came. The toolkit's own bridge does the same, but
// gives up on the reader after a tenth of a second and then delivers the key:
// on a busy machine the reader's own keys (keypad Enter, Where Am I) acted in
// the program too, and pasted. Asked before the bridge sees an event, this
// leaves the bridge nothing to hold. With no reader (the toolkit's
// accessibility off), keys pass at once.
class ReaderKeyGate final : public QObject {
    Q_OBJECT
public:
    explicit ReaderKeyGate(QObject* parent = nullptr);

    // Whether `event`, on its way to `receiver`, is held: the application's
    // notify() asks it first and stops there when it is.
    bool holds(QObject* receiver, QEvent* event);

private:
    AtspiKeyListeners m_listeners;
};

} // namespace vorlen
