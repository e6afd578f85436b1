#pragma once

#include "platform/TrayAppearance.h"

#include <xcb/xcb.h>

#include <memory>

class QSocketNotifier;

namespace vorlen {

// The system tray's own word on its icons' colour: the tray manager (the
// owner of _NET_SYSTEM_TRAY_S<screen>) may publish _NET_SYSTEM_TRAY_COLORS,
// whose first colour is the one for symbolic icons. Watched over a
// connection of its own, so a change of panel or theme is noticed. Where the
// panel says nothing, its colour is read from the root window's image.
class X11TrayAppearance final : public TrayAppearance {
    Q_OBJECT
public:
    explicit X11TrayAppearance(const char* display = nullptr, QObject* parent = nullptr);
    ~X11TrayAppearance() override;
    X11TrayAppearance(const X11TrayAppearance&) = delete;
    X11TrayAppearance& operator=(const X11TrayAppearance&) = delete;

    std::optional<QColor> iconColor() override;
    std::optional<QColor> backgroundColor(quintptr iconWindow) override;
    // The same for an icon's frame on a panel's frame, in root-window pixels:
    // the ring is read only where it lies on the panel. None when the panel
    // shows nothing beside the icon.
    std::optional<QColor> backgroundColor(const QRect& icon, const QRect& panel);

    // The most common colour of 32-bit pixels (0x00RRGGBB), as 4-bit
    // channels pick it, averaged over the pixels that share it.
    static std::optional<QColor> commonColor(const std::vector<uint32_t>& pixels);

private:
    xcb_window_t trayManager();
    // A window's frame in root-window pixels.
    std::optional<QRect> rootFrame(xcb_window_t window);
    void watchTrayManager();
    void drain();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_traySelection = XCB_ATOM_NONE;
    xcb_atom_t m_trayColors = XCB_ATOM_NONE;
    xcb_window_t m_watchedManager = XCB_NONE;
    uint8_t m_xfixesFirstEvent = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vorlen
