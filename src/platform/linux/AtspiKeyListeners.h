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
// answers come back in the order the keys were offered; a key nobody
// answers for within a tenth of a second, or offered where there is no
// accessibility bus, counts as not kept.
class AtspiKeyListeners final : public QObject {
    Q_OBJECT
public:
    struct Key {
        bool isPress = true;
        quint32 keysym = 0;
        quint32 keycode = 0;
        // AT-SPI's modifier bits: Shift 1, Caps Lock 2, Control 4, Alt 8.
        quint32 modifiers = 0;
        // The keysym's name ("Return", "KP_Enter"), which readers match.
        QString name;
    };

    explicit AtspiKeyListeners(QObject* parent = nullptr);
    ~AtspiKeyListeners() override;

    void offer(const Key& key, std::function<void(bool kept)> answered);
    // Finds the accessibility bus ahead of the first key, which then waits for nothing but the answer.
    void prepare() { connectToBus(); }

    // What a reader waits for at most, as a toolkit's bridge does.
    static constexpr int answerMilliseconds = 100;

private:
    struct Pending {
        std::function<void(bool)> answered;
        std::optional<bool> kept;
    };
    bool connectToBus();
    void answerInOrder();

    std::optional<QDBusConnection> m_bus;
    bool m_triedBus = false;
    QString m_connectionName;
    std::deque<Pending> m_pending;
};

} // namespace vorlen
