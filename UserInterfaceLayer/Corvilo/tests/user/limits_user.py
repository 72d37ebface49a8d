"""A byte limit as a user meets it: in the Preferences window the user has the connection end after
1 MB, connects, watches the counters of the main window move while the link carries its traffic,
and sees the link taken down once the megabyte has gone through, without touching Disconnect."""

import os
import re
import time

import pyatspi

import corvilo_ui as ui

BYTES_LIMIT_MB = 1
# A count of bytes as the main window shows it: "0B", "512B", "1.5KB", "1.0MB" ...
COUNT = re.compile(r"^(\d+(?:\.\d+)?)(B|KB|MB|GB)$")
UNITS = {"B": 1, "KB": 1 << 10, "MB": 1 << 20, "GB": 1 << 30}


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def set_bytes_limit(app):
    ui.menu(app, "corvilo", "Preferences...")
    window = ui.window(app, "Preferences")
    ui.wait("the Preferences window active", lambda: window.getState().contains(pyatspi.STATE_ACTIVE))
    ui.click_named(window, "Advanced")
    ui.set_check(window, "Disconnect after transferring", True)
    ui.set_field_beside(window, "Disconnect after transferring", str(BYTES_LIMIT_MB))
    ui.screenshot("preferences-bytes-limit")
    ui.press(window, "OK")

    def closed():
        try:
            return not ui.is_showing(window)
        except Exception:  # gone from the tree
            return True
    ui.wait("the Preferences window to close", closed)


def counts(app):
    """Every count of bytes the main window shows, in bytes."""
    out = []
    for label in ui.find_all(app, role="label"):
        m = COUNT.match(ui.text_of(label).strip())
        if m:
            out.append(float(m.group(1)) * UNITS[m.group(2)])
    return out


def daemon_log():
    return read(os.environ["CORVILO_TEST_DAEMON_LOG"])


ui.prepare()

app = ui.application("Corvilo")
ui.wait_for(app, "the status \"Ready\"", name="Ready", timeout=240)
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled)
set_bytes_limit(app)

ui.press(app, "Connect")
ui.wait_for(app, "Corvilo connected", role="push button", name="Disconnect", timeout=180)
ui.wait_for(app, "the status \"Connected\"", name="Connected", timeout=30)
service = ui.wait("the start request in the daemon's log",
                  lambda: re.findall(r"Limits of the connection for the service (\S+): time \d+ s, bytes (\d+)",
                                     daemon_log()), timeout=30)[-1]
if service[1] != str(BYTES_LIMIT_MB << 20):
    ui.fail("the daemon holds the link to %s bytes, not %d" % (service[1], BYTES_LIMIT_MB << 20))
ui.log("the daemon holds the link to %s bytes" % service[1])

# The counters move while the link carries its traffic; the link ends by itself at the limit.
seen = ui.wait("counters above zero in the main window", lambda: max(counts(app) or [0]), timeout=60)
ui.log("the main window counts %.0f bytes" % seen)
ui.screenshot("counting")
largest = [seen]
midway = []


def taken_down():
    largest[0] = max([largest[0]] + counts(app))
    if not midway and largest[0] >= (BYTES_LIMIT_MB << 20) / 2:
        midway.append(ui.screenshot("half-the-limit"))
    connect = ui.find(app, role="push button", name="Connect")
    return connect is not None and ui.is_enabled(connect)


start = time.monotonic()
ui.wait("the link taken down at the limit", taken_down, timeout=240, interval=0.5)
ui.log("the link went down after %.0f s; the main window counted up to %.0f bytes"
       % (time.monotonic() - start, largest[0]))
ui.screenshot("limit-reached")
ui.wait("the daemon's close of the connection at its limit in its log",
        lambda: "Close connection for the service: " + service[0] in daemon_log(), timeout=30)
# The window's last figures of the session may come a moment after the link went down.
if largest[0] < (BYTES_LIMIT_MB << 20) * 0.9:
    if ui.wait("the session's last figures in the main window",
               lambda: max([largest[0]] + counts(app)) >= (BYTES_LIMIT_MB << 20) * 0.9, timeout=10, quiet=True):
        largest[0] = max([largest[0]] + counts(app))
        ui.log("the main window shows %.0f bytes for the session" % largest[0])
if largest[0] < (BYTES_LIMIT_MB << 20) * 0.9:
    ui.fail("the main window counted %.0f bytes before the link went down at a %d MB limit"
            % (largest[0], BYTES_LIMIT_MB))
ui.menu(app, "corvilo", "Quit corvilo")
ui.log("passed")
