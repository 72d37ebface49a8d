"""The modem unplugged and plugged in again, as a user meets it.

The user pulls the Halvik TR620 out, first while Corvilo is ready, then while it is connected: its
USB device leaves the test bed and its ports hang up. The window says that no device is present
and offers nothing that needs one (no Connect, no Change Profile), and no sheet blames the
connection profile. The stick goes in again: the window is ready once more with no sheet left
over from its absence, and it connects."""

import re
import time

import corvilo_ui as ui

GONE_WITHIN_S = 20
# The sheets that blame the profile or the device for a device that is not there.
SHEETS = re.compile(r"not connectable|Update the profile|Error device initialization|GSM Network error|"
                    r"Ground initialization|Undefined error")


def sheet_shown(app):
    return ui.find(app, pred=lambda n: n.getRoleName() in ("alert", "dialog") or
                   (n.getRoleName() == "label" and SHEETS.search(n.name or "")))


def button(app, name):
    return ui.find(app, role="push button", name=name)


def no_sheet_for(app, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        sheet = sheet_shown(app)
        if sheet is not None:
            ui.fail("a sheet came up %s: %s \"%s\"" % (what, sheet.getRoleName(), sheet.name))
        time.sleep(0.5)


def unplug(app, what):
    ui.log("the stick is pulled out (%s)" % what)
    pulled = time.monotonic()
    ui.modem_control("drop msg")
    ui.modem_control("drop data")
    ui.usb_control("unplug")
    ui.wait_for(app, "the status \"No device present.\"", name="No device present.", timeout=GONE_WITHIN_S)
    ui.wait("Connect disabled", lambda: not ui.is_enabled(button(app, "Connect")), timeout=GONE_WITHIN_S)
    ui.log("shown as gone after %.1f s" % (time.monotonic() - pulled))
    # Whatever runs meanwhile (the end of the link, the update cycle) brings no sheet and nothing
    # that needs the stick.
    no_sheet_for(app, 15, "with no device plugged in")
    if ui.find(app, name="Ready"):
        ui.fail("the window says \"Ready\" with no device plugged in")
    for name in ("Connect", "Change Profile"):
        if ui.is_enabled(button(app, name)):
            ui.fail("\"%s\" is offered with no device plugged in" % name)
    ui.screenshot("unplugged-" + what)


def plug(app, what):
    ui.log("the stick goes in again (%s)" % what)
    ui.modem_control("return data")
    ui.modem_control("return msg")
    ui.usb_control("plug")
    ui.wait_for(app, "the status \"Ready\" again", name="Ready", timeout=240)
    ui.wait_for(app, "Connect enabled again", role="push button", name="Connect", pred=ui.is_enabled)
    no_sheet_for(app, 5, "after the stick came back")
    ui.screenshot("plugged-" + what)


ui.prepare()

app = ui.application("Corvilo")
ui.wait_for(app, "the status \"Ready\"", name="Ready", timeout=240)
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled)

unplug(app, "while-ready")
plug(app, "after-ready")

ui.press(app, "Connect")
ui.wait_for(app, "Corvilo connected", role="push button", name="Disconnect", timeout=180)
ui.wait_for(app, "the status \"Connected\"", name="Connected", timeout=30)
ui.screenshot("connected")
unplug(app, "while-connected")
plug(app, "after-the-link")

# The stick that came back connects.
ui.press(app, "Connect")
ui.wait_for(app, "Corvilo connected again", role="push button", name="Disconnect", timeout=180)
ui.wait_for(app, "the status \"Connected\" again", name="Connected", timeout=30)
ui.press(app, "Disconnect")
ui.wait_for(app, "Corvilo disconnected", role="push button", name="Connect", pred=ui.is_enabled, timeout=120)
ui.menu(app, "corvilo", "Quit corvilo")
ui.log("passed")
