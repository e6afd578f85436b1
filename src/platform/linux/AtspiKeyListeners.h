#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace vorlen {

// Offers keys to the keystroke listeners of assistive technology (a screen
// reader) on the accessibility bus, as a toolkit offers the keys of the
// window that has the focus: each key goes to the bus's device event
// controller, which asks the listeners whether one of them keeps it. The
// answers come back in the order the keys were offered. A key waits for its
// answer however late it comes: a reader on a busy machine answers late,
// and a key it keeps must never act. The registry itself answers at once
// when nobody listens, and for a listener that does not answer within its
// own few seconds, that it was not kept. A key offered where there is no
// accessibility bus, or no registry on it, counts as not kept at once.
class AtspiKeyListeners final : public QObject {
    Q_OBJECT
public:
    struct Key {
        bool isPress = true;
        quint32 keysym = 0;
        quint32 keycode = 0;
        // AT-SPI's modifier bits: Shift 1, Caps Lock 2, Control 4, Alt 8.
        quint32 modifiers = 0;
        // What readers match the key by (see keyName).
        QString name;
        // Whether `name` is the text the key types.
        bool isText = false;
    };

    explicit AtspiKeyListeners(QObject* parent = nullptr);
    ~AtspiKeyListeners() override;

    void offer(const Key& key, std::function<void(bool kept)> answered);
    // Looks for the accessibility bus ahead of the first key, which then
    // waits for nothing but the answer, without waiting for it here: a key
    // offered before the bus is found looks for it then.
    void prepare();

    // The name a reader matches a key by: the text it types, or its keysym's
    // name ("Return", "KP_Enter", "Insert") for a key that types none.
    static QString keyName(quint32 keysym, const QString& text = {});

    // Returns once what the toolkit's own bridge has told the accessibility
    // bus so far has reached the bus, and so every reader, ahead of whatever
    // another program tells it next (at most `milliseconds`). The bridge
    // sends from a thread of its own, which a busy machine may run late.
    static void waitUntilToolkitEventsAreOnTheBus(int milliseconds = 2000);

    // Longer than the registry takes to answer for several listeners that
    // never answer (three seconds each): only a registry gone wrong meets it.
    static constexpr int registryGoneMilliseconds = 20000;

private:
    struct Pending {
        std::function<void(bool)> answered;
        std::optional<bool> kept;
    };
    bool connectToBus();
    void useBusAt(const QString& address);
    void answerInOrder();

    std::optional<QDBusConnection> m_bus;
    bool m_triedBus = false;
    bool m_busAsked = false;
    QString m_connectionName;
    std::deque<Pending> m_pending;
};

} // namespace vorlen
