#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

struct wl_display;
struct wl_seat;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;

namespace vorlen::test {

// A keyboard and a pointer of the seat of a test's Wayland desktop, as the
// user's would be: a headless compositor has none of its own. They last as
// long as this object, so the seat keeps both for the whole test, and the
// keys go wherever the compositor's keyboard focus is.
class WaylandInput final {
public:
    // None when the compositor offers no virtual keyboard or pointer.
    static std::unique_ptr<WaylandInput> connect(const QString& socket);
    ~WaylandInput();
    WaylandInput(const WaylandInput&) = delete;
    WaylandInput& operator=(const WaylandInput&) = delete;

    // Types lower-case letters, digits and spaces on a US keyboard.
    void type(const QString& text);
    // A key pressed and released: a Linux evdev code (KEY_ENTER, KEY_ESC, KEY_RIGHT).
    void press(int evdevCode);
    // Moves the pointer to a point of the desktop, whose outputs together span `extent`.
    void moveTo(QPoint point, QSize extent);
    void click();
    // The left button pressed or released alone: a drag is the press, moves, and the release.
    void pressButton();
    void releaseButton();

private:
    WaylandInput() = default;
    void send();

    wl_display* m_display = nullptr;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    zwlr_virtual_pointer_v1* m_pointer = nullptr;
    unsigned m_time = 1;
};

} // namespace vorlen::test
