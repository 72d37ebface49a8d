"""Preferences and the connection as a user meets them: while connected, the Preferences window
shows each pane the user picks in its toolbar and stays in front of the main window; after a
Disconnect, with the SIM card fitting the profile, no "Active Configuration" window opens."""

import time

import pyatspi

import corvilo_ui as ui

# Toolbar item, and a control that only its pane holds.
PANES = [
    ("Statistics", "check box", "No period"),
    ("Advanced", "check box", "Disconnect when idle for"),
    ("General", "check box", "the device is plugged in"),
    ("Advanced", "check box", "Disconnect when idle for"),
]


def is_active(node):
    return node.getState().contains(pyatspi.STATE_ACTIVE)


def config_dialog(app):
    return next((w for w in ui.windows(app) if w.name == "Active Configuration"), None)


def no_config_dialog_for(app, seconds, what):
    """Fails when the active configuration window shows up within the time."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if config_dialog(app) is not None:
            ui.fail("\"Active Configuration\" opened %s" % what)
        time.sleep(0.5)


def shown_pane(window):
    """The toolbar items whose pane control is showing."""
    return [item for item, role, name in PANES if ui.find(window, role=role, name=name) is not None]


def switch_panes(app):
    window = ui.open_preferences(app)
    for item, role, name in PANES:
        ui.click_named(ui.find(window, role="tool bar") or window, item)
        ui.wait_for(window, "the %s pane (\"%s\")" % (item, name), role=role, name=name)
        others = [p for p in shown_pane(window) if p != item]
        if others:
            ui.fail("the %s pane shows controls of %s as well" % (item, others))
        toolbar = ui.find(window, role="tool bar")
        button = ui.find(toolbar, name=item) if toolbar is not None else None
        if button is None or not button.getState().contains(pyatspi.STATE_CHECKED):
            ui.fail("the toolbar does not mark \"%s\" while its pane shows" % item)
        ui.screenshot("preferences-" + item.lower())
        # The window stays in front: the main window did not take the focus from it.
        time.sleep(1.0)
        if not is_active(window):
            active = [w.name for w in ui.windows(app) if is_active(w)]
            ui.fail("the Preferences window lost the front to %s after \"%s\"" % (active, item))
    ui.press(window, "Cancel")
    ui.wait_closed(window, "the Preferences window to close")


ui.prepare()

app = ui.application("Corvilo")
ui.wait_for(app, "the status \"Ready\"", name="Ready", timeout=240)
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled)
no_config_dialog_for(app, 5, "at start-up")

for cycle in (1, 2):
    ui.press(app, "Connect")
    ui.wait_for(app, "Corvilo connected", role="push button", name="Disconnect", timeout=180)
    ui.wait_for(app, "the status \"Connected\"", name="Connected", timeout=30)
    ui.screenshot("connected-%d" % cycle)
    if cycle == 1:
        switch_panes(app)
    ui.press(app, "Disconnect")
    ui.wait_for(app, "Connect enabled again", role="push button", name="Connect", pred=ui.is_enabled,
                timeout=120)
    # The link's end stays in the status line while the device is initialised again.
    ui.wait_for(app, "the status \"Disconnected\" after the disconnect", name="Disconnected", timeout=180)
    # The device is initialised again and its network read (the watchdog reads every 15 s).
    no_config_dialog_for(app, 40, "after Disconnect %d" % cycle)
    ui.screenshot("disconnected-%d" % cycle)

ui.menu(app, "corvilo", "Quit corvilo")
ui.log("passed")
