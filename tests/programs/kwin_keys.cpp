// Types keys through KWin's fake input, as the keyboard of a KDE test world:
// kwin_keys CODE:STATE... (Linux key codes, 1 pressed and 0 released). Ends
// with 2 when KWin does not grant the device to this program.
#include "wayland/kwin-fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

org_kde_kwin_fake_input* input = nullptr;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        input = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void globalRemove(void*, wl_registry*, std::uint32_t) {}

} // namespace

int main(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwin_keys: no compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener { &global, &globalRemove };
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    if (!input) {
        std::fprintf(stderr, "kwin_keys: KWin grants no fake input to this program\n");
        return 2;
    }
    org_kde_kwin_fake_input_authenticate(input, "kwin_keys", "types the keys of a test");
    for (int i = 1; i < argc; ++i) {
        unsigned key = 0;
        unsigned state = 0;
        if (std::sscanf(argv[i], "%u:%u", &key, &state) != 2)
            return 1;
        org_kde_kwin_fake_input_keyboard_key(input, key, state);
    }
    const int answered = wl_display_roundtrip(display);
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(input));
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered < 0 ? 1 : 0;
}
