#pragma once

#include "platform/FloatingPanels.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct wl_buffer;
struct wl_compositor;
struct wl_keyboard;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace vorlen {

class WaylandConnection;
class X11FloatingPanels;

// The floating panels of a Wayland session, whose windows XWayland draws:
// what the compositor does not give them comes the X11 way (`windowSystem`).
//
// Each showing gets a surface of the program's own in the compositor's
// overlay layer: one transparent pixel that takes no clicks. Placed on the
// output of the compositor's choosing (the one the user works on: the
// focused output, which follows the pointer), it tells the panel where to
// go. Where the panel needs the keyboard and XWayland cannot give it, the
// same surface asks for the keyboard: the toolkit is told, as its
// window-system plugin would tell it, that the panel's window is active and
// that the keys come to it (so that its shortcuts and its screen-reader
// bridge see them as they see any key).
// Another click or window takes the keyboard from it; destroying the
// surface gives the keyboard back to the window that had it.
//
// Where XWayland's window manager is wlroots' own, which centres every
// window it manages and ignores where a program puts it, the program's
// floating windows (frameless tools: panels, popovers, the dimming overlay)
// are made override-redirect, so they stand where the program puts them,
// above the desktop's windows. Such a window never gets XWayland's focus,
// so those panels always take the keyboard through their surface. Its
// ordinary windows (Settings) are marked dialogs, so that a tiling window
// manager floats them at their own size instead of cutting them to a column.
class WaylandPanels final : public FloatingPanels {
    Q_OBJECT
public:
    struct Options {
        // XWayland's window manager places and activates the program's
        // windows as an X11 one would (KWin); false for wlroots' own.
        bool windowManagerPlacesWindows = true;
    };

    WaylandPanels(std::shared_ptr<WaylandConnection> connection, Options options,
        std::unique_ptr<X11FloatingPanels> windowSystem, QObject* parent = nullptr);
    ~WaylandPanels() override;

    // False where the compositor has no layer shell: then every showing goes
    // the X11 way.
    bool isAvailable() const;

    Showing beginShowing(QWidget& panel, const Request& request) override;
    void panelShown(QWidget& panel) override;
    void endShowing(QWidget& panel) override;
    bool holdsKeyboard(const QWidget& panel) const override;

    // XWayland's window manager, as its supporting window names itself
    // ("wlroots wm", "KWin"); empty without one.
    static QString xwaylandWindowManagerName();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Output;
    struct Surface;
    struct Listeners;
    friend struct Listeners;

    // The showing's layer surface: the screen the compositor put it on, and
    // whether it holds the keyboard for the panel.
    std::optional<QRect> beginSurface(QWidget& panel, Keyboard keyboard);
    void endSurface(QWidget& panel);
    bool surfaceHoldsKeyboard(const QWidget& panel) const;
    void addGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void removeGlobal(std::uint32_t name);
    void seatCapabilities(std::uint32_t capabilities);
    void keymap(int fd, std::uint32_t size);
    void handleKeyboardEnter(wl_surface* surface);
    void handleKeyboardLeave(wl_surface* surface);
    void reportLeave(Surface& surface);
    void key(std::uint32_t keycode, bool pressed);
    void repeatKey();
    void deliverKey(std::uint32_t keycode, bool pressed, bool autoRepeat);
    void releaseKeyboardState();
    Surface* surfaceFor(wl_surface* surface);
    Surface* surfaceHoldingKeyboard();
    void destroySurface(Surface& surface);
    wl_buffer* transparentPixel();
    std::optional<QRect> screenOf(const Surface& surface) const;
    void passKeysWithPopover(QWidget& popover, bool shown);
    void endDragOffXWayland();

    std::shared_ptr<WaylandConnection> m_connection;
    Options m_options;
    std::unique_ptr<X11FloatingPanels> m_windowSystem;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    wl_seat* m_seat = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    zwlr_layer_shell_v1* m_layerShell = nullptr;
    std::uint32_t m_layerShellVersion = 0;
    zxdg_output_manager_v1* m_outputManager = nullptr;
    wl_buffer* m_pixel = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
    std::map<QWidget*, std::unique_ptr<Surface>> m_surfaces;

    xkb_context* m_xkb = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    // The surface the compositor gave the keyboard to, if one of ours.
    wl_surface* m_keyboardFocus = nullptr;
    // Key repeat as the compositor asks for it (keys per second, delay).
    int m_repeatRate = 25;
    int m_repeatDelay = 600;
    std::uint32_t m_repeatingKey = 0;
    QTimer m_repeat;
    // When one of the program's menus last closed.
    QElapsedTimer m_popupClosed;
    // Looks, while a drag's picture shows, whether the pointer is still on
    // one of XWayland's windows.
    QTimer m_dragWatch;
};

} // namespace vorlen
