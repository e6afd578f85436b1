#include "platform/wayland/WaylandPanels.h"

#include "platform/Log.h"
#include "platform/linux/KeysymTable.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/x11/X11FloatingPanels.h"
#include "platform/x11/XcbDisplay.h"

#include "wayland/wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wayland/xdg-output-unstable-v1-client-protocol.h"

#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <wayland-client.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vorlen {

namespace {

// The newest versions the panels speak.
constexpr std::uint32_t panelCompositorVersion = 4;
constexpr std::uint32_t panelSeatVersion = 5;
constexpr std::uint32_t panelOutputVersion = 3;
constexpr std::uint32_t panelLayerShellVersion = 4;
constexpr std::uint32_t panelOutputManagerVersion = 3;

// A keymap larger than this is no keymap: compositors send some 60 KB.
constexpr std::uint32_t maximumKeymapBytes = 4 * 1024 * 1024;

// How long after one of the program's menus closes sway may still be handing
// the keyboard back to a panel's surface.
constexpr qint64 popupFocusReturnMs = 250;

// The layer surface's namespace, which the compositor may show or match rules by.
constexpr const char* surfaceNamespace = "vorlen";

// What the compositor wants from a keyboard at each request: the layer
// shell's first versions knew only on and off.
std::uint32_t keyboardInteractivity(bool wanted, std::uint32_t version)
{
    if (!wanted)
        return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    // From version 4 on, "on demand" lets a click elsewhere take the
    // keyboard, which is how the user leaves a panel; before it, the
    // compositor decides.
    return version >= 4 ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND : 1;
}

Qt::KeyboardModifiers qtModifiers(xkb_state* state)
{
    Qt::KeyboardModifiers modifiers;
    const auto active = [state](const char* name) { return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0; };
    if (active(XKB_MOD_NAME_SHIFT))
        modifiers |= Qt::ShiftModifier;
    if (active(XKB_MOD_NAME_CTRL))
        modifiers |= Qt::ControlModifier;
    if (active(XKB_MOD_NAME_ALT))
        modifiers |= Qt::AltModifier;
    if (active(XKB_MOD_NAME_LOGO))
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

// Tells the toolkit, as its window-system plugin would, which of the
// program's windows has the keyboard (none: null). The window system itself
// never focuses these windows.
void activate(QWindow* window)
{
    if (QGuiApplication::focusWindow() != window)
        QWindowSystemInterface::handleWindowActivated(window, Qt::ActiveWindowFocusReason);
}

QWindow* windowOf(QWidget* widget)
{
    return widget ? widget->window()->windowHandle() : nullptr;
}

// A floating window of the program: a frameless tool window (a panel, a
// popover, the dimming overlay). Menus, tool tips and completion lists are
// override-redirect already.
bool isFloatingWindow(const QWindow& window)
{
    return window.type() == Qt::Tool && window.flags().testFlag(Qt::FramelessWindowHint);
}

// An ordinary window of the program (Settings): made at the size its
// content is drawn for, which a tiling window manager would cut to a column.
// Marked a dialog, it floats at its own size, as a dialog does under sway.
void askToFloat(QWindow& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || window.type() != Qt::Window || window.flags().testFlag(Qt::FramelessWindowHint))
        return;
    xcb_connection_t* connection = x11->connection();
    // Through the toolkit's own connection, so that it comes before the map request.
    const xcb_atom_t type = internAtom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialog = internAtom(connection, "_NET_WM_WINDOW_TYPE_DIALOG");
    if (type && dialog)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), type, XCB_ATOM_ATOM,
            32, 1, &dialog);
}

} // namespace

struct WaylandPanels::Output {
    std::uint32_t name = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    QPoint position;
    QSize size;
};

struct WaylandPanels::Surface {
    QPointer<QWidget> panel;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    bool configured = false;
    bool wantsKeyboard = false;
    bool leftReported = false;
    // The keyboard went to one of the program's menus (or came back from
    // one) and its leave was not reported.
    bool leftForPopup = false;
    wl_output* output = nullptr;
};

// The C callbacks, each handing its event to the object.
struct WaylandPanels::Listeners {
    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)
    {
        static_cast<WaylandPanels*>(data)->addGlobal(name, interface, version);
    }
    static void globalRemove(void* data, wl_registry*, std::uint32_t name) { static_cast<WaylandPanels*>(data)->removeGlobal(name); }
    static constexpr wl_registry_listener registry { &global, &globalRemove };

    static void capabilities(void* data, wl_seat*, std::uint32_t capabilities)
    {
        static_cast<WaylandPanels*>(data)->seatCapabilities(capabilities);
    }
    static void seatName(void*, wl_seat*, const char*) { }
    static constexpr wl_seat_listener seat { &capabilities, &seatName };

    static void keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size)
    {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
            static_cast<WaylandPanels*>(data)->keymap(fd, size);
        ::close(fd);
    }
    static void enter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*)
    {
        static_cast<WaylandPanels*>(data)->handleKeyboardEnter(surface);
    }
    static void leave(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface)
    {
        static_cast<WaylandPanels*>(data)->handleKeyboardLeave(surface);
    }
    static void key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state)
    {
        static_cast<WaylandPanels*>(data)->key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
    }
    static void modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
        std::uint32_t locked, std::uint32_t group)
    {
        auto* self = static_cast<WaylandPanels*>(data);
        if (self->m_state)
            xkb_state_update_mask(self->m_state, depressed, latched, locked, 0, 0, group);
    }
    static void repeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay)
    {
        auto* self = static_cast<WaylandPanels*>(data);
        self->m_repeatRate = std::clamp(rate, 0, 1000);
        self->m_repeatDelay = std::clamp(delay, 0, 10000);
    }
    static constexpr wl_keyboard_listener keyboard { &keymap, &enter, &leave, &key, &modifiers, &repeatInfo };

    static void outputPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y)
    {
        static_cast<Output*>(data)->position = QPoint(x, y);
    }
    static void outputSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height)
    {
        static_cast<Output*>(data)->size = QSize(width, height);
    }
    static void outputDone(void*, zxdg_output_v1*) { }
    static void outputName(void*, zxdg_output_v1*, const char*) { }
    static void outputDescription(void*, zxdg_output_v1*, const char*) { }
    static constexpr zxdg_output_v1_listener xdgOutput { &outputPosition, &outputSize, &outputDone, &outputName, &outputDescription };

    static void configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t, std::uint32_t)
    {
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        static_cast<Surface*>(data)->configured = true;
    }
    static void closed(void*, zwlr_layer_surface_v1*) { }
    static constexpr zwlr_layer_surface_v1_listener layer { &configure, &closed };

    static void surfaceEnter(void* data, wl_surface*, wl_output* output) { static_cast<Surface*>(data)->output = output; }
    static void surfaceLeave(void*, wl_surface*, wl_output*) { }
    static constexpr wl_surface_listener surface { &surfaceEnter, &surfaceLeave };
};

WaylandPanels::WaylandPanels(std::shared_ptr<WaylandConnection> connection, Options options,
    std::unique_ptr<X11FloatingPanels> windowSystem, QObject* parent)
    : FloatingPanels(parent)
    , m_connection(std::move(connection))
    , m_options(options)
    , m_windowSystem(std::move(windowSystem))
{
    connect(m_windowSystem.get(), &FloatingPanels::keyboardCame, this, &FloatingPanels::keyboardCame);
    connect(m_windowSystem.get(), &FloatingPanels::keyboardLeft, this, &FloatingPanels::keyboardLeft);
    connect(m_windowSystem.get(), &FloatingPanels::ownKeyPressed, this, &FloatingPanels::ownKeyPressed);
    m_repeat.setSingleShot(false);
    connect(&m_repeat, &QTimer::timeout, this, &WaylandPanels::repeatKey);
    // A registry of its own: the connection's keeps one of each interface,
    // and every output counts here.
    m_registry = wl_display_get_registry(m_connection->display());
    wl_registry_add_listener(m_registry, &Listeners::registry, this);
    // Then the outputs' places and the seat's keyboard, then its keymap: a
    // showing right after the start finds its keys.
    for (int round = 0; round < 3; ++round)
        m_connection->roundtrip();
    m_dragWatch.setInterval(50);
    connect(&m_dragWatch, &QTimer::timeout, this, &WaylandPanels::endDragOffXWayland);
    if (!m_options.windowManagerPlacesWindows)
        qApp->installEventFilter(this);
    qCInfo(lcPlatform).noquote() << QStringLiteral("Wayland: floating panels %1; %2")
                                        .arg(isAvailable() ? QStringLiteral("through the layer shell v%1").arg(m_layerShellVersion)
                                                           : QStringLiteral("without the layer shell"),
                                            m_options.windowManagerPlacesWindows
                                                ? QStringLiteral("XWayland's window manager places them")
                                                : QStringLiteral("placed by the program (override-redirect)"));
}

WaylandPanels::~WaylandPanels()
{
    if (!m_options.windowManagerPlacesWindows && qApp)
        qApp->removeEventFilter(this);
    for (auto& [panel, surface] : m_surfaces)
        destroySurface(*surface);
    m_surfaces.clear();
    releaseKeyboardState();
    if (m_pixel)
        wl_buffer_destroy(m_pixel);
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    for (auto& output : m_outputs) {
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->output);
    }
    if (m_outputManager)
        zxdg_output_manager_v1_destroy(m_outputManager);
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_registry)
        wl_registry_destroy(m_registry);
    m_connection->flush();
}

bool WaylandPanels::isAvailable() const
{
    return m_layerShell && m_compositor && m_shm && m_connection->isValid();
}

void WaylandPanels::addGlobal(std::uint32_t name, const char* interface, std::uint32_t version)
{
    const auto bind = [&](const wl_interface& type, std::uint32_t highest) {
        return wl_registry_bind(m_registry, name, &type, std::min(version, highest));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !m_compositor) {
        m_compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface, panelCompositorVersion));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !m_shm) {
        m_shm = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !m_seat) {
        m_seat = static_cast<wl_seat*>(bind(wl_seat_interface, panelSeatVersion));
        wl_seat_add_listener(m_seat, &Listeners::seat, this);
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !m_layerShell) {
        m_layerShellVersion = std::min(version, panelLayerShellVersion);
        m_layerShell = static_cast<zwlr_layer_shell_v1*>(bind(zwlr_layer_shell_v1_interface, panelLayerShellVersion));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !m_outputManager) {
        m_outputManager = static_cast<zxdg_output_manager_v1*>(bind(zxdg_output_manager_v1_interface, panelOutputManagerVersion));
        for (auto& output : m_outputs) {
            output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(m_outputManager, output->output);
            zxdg_output_v1_add_listener(output->xdgOutput, &Listeners::xdgOutput, output.get());
        }
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Output>();
        output->name = name;
        output->output = static_cast<wl_output*>(bind(wl_output_interface, panelOutputVersion));
        if (m_outputManager) {
            output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(m_outputManager, output->output);
            zxdg_output_v1_add_listener(output->xdgOutput, &Listeners::xdgOutput, output.get());
        }
        m_outputs.push_back(std::move(output));
    }
}

void WaylandPanels::removeGlobal(std::uint32_t name)
{
    const auto gone = std::find_if(m_outputs.begin(), m_outputs.end(), [name](const auto& output) { return output->name == name; });
    if (gone == m_outputs.end())
        return;
    for (auto& [panel, surface] : m_surfaces)
        if (surface->output == (*gone)->output)
            surface->output = nullptr;
    if ((*gone)->xdgOutput)
        zxdg_output_v1_destroy((*gone)->xdgOutput);
    wl_output_destroy((*gone)->output);
    m_outputs.erase(gone);
}

void WaylandPanels::seatCapabilities(std::uint32_t capabilities)
{
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasKeyboard && !m_keyboard) {
        m_keyboard = wl_seat_get_keyboard(m_seat);
        wl_keyboard_add_listener(m_keyboard, &Listeners::keyboard, this);
    } else if (!hasKeyboard && m_keyboard) {
        m_repeat.stop();
        wl_keyboard_destroy(m_keyboard);
        m_keyboard = nullptr;
        m_keyboardFocus = nullptr;
    }
}

void WaylandPanels::keymap(int fd, std::uint32_t size)
{
    if (size == 0 || size > maximumKeymapBytes)
        return;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return;
    if (!m_xkb)
        m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The text ends at its first NUL or at the end of the mapping, whichever comes first.
    const auto* text = static_cast<const char*>(mapped);
    const std::size_t length = ::strnlen(text, size);
    xkb_keymap* keymap = m_xkb ? xkb_keymap_new_from_buffer(m_xkb, text, length, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    ::munmap(mapped, size);
    if (!keymap) {
        qCWarning(lcPlatform) << "Wayland: the compositor's keymap could not be read; the panels take no keys";
        return;
    }
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = xkb_state_new(keymap);
}

void WaylandPanels::releaseKeyboardState()
{
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_xkb)
        xkb_context_unref(m_xkb);
    m_state = nullptr;
    m_keymap = nullptr;
    m_xkb = nullptr;
}

WaylandPanels::Surface* WaylandPanels::surfaceFor(wl_surface* surface)
{
    for (auto& [panel, entry] : m_surfaces)
        if (entry->surface == surface)
            return entry.get();
    return nullptr;
}

WaylandPanels::Surface* WaylandPanels::surfaceHoldingKeyboard()
{
    Surface* surface = m_keyboardFocus ? surfaceFor(m_keyboardFocus) : nullptr;
    return surface && surface->wantsKeyboard && !surface->leftReported && surface->panel && surface->panel->isVisible() ? surface
                                                                                                                     : nullptr;
}

void WaylandPanels::handleKeyboardEnter(wl_surface* surface)
{
    qCDebug(lcPlatform) << "Wayland: the keyboard came to" << (surfaceFor(surface) ? "a panel" : "another surface");
    m_keyboardFocus = surface;
    Surface* entry = surfaceFor(surface);
    if (!entry || !entry->panel || !entry->panel->isVisible())
        return;
    // Back from a menu that is still open: sway took the keyboard from the
    // menu because the user clicked another window (it hands it to this
    // surface, which it still counts as focused). That click closes the
    // menu and leaves the panel, as any click elsewhere does; the menu, an
    // XWayland window, never heard of it.
    if (entry->leftForPopup && QApplication::activePopupWidget()) {
        for (int open = 0; open < 8 && QApplication::activePopupWidget(); ++open)
            QApplication::activePopupWidget()->close();
        if (entry->panel && !entry->leftReported)
            reportLeave(*entry);
        return;
    }
    entry->leftForPopup = false;
    // Back after the user left: sway, asked by a click to focus another
    // window, focuses it and hands the keyboard straight back to the layer
    // surface that held it. The user has left all the same; the panel goes,
    // and with its surface the keyboard goes to the window clicked.
    if (entry->leftReported) {
        qCDebug(lcPlatform) << "Wayland: the keyboard came back to a panel the user left";
        return;
    }
    // The window system never focuses the panel's window: the toolkit is told
    // instead, so the panel's focus widget, its focus frame and the screen
    // reader's focus are as they would be.
    activate(windowOf(entry->panel));
}

void WaylandPanels::handleKeyboardLeave(wl_surface* surface)
{
    qCDebug(lcPlatform) << "Wayland: the keyboard left" << (surfaceFor(surface) ? "a panel" : "another surface");
    if (m_keyboardFocus == surface)
        m_keyboardFocus = nullptr;
    m_repeat.stop();
    m_repeatingKey = 0;
    Surface* entry = surfaceFor(surface);
    if (!entry || !entry->panel || entry->leftReported)
        return;
    // A menu of the panel's, drawn through XWayland, is a window sway hands
    // the keyboard to when it maps, and takes it back from when it closes,
    // by way of the window below: the keys go to the menu and come back to
    // this surface. The user has not left the panel.
    if (QApplication::activePopupWidget() || (m_popupClosed.isValid() && m_popupClosed.elapsed() < popupFocusReturnMs)) {
        entry->leftForPopup = true;
        return;
    }
    reportLeave(*entry);
}

void WaylandPanels::reportLeave(Surface& surface)
{
    surface.leftForPopup = false;
    surface.leftReported = true;
    if (QGuiApplication::focusWindow() == windowOf(surface.panel))
        activate(nullptr);
    emit keyboardLeft(surface.panel);
}

void WaylandPanels::key(std::uint32_t keycode, bool pressed)
{
    if (!m_state || !surfaceHoldingKeyboard())
        return;
    // Linux evdev codes, which XKB numbers 8 higher.
    const std::uint32_t xkbCode = keycode + 8;
    if (pressed && xkb_keymap_key_repeats(m_keymap, xkbCode) && m_repeatRate > 0) {
        m_repeatingKey = xkbCode;
        m_repeat.start(m_repeatDelay);
    } else if (!pressed && m_repeatingKey == xkbCode) {
        m_repeat.stop();
        m_repeatingKey = 0;
    }
    deliverKey(xkbCode, pressed, false);
}

void WaylandPanels::repeatKey()
{
    if (!m_repeatingKey || !surfaceHoldingKeyboard()) {
        m_repeat.stop();
        return;
    }
    m_repeat.start(1000 / std::max(m_repeatRate, 1));
    deliverKey(m_repeatingKey, true, true);
}

void WaylandPanels::deliverKey(std::uint32_t xkbCode, bool pressed, bool autoRepeat)
{
    Surface* surface = surfaceHoldingKeyboard();
    QWindow* window = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow() : windowOf(surface->panel);
    if (!window)
        return;
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(m_state, xkbCode);
    QKeyCombination combination = qtKeyForKeysym(keysym);
    const Qt::KeyboardModifiers modifiers = qtModifiers(m_state) | combination.keyboardModifiers();
    QString text;
    if (const int length = xkb_state_key_get_utf8(m_state, xkbCode, nullptr, 0); length > 0) {
        QByteArray utf8(length + 1, '\0');
        xkb_state_key_get_utf8(m_state, xkbCode, utf8.data(), utf8.size());
        text = QString::fromUtf8(utf8.constData(), length);
        // Control characters are no text a field should take.
        if (text.size() == 1 && text.front().category() == QChar::Other_Control)
            text.clear();
    }
    if (combination.key() == Qt::Key_unknown && text.size() == 1)
        combination = QKeyCombination(Qt::Key(text.front().toUpper().unicode()));
    // As the window-system plugin hands a key over: the toolkit's shortcuts
    // and its screen-reader bridge (which offers each key to the reader's
    // listeners first) see it as they see any other.
    QWindowSystemInterface::handleExtendedKeyEvent(window, pressed ? QEvent::KeyPress : QEvent::KeyRelease, combination.key(),
        modifiers, xkbCode, keysym, 0, text, autoRepeat);
}

wl_buffer* WaylandPanels::transparentPixel()
{
    if (m_pixel)
        return m_pixel;
    const int fd = ::memfd_create("vorlen-panel-pixel", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    constexpr int bytes = 4;
    if (::ftruncate(fd, bytes) == 0) {
        // A new file reads as zeros: one fully transparent pixel.
        wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, bytes);
        m_pixel = wl_shm_pool_create_buffer(pool, 0, 1, 1, bytes, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
    }
    ::close(fd);
    return m_pixel;
}

FloatingPanels::Showing WaylandPanels::beginShowing(QWidget& panel, const Request& request)
{
    const std::optional<QRect> output = beginSurface(panel, request.keyboard);
    // What the surface does not give comes as on X11: XWayland's window
    // manager activates the panel (KWin's), or its own keys are held for it.
    Request windowSystem = request;
    if (surfaceHoldsKeyboard(panel))
        windowSystem.keyboard = Keyboard::none;
    m_windowSystem->beginKeyboard(panel, windowSystem);
    if (!output)
        return m_windowSystem->place(request);
    // The program does not know where the pointer is: a panel that opens
    // beside it opens amid the output instead.
    return { output, QRectF(*output).center() };
}

void WaylandPanels::panelShown(QWidget& panel)
{
    if (surfaceHoldsKeyboard(panel))
        emit keyboardCame(&panel);
    m_windowSystem->panelShown(panel);
}

void WaylandPanels::endShowing(QWidget& panel)
{
    endSurface(panel);
    m_windowSystem->endShowing(panel);
}

bool WaylandPanels::holdsKeyboard(const QWidget& panel) const
{
    return surfaceHoldsKeyboard(panel) || m_windowSystem->holdsKeyboard(panel);
}

bool WaylandPanels::surfaceHoldsKeyboard(const QWidget& panel) const
{
    const auto found = m_surfaces.find(const_cast<QWidget*>(&panel));
    return found != m_surfaces.end() && found->second->wantsKeyboard && found->second->configured;
}

std::optional<QRect> WaylandPanels::beginSurface(QWidget& panel, Keyboard keyboard)
{
    endSurface(panel);
    if (!isAvailable())
        return std::nullopt;
    auto entry = std::make_unique<Surface>();
    Surface& surface = *entry;
    surface.panel = &panel;
    surface.wantsKeyboard = keyboard == Keyboard::withoutActivation
        || (keyboard == Keyboard::asActiveWindow && !m_options.windowManagerPlacesWindows);
    surface.wantsKeyboard = surface.wantsKeyboard && m_keyboard && m_state;
    surface.surface = wl_compositor_create_surface(m_compositor);
    wl_surface_add_listener(surface.surface, &Listeners::surface, &surface);
    // No output named: the compositor picks the one the user works on.
    surface.layer = zwlr_layer_shell_v1_get_layer_surface(m_layerShell, surface.surface, nullptr,
        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, surfaceNamespace);
    zwlr_layer_surface_v1_add_listener(surface.layer, &Listeners::layer, &surface);
    zwlr_layer_surface_v1_set_size(surface.layer, 1, 1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(surface.layer, keyboardInteractivity(surface.wantsKeyboard, m_layerShellVersion));
    // Clicks pass through to whatever lies under the pixel.
    wl_region* nothing = wl_compositor_create_region(m_compositor);
    wl_surface_set_input_region(surface.surface, nothing);
    wl_region_destroy(nothing);
    wl_surface_commit(surface.surface);
    m_surfaces.emplace(&panel, std::move(entry));

    // The compositor answers the first commit with the surface's size, and
    // the one with content with the output it went to.
    if (m_connection->roundtrip() && surface.configured) {
        wl_surface_attach(surface.surface, transparentPixel(), 0, 0);
        wl_surface_commit(surface.surface);
        for (int round = 0; round < 3 && !surface.output && m_connection->roundtrip(); ++round) { }
    }
    if (surfaceHoldsKeyboard(panel)) {
        // The caller shows the panel next: the toolkit counts it the active
        // window once it is visible, whether or not the keyboard's entry has
        // come yet, so that what it shows first is already right.
        QPointer<WaylandPanels> self(this);
        QPointer<QWidget> shown(&panel);
        QTimer::singleShot(0, this, [self, shown] {
            if (self && shown && shown->isVisible() && self->m_surfaces.contains(shown.data()))
                activate(windowOf(shown));
        });
    }
    return screenOf(surface);
}

void WaylandPanels::endSurface(QWidget& panel)
{
    const auto found = m_surfaces.find(&panel);
    if (found == m_surfaces.end())
        return;
    const bool heldKeyboard = found->second->wantsKeyboard;
    if (m_keyboardFocus == found->second->surface) {
        m_keyboardFocus = nullptr;
        m_repeat.stop();
        m_repeatingKey = 0;
    }
    destroySurface(*found->second);
    m_surfaces.erase(found);
    if (heldKeyboard && QGuiApplication::focusWindow() == windowOf(&panel))
        activate(nullptr);
    // The keyboard goes back to the window that had it now, not when the
    // event loop next sleeps: a paste that follows must find it there.
    m_connection->flush();
}

void WaylandPanels::destroySurface(Surface& surface)
{
    if (surface.layer)
        zwlr_layer_surface_v1_destroy(surface.layer);
    if (surface.surface)
        wl_surface_destroy(surface.surface);
    surface.layer = nullptr;
    surface.surface = nullptr;
}

std::optional<QRect> WaylandPanels::screenOf(const Surface& surface) const
{
    if (!surface.output)
        return std::nullopt;
    const auto output = std::find_if(m_outputs.begin(), m_outputs.end(), [&](const auto& entry) { return entry->output == surface.output; });
    if (output == m_outputs.end() || (*output)->size.isEmpty())
        return std::nullopt;
    const QRect place((*output)->position, (*output)->size);
    // XWayland lays its screens out where the compositor lays out its
    // outputs; the toolkit's own screen there is the answer, in its pixels.
    for (QScreen* screen : QGuiApplication::screens()) {
        const qreal ratio = screen->devicePixelRatio();
        const QRect native(screen->geometry().topLeft(), screen->geometry().size() * ratio);
        if (native.topLeft() == place.topLeft() || screen->geometry().contains(place.center() / ratio))
            return screen->geometry();
    }
    return place;
}

bool WaylandPanels::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
        m_popupClosed.start();
    // A popover of a panel that holds the keyboard (a rename field) takes the
    // keys while it shows, as it would take the focus from the window
    // manager; the panel takes them back when it goes.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowHandle() && isFloatingWindow(*widget->windowHandle())
            && !widget->testAttribute(Qt::WA_ShowWithoutActivating) && !widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
            passKeysWithPopover(*widget, event->type() == QEvent::Show);
    }
    // A drag's picture shows for as long as the drag runs.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWindowType()
        && watched->inherits("QShapedPixmapWindow")) {
        if (event->type() == QEvent::Show)
            m_dragWatch.start();
        else
            m_dragWatch.stop();
    }
    // The toolkit may have written the window's type again since it was made.
    if (event->type() == QEvent::Show && watched->isWindowType() && static_cast<QWindow*>(watched)->handle())
        askToFloat(*static_cast<QWindow*>(watched));
    // Before the window is first mapped (its native window has just been
    // made): the window manager never takes it over.
    if (event->type() == QEvent::PlatformSurface && watched->isWindowType()
        && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
        auto* window = static_cast<QWindow*>(watched);
        askToFloat(*window);
        if (isFloatingWindow(*window)) {
            if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
                const std::uint32_t overrideRedirect = 1;
                // Through the toolkit's own connection, so that it comes before the toolkit's map request.
                xcb_change_window_attributes(x11->connection(), static_cast<xcb_window_t>(window->winId()),
                    XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
            }
        }
    }
    return false;
}

void WaylandPanels::passKeysWithPopover(QWidget& popover, bool shown)
{
    Surface* holder = surfaceHoldingKeyboard();
    if (!holder || holder->panel == &popover)
        return;
    if (shown) {
        // After the popover's own show has set its focus widget.
        QPointer<QWidget> target(&popover);
        QTimer::singleShot(0, this, [target] {
            if (target && target->isVisible())
                activate(windowOf(target));
        });
    } else if (QGuiApplication::focusWindow() == windowOf(&popover) || !QGuiApplication::focusWindow()) {
        activate(windowOf(holder->panel));
    }
}

void WaylandPanels::endDragOffXWayland()
{
    // The program's drags are X drags, which no Wayland-native window takes
    // under wlroots, and once the pointer is off XWayland's windows the
    // compositor sends XWayland neither its moves nor the button's release:
    // the drag would hang there with its picture until Escape. XWayland
    // then puts the X pointer on its root, which no window covers here, and
    // the drag ends as one dropped where nothing takes it.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !QGuiApplication::primaryScreen()) {
        m_dragWatch.stop();
        return;
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const XcbReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr));
    if (!pointer || !pointer->same_screen || pointer->child != XCB_NONE)
        return;
    qCInfo(lcPlatform) << "Wayland: a drag left XWayland's windows, where nothing takes it; it ends";
    m_dragWatch.stop();
    QDrag::cancel();
}

QString WaylandPanels::xwaylandWindowManagerName()
{
    const std::optional<XcbDisplay> display = openXcbDisplay();
    if (!display)
        return {};
    xcb_connection_t* connection = display->connection;
    QString name;
    const xcb_atom_t check = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t wmName = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    const XcbReply<xcb_get_property_reply_t> supporting(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, display->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (supporting && supporting->format == 32 && xcb_get_property_value_length(supporting.get()) >= 4) {
        const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(supporting.get()));
        const XcbReply<xcb_get_property_reply_t> named(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, wmName, utf8, 0, 64), nullptr));
        if (named && named->format == 8)
            name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(named.get())),
                xcb_get_property_value_length(named.get()));
    }
    xcb_disconnect(connection);
    return name;
}

} // namespace vorlen
