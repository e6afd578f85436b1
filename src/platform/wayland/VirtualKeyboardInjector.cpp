#include "platform/wayland/VirtualKeyboardInjector.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"

#include "wayland/virtual-keyboard-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>

#include <ctime>
#include <vector>

// Linux input key codes, which the paste keystrokes are made of.
#include <linux/input-event-codes.h>

namespace vorlen {

namespace {

// The modifier masks of the key map below: XKB's real modifiers in their fixed order.
constexpr std::uint32_t shiftMask = 1u << 0;
constexpr std::uint32_t controlMask = 1u << 2;

// WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, without the core protocol's header here.
constexpr std::uint32_t keymapFormatXkbV1 = 1;

std::uint32_t milliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

} // namespace

VirtualKeyboardInjector::VirtualKeyboardInjector(std::shared_ptr<WaylandConnection> connection)
    : m_connection(std::move(connection))
{
    if (m_connection->seat())
        m_manager = m_connection->bind<zwp_virtual_keyboard_manager_v1>(zwp_virtual_keyboard_manager_v1_interface, 1);
    if (m_manager && !ensureKeyboard())
        qCWarning(lcPlatform) << "Wayland: the virtual keyboard could not be made; it is tried again at the first paste";
    m_connection->flush();
}

VirtualKeyboardInjector::~VirtualKeyboardInjector()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    m_connection->flush();
}

bool VirtualKeyboardInjector::isTrusted()
{
    return m_manager && m_connection->isValid();
}

KeyInjectionWay VirtualKeyboardInjector::way() const
{
    return m_manager ? KeyInjectionWay::virtualKeyboard : KeyInjectionWay::none;
}

QByteArray VirtualKeyboardInjector::keymap()
{
    // Key codes are the Linux ones plus 8, as XKB counts them.
    return QByteArrayLiteral(
        "xkb_keymap {\n"
        "  xkb_keycodes \"vorlen\" {\n"
        "    minimum = 8;\n"
        "    maximum = 255;\n"
        "    <LCTL> = 37;\n"
        "    <LFSH> = 50;\n"
        "    <AB04> = 55;\n"
        "    <INS> = 118;\n"
        "  };\n"
        "  xkb_types \"vorlen\" {\n"
        "    type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
        "    type \"ALPHABETIC\" { modifiers = Shift; map[Shift] = Level2; level_name[Level1] = \"Base\"; level_name[Level2] = \"Caps\"; };\n"
        "  };\n"
        "  xkb_compatibility \"vorlen\" {\n"
        "    interpret Control_L { action = SetMods(modifiers = Control); };\n"
        "    interpret Shift_L { action = SetMods(modifiers = Shift); };\n"
        "  };\n"
        "  xkb_symbols \"vorlen\" {\n"
        "    key <LCTL> { [ Control_L ] };\n"
        "    key <LFSH> { [ Shift_L ] };\n"
        "    key <AB04> { type = \"ALPHABETIC\", [ v, V ] };\n"
        "    key <INS> { [ Insert ] };\n"
        "    modifier_map Control { <LCTL> };\n"
        "    modifier_map Shift { <LFSH> };\n"
        "  };\n"
        "};\n");
}

bool VirtualKeyboardInjector::ensureKeyboard()
{
    if (m_keyboard)
        return true;
    if (!isTrusted())
        return false;
    // The compositor maps the key map from a file; the terminating zero is part of it.
    const QByteArray text = keymap();
    const int fd = ::memfd_create("vorlen-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    const qsizetype size = text.size() + 1;
    if (::write(fd, text.constData(), size_t(size)) != size) {
        ::close(fd);
        return false;
    }
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_connection->seat());
    zwp_virtual_keyboard_v1_keymap(m_keyboard, keymapFormatXkbV1, fd, std::uint32_t(size));
    ::close(fd);
    return true;
}

void VirtualKeyboardInjector::sendKey(std::uint32_t key, bool pressed)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, milliseconds(), key, pressed ? 1 : 0);
}

void VirtualKeyboardInjector::sendModifiers(std::uint32_t depressed)
{
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, depressed, 0, 0, 0);
}

void VirtualKeyboardInjector::postPasteKeystroke(PasteKeystroke keystroke)
{
    if (!ensureKeyboard())
        return;
    std::vector<std::uint32_t> modifiers;
    std::uint32_t mask = 0;
    std::uint32_t key = KEY_V;
    switch (keystroke) {
    case PasteKeystroke::controlV:
        modifiers = { KEY_LEFTCTRL };
        mask = controlMask;
        break;
    case PasteKeystroke::controlShiftV:
        modifiers = { KEY_LEFTCTRL, KEY_LEFTSHIFT };
        mask = controlMask | shiftMask;
        break;
    case PasteKeystroke::shiftInsert:
        modifiers = { KEY_LEFTSHIFT };
        mask = shiftMask;
        key = KEY_INSERT;
        break;
    }
    // The compositor takes the modifier state as told, not from the keys:
    // both are sent, as a keyboard would. The user's own keyboard is another
    // device, so the modifiers of a shortcut still held do not mix in.
    for (const std::uint32_t modifier : modifiers)
        sendKey(modifier, true);
    sendModifiers(mask);
    sendKey(key, true);
    sendKey(key, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        sendKey(*it, false);
    sendModifiers(0);
    // Like the X11 injector's round trip: the keystroke has reached the
    // compositor before this returns.
    if (!m_connection->roundtrip())
        qCWarning(lcPlatform) << "Wayland: the compositor did not confirm the paste keystroke";
}

} // namespace vorlen
