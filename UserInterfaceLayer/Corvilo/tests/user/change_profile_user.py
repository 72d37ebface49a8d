"""A profile change asked for while connected, as a user meets it: in the Preferences window the
user clicks "Connection" while the link is up. Corvilo asks first whether to close the link; on
"Cancel" the link stays up and nothing else happens; on "Disconnect" the link goes down and only
then the profile change begins ("Changing profile...")."""

import time


import corvilo_ui as ui

QUESTION = "Change the connection profile?"


def question(app):
    return ui.find(app, pred=lambda n: n.getRoleName() in ("alert", "dialog") and
                   ui.find(n, role="label", name=QUESTION) is not None)


def connected(app):
    return ui.find(app, role="push button", name="Disconnect") is not None and ui.find(app, name="Connected")


def click_connection(app):
    window = ui.open_preferences(app)
    ui.click_named(ui.find(window, role="tool bar") or window, "Connection")
    return window


def close_preferences(window):
    ui.press(window, "Cancel")
    ui.wait_closed(window, "the Preferences window to close")


ui.prepare()

app = ui.application("Corvilo")
ui.wait_for(app, "the status \"Ready\"", name="Ready", timeout=240)
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled)
ui.press(app, "Connect")
ui.wait_for(app, "Corvilo connected", role="push button", name="Disconnect", timeout=180)
ui.wait_for(app, "the status \"Connected\"", name="Connected", timeout=30)
ui.screenshot("connected")

# First answer: Cancel. The link stays up.
prefs = click_connection(app)
sheet = ui.wait("the question before the link is closed", lambda: question(app) or
                (None if connected(app) else ui.fail("the link went down without a question")), timeout=20)
ui.screenshot("question")
ui.press(sheet, "Cancel")
ui.wait("the question gone", lambda: question(app) is None, timeout=10)
time.sleep(5)
if not connected(app):
    ui.fail("the link did not stay up after \"Cancel\"")
if ui.find(app, name="Changing profile..."):
    ui.fail("the profile change began after \"Cancel\"")
ui.screenshot("cancelled")
close_preferences(prefs)

# Second answer: Disconnect. The link goes down, then the profile change begins.
prefs = click_connection(app)
sheet = ui.wait("the question again", lambda: question(app), timeout=20)
if not connected(app):
    ui.fail("the link went down before the answer")
ui.press(sheet, "Disconnect")
ui.wait_for(app, "the link down", role="push button", name="Connect", timeout=120)
ui.wait_for(app, "the status \"Changing profile...\"", name="Changing profile...", timeout=60)
ui.screenshot("changing-profile")
ui.log("passed")
