#!/usr/bin/python3
# A picture of KWin's screen through its screenshot interface, saved as PNG:
# kwin_screenshot.py OUT.png. Run as the session's user: its bus lets no one
# else in. KWin offers the interface only when it composites with OpenGL.
import os
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
read_end, write_end = os.pipe()
descriptors = Gio.UnixFDList.new()
index = descriptors.append(write_end)
os.close(write_end)
chunks = []


def drain():
    # KWin writes the pixels from a thread of its own and closes its end when done.
    while chunk := os.read(read_end, 1 << 20):
        chunks.append(chunk)


reader = threading.Thread(target=drain, daemon=True)
reader.start()
arguments = GLib.Variant("(a{sv}h)", ({"include-cursor": GLib.Variant("b", True)}, index))
reply, _ = bus.call_with_unix_fd_list_sync("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                           "CaptureActiveScreen", arguments, GLib.VariantType("(a{sv})"),
                                           Gio.DBusCallFlags.NONE, 20000, descriptors, None)
del descriptors
reader.join(20)
results = reply.unpack()[0]
width, height, stride = results["width"], results["height"], results["stride"]
pixels = bytearray(b"".join(chunks))
if len(pixels) < stride * height:
    sys.exit("KWin sent less than a whole picture")
# QImage's 32-bit formats lie in memory as B, G, R, A on this machine.
pixels[0::4], pixels[2::4] = pixels[2::4], pixels[0::4]
if results.get("format") == 4:  # RGB32 leaves its fourth byte unset
    pixels[3::4] = b"\xff" * (len(pixels) // 4)
picture = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(pixels)), GdkPixbuf.Colorspace.RGB, True, 8,
                                          width, height, stride)
picture.savev(sys.argv[1], "png", [], [])
