#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>

namespace vorlen {

// The keys of a panel that never takes the keyboard's focus (the paste
// helper, which leaves the focus with the program it pastes into). While
// they are held, the keys asked for come to the panel wherever the focus
// is, and every other key goes where it would go without the panel: typing
// to the focused program, a screen reader's own keys to the reader, the
// desktop's shortcuts to the desktop. A key the panel takes is first offered
// to a screen reader's keystroke listeners, as a toolkit offers the keys of
// a focused window, and a key the reader keeps never reaches the panel.
class PanelKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes `keys` (Qt keys; Qt::KeypadModifier names the keypad's own key),
    // alone or with Shift, whatever locks are on. False when none could be
    // taken (another program holds them, or there is no display).
    virtual bool hold(const QList<QKeyCombination>& keys) = 0;
    // Gives the keys back to the focused program, and a screen reader with them.
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
    // Readies what the first hold would otherwise wait for (the way to a
    // screen reader), without waiting for it here.
    virtual void prepare() {}

signals:
    // A held key went down (again, while held down: `autoRepeat`), and no
    // reader kept it. `key` carries Shift and Qt::KeypadModifier as they were.
    void keyPressed(QKeyCombination key, bool autoRepeat);
};

} // namespace vorlen
