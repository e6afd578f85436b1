#include "platform/x11/XcbGlobalShortcuts.h"

#include "platform/Log.h"
#include "platform/x11/XcbDisplay.h"

#include <cstdlib>

namespace vorlen {

namespace {

constexpr std::uint8_t kBadAccess = 10;

// Keysyms this file needs by value (X11/keysymdef.h is not pulled in on purpose:
// its macros collide with Qt's names).
constexpr std::uint32_t XK_Num_Lock = 0xff7f;
constexpr std::uint32_t XK_Scroll_Lock = 0xff14;
constexpr std::uint32_t XK_Alt_L = 0xffe9;
constexpr std::uint32_t XK_Alt_R = 0xffea;
constexpr std::uint32_t XK_Meta_L = 0xffe7;
constexpr std::uint32_t XK_Meta_R = 0xffe8;
constexpr std::uint32_t XK_Super_L = 0xffeb;
constexpr std::uint32_t XK_Super_R = 0xffec;

Error unavailable(const QString& message)
{
    return Error { QStringLiteral("GlobalShortcuts"), QStringLiteral("unavailable"), message };
}

} // namespace

XcbGlobalShortcuts::XcbGlobalShortcuts(DefaultsStore& defaults, const char* display, QObject* parent)
    : GlobalShortcuts(defaults, parent)
{
    const auto opened = openXcbDisplay(display);
    if (!opened) {
        qCWarning(lcPlatform) << "Global shortcuts are off: no X11 display";
        return;
    }
    m_connection = opened->connection;
    m_root = opened->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
    readModifierMapping();

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { processEvents(); });
}

XcbGlobalShortcuts::~XcbGlobalShortcuts()
{
    ungrabAll();
    m_notifier.reset();
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint32_t XcbGlobalShortcuts::keysymForKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<std::uint32_t>('a' + (key - Qt::Key_A));
    // Qt's codes for printable ASCII and Latin-1 are the keysyms themselves.
    if (key >= 0x20 && key <= 0xff)
        return static_cast<std::uint32_t>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + static_cast<std::uint32_t>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Pause: return 0xff13;
    case Qt::Key_Print: return 0xff61;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_Menu: return 0xff67;
    default: return 0;
    }
}

void XcbGlobalShortcuts::readModifierMapping()
{
    m_altMask = XCB_MOD_MASK_1;
    m_superMask = XCB_MOD_MASK_4;
    m_numLockMask = XCB_MOD_MASK_2;
    m_scrollLockMask = 0;
    auto* reply = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (!reply)
        return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    bool sawAlt = false, sawSuper = false, sawNumLock = false;
    for (int modifier = 0; modifier < 8; ++modifier) {
        const auto mask = static_cast<std::uint16_t>(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0)
                continue;
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(m_symbols, code, 0);
            // Shift, Lock and Control (the first three) are fixed by the protocol.
            if (modifier < 3)
                continue;
            if (sym == XK_Num_Lock && !sawNumLock) {
                m_numLockMask = mask;
                sawNumLock = true;
            } else if (sym == XK_Scroll_Lock) {
                m_scrollLockMask = mask;
            } else if ((sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R) && !sawAlt) {
                m_altMask = mask;
                sawAlt = true;
            } else if ((sym == XK_Super_L || sym == XK_Super_R) && !sawSuper) {
                m_superMask = mask;
                sawSuper = true;
            }
        }
    }
    free(reply);
}

std::uint16_t XcbGlobalShortcuts::modifierMask(Qt::KeyboardModifiers modifiers) const
{
    std::uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= m_altMask;
    if (modifiers & Qt::MetaModifier)
        mask |= m_superMask;
    return mask;
}

std::vector<std::uint16_t> XcbGlobalShortcuts::lockVariants() const
{
    std::vector<std::uint16_t> locks { XCB_MOD_MASK_LOCK, m_numLockMask };
    if (m_scrollLockMask)
        locks.push_back(m_scrollLockMask);
    std::vector<std::uint16_t> variants { 0 };
    for (const auto lock : locks) {
        const std::size_t count = variants.size();
        for (std::size_t i = 0; i < count; ++i)
            variants.push_back(static_cast<std::uint16_t>(variants[i] | lock));
    }
    return variants;
}

Expected<void> XcbGlobalShortcuts::grab(const QString& name, QKeyCombination combination)
{
    const QString shown = displayText(combination);
    if (!m_connection)
        return std::unexpected(unavailable(QStringLiteral("%1 cannot be used: global shortcuts need an X11 session").arg(shown)));
    const std::uint32_t keysym = keysymForKey(combination.key());
    xcb_keycode_t* found = keysym ? xcb_key_symbols_get_keycode(m_symbols, keysym) : nullptr;
    Grab grab;
    grab.combination = combination;
    grab.modifiers = modifierMask(combination.keyboardModifiers());
    for (xcb_keycode_t* code = found; code && *code != XCB_NO_SYMBOL; ++code)
        grab.keycodes.push_back(*code);
    free(found);
    if (grab.keycodes.empty())
        return std::unexpected(unavailable(QStringLiteral("%1 cannot be used: this keyboard has no such key").arg(shown)));

    std::vector<xcb_void_cookie_t> cookies;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> attempted;
    for (const auto code : grab.keycodes) {
        for (const auto variant : lockVariants()) {
            const auto modifiers = static_cast<std::uint16_t>(grab.modifiers | variant);
            cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, modifiers, code,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            attempted.emplace_back(code, modifiers);
        }
    }
    bool heldElsewhere = false;
    bool failed = false;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookies[i])) {
            failed = true;
            heldElsewhere = heldElsewhere || error->error_code == kBadAccess;
            free(error);
        } else {
            grab.installed.push_back(attempted[i]);
        }
    }
    if (failed) {
        // Half a grab would answer under some lock states and not others.
        removeGrab(grab);
        xcb_flush(m_connection);
        return std::unexpected(Error { QStringLiteral("GlobalShortcuts"),
            heldElsewhere ? QStringLiteral("heldByAnotherApplication") : QStringLiteral("grabFailed"),
            heldElsewhere ? QStringLiteral("%1 is already used by another application").arg(shown)
                          : QStringLiteral("%1 could not be registered").arg(shown) });
    }
    xcb_flush(m_connection);
    m_grabs[name] = std::move(grab);
    // Replies waited for above may have queued events the notifier will not announce.
    QMetaObject::invokeMethod(this, [this] { processEvents(); }, Qt::QueuedConnection);
    return {};
}

void XcbGlobalShortcuts::removeGrab(Grab& grab)
{
    for (const auto& [code, modifiers] : grab.installed)
        xcb_ungrab_key(m_connection, code, m_root, modifiers);
    grab.installed.clear();
}

void XcbGlobalShortcuts::ungrab(const QString& name)
{
    const auto it = m_grabs.find(name);
    if (it == m_grabs.end())
        return;
    removeGrab(it->second);
    for (auto pressed = m_pressed.begin(); pressed != m_pressed.end();)
        pressed = pressed->second == name ? m_pressed.erase(pressed) : std::next(pressed);
    m_grabs.erase(it);
    xcb_flush(m_connection);
}

void XcbGlobalShortcuts::processEvents()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            handleKey(type == XCB_KEY_PRESS, key->detail, key->state);
        } else if (type == XCB_MAPPING_NOTIFY) {
            xcb_refresh_keyboard_mapping(m_symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
            free(event);
            refreshKeyboard();
            continue;
        }
        free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        qCWarning(lcPlatform) << "Global shortcuts lost their X11 connection";
        m_notifier->setEnabled(false);
    }
}

void XcbGlobalShortcuts::handleKey(bool press, std::uint8_t keycode, std::uint16_t state)
{
    if (press) {
        if (m_pressed.contains(keycode))
            return; // auto-repeat
        std::uint16_t locks = 0;
        for (const auto variant : lockVariants())
            locks |= variant;
        const auto relevant = static_cast<std::uint16_t>(state & 0xff & ~locks);
        for (const auto& [name, grab] : m_grabs) {
            if (grab.modifiers != relevant)
                continue;
            for (const auto code : grab.keycodes) {
                if (code == keycode) {
                    m_pressed[keycode] = name;
                    return;
                }
            }
        }
        return;
    }
    const auto it = m_pressed.find(keycode);
    if (it == m_pressed.end())
        return;
    // The server's auto-repeat sends a release followed by a press while the key
    // is still held; only a release of a key that is really up counts.
    if (isKeyDown(keycode))
        return;
    const QString name = it->second;
    m_pressed.erase(it);
    // The modifiers may already be up: the grab guarantees we see this key's
    // release, and the shortcut was matched when it went down.
    keyReleased(name);
}

bool XcbGlobalShortcuts::isKeyDown(std::uint8_t keycode)
{
    auto* reply = xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
    if (!reply)
        return false;
    const bool down = (reply->keys[keycode / 8] >> (keycode % 8)) & 1;
    free(reply);
    return down;
}

void XcbGlobalShortcuts::refreshKeyboard()
{
    readModifierMapping();
    // Keycodes and modifier bits may have moved: grab every shortcut anew.
    std::vector<std::pair<QString, QKeyCombination>> active;
    for (auto& [name, grab] : m_grabs) {
        removeGrab(grab);
        active.emplace_back(name, grab.combination);
    }
    m_grabs.clear();
    m_pressed.clear();
    for (const auto& [name, combination] : active) {
        if (auto result = grab(name, combination); !result)
            emit shortcutUnavailable(name, result.error().message);
    }
}

} // namespace vorlen
