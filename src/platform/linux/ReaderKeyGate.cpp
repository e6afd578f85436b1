#include "platform/linux/ReaderKeyGate.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <memory>

namespace vorlen {

namespace {

// AT-SPI's modifier bits, which are the X server's: Shift 1, Caps Lock 2,
// Control 4, Alt 8, Meta 16. As the server reports a key, they are those
// held before it: a modifier's press lacks its own bit and its release
// carries it. Orca reads Ctrl+arrow as a word move by the modifiers of the
// last key it heard, which is Control's release when Control is let go
// before the arrow: without the bit there, it read one character.
quint32 readerModifiers(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const int key = event.key();
    const bool released = event.type() == QEvent::KeyRelease;
    const auto held = [&](Qt::KeyboardModifier modifier, int ownKey) {
        return key == ownKey ? released : modifiers.testFlag(modifier);
    };
    quint32 bits = 0;
    if (held(Qt::ShiftModifier, Qt::Key_Shift))
        bits |= 1u;
    if (event.nativeModifiers() & 2u)
        bits |= 2u;
    if (held(Qt::ControlModifier, Qt::Key_Control))
        bits |= 4u;
    if (held(Qt::AltModifier, Qt::Key_Alt))
        bits |= 8u;
    if (held(Qt::MetaModifier, Qt::Key_Meta))
        bits |= 16u;
    return bits;
}

// The same key again, not spontaneous: the gate and the toolkit's bridge let it pass.
QKeyEvent* deliveredAgain(const QKeyEvent& key)
{
    auto* again = new QKeyEvent(key.type(), key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
        key.nativeModifiers(), key.text(), key.isAutoRepeat(), key.count(), key.device());
    again->setTimestamp(key.timestamp());
    return again;
}

} // namespace

ReaderKeyGate::ReaderKeyGate(QObject* parent)
    : QObject(parent)
{
}

bool ReaderKeyGate::holds(QObject* receiver, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // A key comes from the window system to its window first, and only then
    // to the focused widget; what the gate delivers again is not spontaneous
    // and passes.
    if (!event->spontaneous() || !receiver || !receiver->isWindowType() || !QAccessible::isActive())
        return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    AtspiKeyListeners::Key offered;
    offered.isPress = type == QEvent::KeyPress;
    offered.keysym = key.nativeVirtualKey();
    offered.keycode = key.nativeScanCode();
    offered.modifiers = readerModifiers(key);
    offered.name = AtspiKeyListeners::keyName(offered.keysym, key.text());
    offered.isText = !key.text().isEmpty() && offered.name == key.text();
    const std::shared_ptr<const QKeyEvent> copy(deliveredAgain(key));
    QPointer<QObject> target(receiver);
    m_listeners.offer(offered, [target, copy](bool kept) {
        if (kept || !target)
            return;
        QCoreApplication::postEvent(target, deliveredAgain(*copy));
    });
    return true;
}

} // namespace vorlen
