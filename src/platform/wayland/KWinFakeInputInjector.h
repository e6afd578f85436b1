#pragma once

#include "platform/KeyInjector.h"

#include <memory>

struct org_kde_kwin_fake_input;

namespace vorlen {

class WaylandConnection;

// Keystrokes through KWin's fake input device, which KWin grants to a
// program whose desktop entry asks for it (KWinInterfaceGrant) and which
// acts only once the program said who it is. Keys are Linux key codes read
// through KWin's own key map, as the keys of a keyboard are.
class KWinFakeInputInjector final : public KeyInjector {
public:
    explicit KWinFakeInputInjector(std::shared_ptr<WaylandConnection> connection);
    ~KWinFakeInputInjector() override;
    KWinFakeInputInjector(const KWinFakeInputInjector&) = delete;
    KWinFakeInputInjector& operator=(const KWinFakeInputInjector&) = delete;

    bool isTrusted() override;
    KeyInjectionWay way() const override;
    void postPasteKeystroke(PasteKeystroke keystroke = PasteKeystroke::controlV) override;

private:
    void sendKey(std::uint32_t key, bool pressed);

    std::shared_ptr<WaylandConnection> m_connection;
    org_kde_kwin_fake_input* m_input = nullptr;
};

} // namespace vorlen
