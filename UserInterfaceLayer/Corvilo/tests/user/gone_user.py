"""A modem whose ports go while its USB device stays, as a user meets it.

Corvilo shows the Halvik TR620 ready. Both of its ports go (the simulator closes their pseudo-
terminals; the USB device stays in the test bed): within seconds the window says there is no
device, the signal is gone and Connect is disabled, with no error sheet. The ports come back:
the modem is taken up again as at plug-in, the window is ready once more, and it connects."""

import re
import time

import pyatspi

import corvilo_ui as ui

GONE_WITHIN_S = 5
ERROR_TITLES = re.compile(r"Error device initialization|GSM Network error|Ground initialization|Undefined error")


def sheet_shown(app):
    return ui.find(app, pred=lambda n: n.getRoleName() in ("alert", "dialog") or
                   (n.getRoleName() == "label" and ERROR_TITLES.search(n.name or "")))


def provider_shown(app):
    return ui.find(app, role="label", name="Brennvik")


def connect_button(app):
    return ui.find(app, role="push button", name="Connect")


ui.prepare()

app = ui.application("Corvilo")
ui.wait_for(app, "the status \"Ready\"", name="Ready", timeout=240)
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled)
ui.wait("the provider in the signal view", lambda: provider_shown(app), timeout=90)
ui.screenshot("ready")

ui.log("the modem's ports go; its USB device stays")
dropped = time.monotonic()
ui.modem_control("drop msg")
ui.modem_control("drop data")
ui.wait_for(app, "the status \"No device present.\"", name="No device present.", timeout=GONE_WITHIN_S)
ui.wait("Connect disabled", lambda: not ui.is_enabled(connect_button(app)), timeout=GONE_WITHIN_S)
ui.wait("the signal view emptied", lambda: not provider_shown(app), timeout=GONE_WITHIN_S)
ui.log("shown as gone after %.1f s" % (time.monotonic() - dropped))
if ui.find(app, name="Ready"):
    ui.fail("the window still says \"Ready\"")
ui.screenshot("ports-gone")
# Nothing comes up later either: no error sheet, no Connect.
time.sleep(3)
if sheet_shown(app):
    ui.fail("an error sheet came up for the ports that went")
if ui.is_enabled(connect_button(app)):
    ui.fail("Connect was enabled again without the ports")
ui.screenshot("still-gone")

ui.log("the ports come back")
ui.modem_control("return data")
ui.modem_control("return msg")
ui.wait_for(app, "the status \"Ready\" again", name="Ready", timeout=240)
ui.wait_for(app, "Connect enabled again", role="push button", name="Connect", pred=ui.is_enabled)
ui.wait("the provider in the signal view again", lambda: provider_shown(app), timeout=90)
if sheet_shown(app):
    ui.fail("an error sheet came up when the ports came back")
ui.screenshot("ports-back")
inits = ui.transcript_lines(r"\bR at\+cgsn")
if len(inits) < 2:
    ui.fail("the modem was not initialised again when its ports came back (%d identity reads)" % len(inits))

# The modem that came back connects.
ui.press(app, "Connect")
ui.wait_for(app, "Corvilo connected", role="push button", name="Disconnect", timeout=180)
ui.wait_for(app, "the status \"Connected\"", name="Connected", timeout=30)
if sheet_shown(app):
    ui.fail("an error sheet came up on connecting")
ui.screenshot("connected")
ui.press(app, "Disconnect")
ui.wait_for(app, "Corvilo disconnected", role="push button", name="Connect", pred=ui.is_enabled, timeout=120)
ui.log("passed")
