"""A byte limit as a user meets it: in the Preferences window the user has the connection end after
1 MB, connects, watches the counters of the main window move while the link carries its traffic,
and sees the link taken down once the megabyte has gone through, without touching Disconnect; the
window says that the data limit ended it, and the Last session plug-in then shows the session that
ended. A second link on the same interface (the simulated ppp0 keeps its counters between links)
counts from zero: it does not end at once, and its counters do not show the first link's bytes."""

import os
import re
import time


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
    window = ui.open_preferences(app)
    ui.click_named(window, "Advanced")
    ui.set_check(window, "Disconnect after transferring", True)
    ui.set_field_beside(window, "Disconnect after transferring", str(BYTES_LIMIT_MB))
    ui.screenshot("preferences-bytes-limit")
    ui.press(window, "OK")
    ui.wait_closed(window, "the Preferences window to close")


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


def limit_sheet():
    return ui.find(app, pred=lambda n: n.getRoleName() in ("alert", "dialog") and
                   ui.find(n, role="label", name="The connection was closed.") is not None)


# The window says why the link went down.
sheet = ui.wait("the sheet that says the data limit ended the link", limit_sheet, timeout=30)
said = " ".join(ui.text_of(n) for n in ui.find_all(sheet, role="label"))
if "data limit of %d MB" % BYTES_LIMIT_MB not in said:
    ui.fail("the sheet does not name the data limit: %r" % said)
ui.log("the sheet says: %s" % said)
ui.wait_for(app, "the status line naming the limit", name="Disconnected: data limit reached", timeout=10)
ui.screenshot("limit-sheet")
ui.press(sheet, "OK")
ui.wait("the sheet gone", lambda: limit_sheet() is None, timeout=10)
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


def beside_node(node):
    x, y, w, h = ui.geometry(node)
    middle = y + h / 2
    found = []
    for n in ui.find_all(app, role="label"):
        lx, ly, lw, lh = ui.geometry(n)
        if lx > x + w / 2 and abs(ly + lh / 2 - middle) <= 3 and ui.text_of(n).strip():
            found.append((lx, ui.text_of(n).strip()))
    return [t for _, t in sorted(found)]


def last_session():
    """The Last session plug-in's time and total, once it shows them."""
    title = ui.find(app, role="label", name="Last session:")
    if title is None:
        return None
    row = beside_node(title)
    if not row or not re.match(r"^\d\d:\d\d:\d\d$", row[0]):
        return None
    # The Total row nearest below the plug-in's title is its own.
    tx, ty, _, _ = ui.geometry(title)
    below = []
    for n in ui.find_all(app, role="label", name="Total:"):
        x, y, w, h = ui.geometry(n)
        if abs(x - tx) <= 3 and y > ty:
            below.append((y, n))
    if not below:
        return None
    totals = beside_node(min(below, key=lambda b: b[0])[1])
    m = COUNT.match(totals[0]) if totals else None
    return (row[0], float(m.group(1)) * UNITS[m.group(2)]) if m else None


# Back on the not-connected view, the Last session plug-in shows the session that just ended: its
# time and about the megabyte it carried. No plug-in shows a time or a volume left of a limit.
shown = ui.wait("the ended session in the Last session plug-in", last_session, timeout=60)
ui.log("the Last session plug-in shows %s and %.0f bytes" % shown)
ui.screenshot("last-session")
if shown[0] == "00:00:00":
    ui.fail("the Last session plug-in shows no time for the ended session")
if shown[1] < (BYTES_LIMIT_MB << 20) * 0.9:
    ui.fail("the Last session plug-in shows %.0f bytes for a session ended at a %d MB limit"
            % (shown[1], BYTES_LIMIT_MB))

# The second link: the interface carries the first link's megabyte; the session does not.
ui.wait_for(app, "Connect enabled for the second link", role="push button", name="Connect", pred=ui.is_enabled,
            timeout=240)
ui.press(app, "Connect")


def second_link_up():
    if limit_sheet() is not None:
        ui.fail("the second link ended at its data limit before it was shown connected")
    return ui.find(app, role="push button", name="Disconnect")


ui.wait("Corvilo connected again", second_link_up, timeout=180)
ui.wait_for(app, "the status \"Connected\" again", name="Connected", timeout=30)
up = time.monotonic()
second = [0]


def counting_own_bytes():
    second[0] = max([second[0]] + counts(app))
    if second[0] >= (BYTES_LIMIT_MB << 20) / 2:
        ui.fail("the second link's counters show %.0f bytes within %.0f s of its start"
                % (second[0], time.monotonic() - up))
    if ui.find(app, role="push button", name="Disconnect") is None:
        ui.fail("the second link ended %.0f s after its start" % (time.monotonic() - up))
    return time.monotonic() - up >= 10 and second[0] > 0


ui.wait("ten seconds of the second link's own traffic", counting_own_bytes, timeout=60, interval=0.5)
ui.log("the second link counts %.0f bytes after %.0f s" % (second[0], time.monotonic() - up))
ui.screenshot("second-link")
# Ended by the user: nothing is said about a limit.
ui.press(app, "Disconnect")
ui.wait_for(app, "Corvilo disconnected", role="push button", name="Connect", timeout=120)
time.sleep(3)
if limit_sheet() is not None:
    ui.fail("a limit sheet came up for a link the user ended")
ui.menu(app, "corvilo", "Quit corvilo")
ui.log("passed")
