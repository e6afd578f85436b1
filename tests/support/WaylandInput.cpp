/*
 * Drives a compositor's seat through a client connection of its own. connect() finds the seat and
 * the two device managers in the registry, creates a virtual keyboard and pointer, and uploads a
 * keymap; when a step fails it returns null, and the destructor releases what the object already
 * holds. Each input call sends its events and then waits for a roundtrip, so the compositor has
 * handled them by the time the call returns. Event times come from a counter that rises by one per
 * event, not from a clock.
 */
#include "support/WaylandInput.h"

#include "wayland/virtual-keyboard-unstable-v1-client-protocol.h"
#include "wayland/wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace vorlen::test {

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    // The first seat announced is kept; a later one is not bound.
    if (!globals->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void globalRemove(void*, wl_registry*, std::uint32_t) { }
constexpr wl_registry_listener registryListener { &global, &globalRemove };

// The evdev code of a character on a US keyboard; 0 for one it has no key for.
int keyOf(QChar character)
{
    // Each string lists a row of keys in the order of their evdev codes, which run on without a
    // gap: 'e' is at index 2 of its row, so its code is KEY_Q + 2, which is KEY_E. The zero ends
    // the digits because KEY_0 follows KEY_9.
    static const char* const rows[] = { "1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm" };
    static const int firsts[] = { KEY_1, KEY_Q, KEY_A, KEY_Z };
    if (character == u' ')
        return KEY_SPACE;
    // A character outside Latin-1 converts to 0, and strchr finds 0 at the end of any string; the
    // second test keeps that from counting as a key.
    for (int row = 0; row < 4; ++row)
        if (const char* found = std::strchr(rows[row], character.toLatin1()); found && character.toLatin1())
            return firsts[row] + int(found - rows[row]);
    return 0;
}

// A keymap in a file the compositor can map: the default one (US).
int keymapFile(std::uint32_t* size)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Names left empty make libxkbcommon use its defaults.
    xkb_rule_names names {};
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    int fd = -1;
    if (text) {
        *size = std::uint32_t(std::strlen(text) + 1);
        // An anonymous file in memory can be passed over the socket and needs no clean-up on disk.
        // The size written counts the terminating null.
        fd = ::memfd_create("test-keymap", MFD_CLOEXEC);
        if (fd >= 0 && ::write(fd, text, *size) != ssize_t(*size)) {
            ::close(fd);
            // A short write counts as a failure, so the compositor never gets half a keymap.
            fd = -1;
        }
    }
    std::free(text);
    if (keymap)
        xkb_keymap_unref(keymap);
    if (context)
        xkb_context_unref(context);
    return fd;
}

} // namespace

std::unique_ptr<WaylandInput> WaylandInput::connect(const QString& socket)
{
    std::unique_ptr<WaylandInput> input(new WaylandInput);
    input->m_display = wl_display_connect(socket.toLocal8Bit().constData());
    if (!input->m_display)
        return nullptr;
    Globals globals;
    wl_registry* registry = wl_display_get_registry(input->m_display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // The registry's globals have all been announced once this returns, so a pointer still null
    // means the compositor lacks that interface.
    wl_display_roundtrip(input->m_display);
    // The listener writes to the local `globals`, so the registry must not outlive this function.
    wl_registry_destroy(registry);
    // Stored before the check, so that the destructor releases the seat on failure too.
    input->m_seat = globals.seat;
    if (!globals.seat || !globals.keyboards || !globals.pointers)
        return nullptr;
    input->m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboards, globals.seat);
    input->m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
    // The devices live on without the managers that made them.
    zwp_virtual_keyboard_manager_v1_destroy(globals.keyboards);
    zwlr_virtual_pointer_manager_v1_destroy(globals.pointers);
    std::uint32_t size = 0;
    const int fd = keymapFile(&size);
    if (fd < 0)
        return nullptr;
    // The protocol demands a keymap before the first key. libwayland duplicates the descriptor as
    // it queues the request, so ours can be closed straight away.
    zwp_virtual_keyboard_v1_keymap(input->m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
    ::close(fd);
    input->send();
    return input;
}

WaylandInput::~WaylandInput()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_pointer)
        zwlr_virtual_pointer_v1_destroy(m_pointer);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_display) {
        // Lets the compositor handle the destroy requests before the connection closes.
        wl_display_roundtrip(m_display);
        wl_display_disconnect(m_display);
    }
}

void WaylandInput::send()
{
    // Answered: the compositor has handled every event sent so far.
    wl_display_roundtrip(m_display);
}

void WaylandInput::press(int evdevCode)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, m_time++, evdevCode, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(m_keyboard, m_time++, evdevCode, WL_KEYBOARD_KEY_STATE_RELEASED);
    send();
}

void WaylandInput::type(const QString& text)
{
    // Characters without a key are skipped: "a-B1" types only a and 1.
    for (const QChar character : text) {
        if (const int code = keyOf(character))
            press(code);
    }
}

void WaylandInput::moveTo(QPoint point, QSize extent)
{
    // The position is a share of the extent: x 640 of 1280 is half way across. The frame that
    // follows marks the end of one group of pointer events.
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, m_time++, point.x(), point.y(), extent.width(), extent.height());
    zwlr_virtual_pointer_v1_frame(m_pointer);
    send();
}

void WaylandInput::click()
{
    // Each half waits for its own roundtrip, so the press has been handled before the release is
    // sent.
    pressButton();
    releaseButton();
}

void WaylandInput::pressButton()
{
    zwlr_virtual_pointer_v1_button(m_pointer, m_time++, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    send();
}

void WaylandInput::releaseButton()
{
    zwlr_virtual_pointer_v1_button(m_pointer, m_time++, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    send();
}

} // namespace vorlen::test
