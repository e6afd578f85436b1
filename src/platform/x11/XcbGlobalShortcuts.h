#pragma once

#include "platform/GlobalShortcuts.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace vorlen {

// System-wide shortcuts on X11: a passive key grab on the root window for every
// variant of CapsLock, NumLock and ScrollLock, so a shortcut works whatever
// lock is on. The grab runs on a connection of its own, read through a socket
// notifier, so it works under any Qt platform plugin. A combination that
// another client grabbed already fails with BadAccess, which is reported.
class XcbGlobalShortcuts final : public GlobalShortcuts {
    Q_OBJECT
public:
    // `display` of nullptr means $DISPLAY.
    explicit XcbGlobalShortcuts(DefaultsStore& defaults, const char* display = nullptr, QObject* parent = nullptr);
    ~XcbGlobalShortcuts() override;

    bool isConnected() const { return m_connection != nullptr; }

    // The X keysym that stands for a Qt key, or 0 when there is none.
    static std::uint32_t keysymForKey(int qtKey);

protected:
    Expected<void> grab(const QString& name, QKeyCombination combination) override;
    void ungrab(const QString& name) override;

private:
    struct Grab {
        QKeyCombination combination;
        std::vector<std::uint8_t> keycodes;
        std::uint16_t modifiers = 0;
        std::vector<std::pair<std::uint8_t, std::uint16_t>> installed;
    };

    void readModifierMapping();
    std::uint16_t modifierMask(Qt::KeyboardModifiers modifiers) const;
    std::vector<std::uint16_t> lockVariants() const;
    void removeGrab(Grab& grab);
    void processEvents();
    void handleKey(bool press, std::uint8_t keycode, std::uint16_t state);
    bool isKeyDown(std::uint8_t keycode);
    void refreshKeyboard();

    xcb_connection_t* m_connection = nullptr;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::uint32_t m_root = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<QString, Grab> m_grabs;
    // Keys whose shortcut press we saw and whose release we wait for.
    std::map<std::uint8_t, QString> m_pressed;
    std::uint16_t m_altMask = 0;
    std::uint16_t m_superMask = 0;
    std::uint16_t m_numLockMask = 0;
    std::uint16_t m_scrollLockMask = 0;
};

} // namespace vorlen
