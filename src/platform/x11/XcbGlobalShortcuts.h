#pragma once

#include "platform/GlobalShortcuts.h"
#include "platform/x11/XcbKeyConnection.h"

#include <QPointer>

#include <cstdint>
#include <map>
#include <vector>

#include <xcb/xcb.h>

namespace vorlen {

// System-wide shortcuts on X11: a passive key grab on the root window for every
// variant of CapsLock, NumLock and ScrollLock, so a shortcut works whatever
// lock is on, on a connection of its own. A combination that another client
// grabbed already fails with BadAccess, which is reported.
class XcbGlobalShortcuts final : public GlobalShortcuts {
    Q_OBJECT
public:
    // `display` of nullptr means $DISPLAY.
    explicit XcbGlobalShortcuts(DefaultsStore& defaults, const char* display = nullptr, QObject* parent = nullptr);
    ~XcbGlobalShortcuts() override;

    bool isConnected() const { return m_x.isConnected(); }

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

    void removeGrab(Grab& grab);
    void handleKey(bool press, std::uint8_t keycode, std::uint16_t state);
    void refreshKeyboard();

    std::map<QString, Grab> m_grabs;
    // Keys whose shortcut press we saw and whose release we wait for.
    std::map<std::uint8_t, QString> m_pressed;
    // Last: it calls into the members above until it goes.
    XcbKeyConnection m_x;
};

} // namespace vorlen
