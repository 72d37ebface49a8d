"""The panel's tray in the user tests: the tray's window, and the first entry of the menu of the
item at its right end, seen through the keyboard focus (a tray menu is a popup outside the
application's window tree)."""
import subprocess
import time

import corvilo_ui as ui
import pyatspi
from gi.repository import GLib


def tray_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"], capture_output=True,
                           text=True)
    best = None
    for window in found.stdout.split():
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True).stdout
        g = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if "WIDTH" in g and (best is None or int(g["WIDTH"]) > best[3]):
            best = (int(g["X"]), int(g["Y"]), int(g["HEIGHT"]), int(g["WIDTH"]))
    return best


# The menu's items, as they take the keyboard focus.
focused = []


def on_focus(event):
    if event.detail1 and event.source is not None and event.source.getRoleName() == "menu item":
        focused.append((event.source.name, ui.is_enabled(event.source)))


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.05)


def first_item():
    """Opens the item's menu with a click in the tray and moves to its first enabled entry; that
    entry's (title, enabled), the menu left open."""
    x, y, h, w = ui.wait("the panel's tray", tray_window, timeout=30)
    ui.keys("Escape")
    pump(0.5)
    # The only icon sits at the tray's right end.
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w - h // 2), str(y + h // 2), "click", "1"],
                   check=True)
    pump(1.0)
    del focused[:]
    ui.keys("Down")
    pump(1.5)
    return focused[-1] if focused else None
