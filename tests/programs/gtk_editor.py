#!/usr/bin/python3
# An editor of another toolkit than the program's (GTK 3), for the tests of a
# screen reader's view: one text view in a window that takes the keyboard as
# it shows, published on the accessibility bus by its toolkit. Its toolkit
# tells the bus of every focus change the X server reports at once, as most
# editors' do. Answers on standard input: "text" prints the text on one line
# (line breaks as \n), "clear" empties it.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

GLib.set_prgname("gtk_editor")
window = Gtk.Window(title="GTK editor")
window.set_default_size(360, 200)
view = Gtk.TextView()
window.add(view)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()
announced = False


def take_keyboard():
    # No window manager need run: the toolkit gives its window the focus itself.
    global announced
    if window.is_active():
        if not announced:
            announced = True
            print("ready", flush=True)
        return False
    gdk_window = window.get_window()
    if gdk_window is not None and gdk_window.is_viewable():
        window.present_with_time(Gdk.CURRENT_TIME)
    return True


def answer(channel, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    command = line.strip()
    buffer = view.get_buffer()
    if command == "text":
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        print(text.replace("\n", "\\n"), flush=True)
    elif command == "clear":
        buffer.set_text("")
        print("ok", flush=True)
    return True


GLib.timeout_add(50, take_keyboard)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, answer)
Gtk.main()
