"""The support report as a user meets it after a session: the user connects, disconnects, opens the
support report from the Help menu, finds the description box empty with its hint, types what went
wrong and saves the report. With no session running the connection section has nothing to show;
the profile's details name the modem's firmware. The saved archive holds the daemon's and pppd's
lines of that session, the modem's model, Corvilo's own log and the description, and no PIN."""

import os
import plistlib
import re
import zipfile

import pyatspi
from gi.repository import GLib

import corvilo_ui as ui

DESCRIPTION = "The link drops after a minute."
# The simulated Halvik TR620: its model as the profile names it, the firmware it reports.
MODEL = "Halvik TR620"
FIRMWARE = "R1A029"
PIN = "0123"

ui.prepare()

app = ui.application("Corvilo")
ui.wait_for(app, "the status \"Ready\"", name="Ready", timeout=240)
ui.press(app, "Connect", timeout=60)
ui.wait_for(app, "Corvilo connected", role="push button", name="Disconnect", timeout=180)
ui.wait_for(app, "the status \"Connected\"", name="Connected", timeout=30)
ui.screenshot("connected")
ui.press(app, "Disconnect")
ui.wait_for(app, "Connect enabled again", role="push button", name="Connect", pred=ui.is_enabled, timeout=120)
ui.screenshot("disconnected")

# The link's end stays in the status line while the device is initialised again.
ui.wait_for(app, "the status \"Disconnected\"", name="Disconnected", timeout=120)
try:
    ui.menu(app, "Help", "Support Report...")
except GLib.GError as e:
    # The item starts a program: on a loaded machine its answer may come after the accessibility
    # bus stopped waiting. What counts is the report window below.
    ui.log("the menu item answered late (%s)" % e)
agent = ui.application("QXCVLSupportInfoAgent", timeout=90)
report = ui.window(agent, "corvilo Support Info", timeout=60)
box = ui.wait_for(report, "the description box", role="text", name="Problem description")
if ui.text_of(box, False):
    ui.fail("the description box starts with text: %r" % ui.text_of(box, False))
ui.screenshot("report-opened")

ITEM_ROLES = ("tree item", "list item", "table cell")


def open_section(name):
    """Clicks the outline's item until it is the selected one; the click goes only where the item
    lies inside the report window (a tree read while it changes may give no place)."""
    wx, wy, ww, wh = ui.geometry(report)

    def placed(n):
        x, y, w, h = ui.geometry(n)
        return w > 0 and h > 0 and wx <= x and x + w <= wx + ww and wy <= y and y + h <= wy + wh
    for attempt in range(3):
        item = ui.wait_for(report, "the section \"%s\"" % name, name=name,
                           pred=lambda n: n.getRoleName() in ITEM_ROLES and placed(n))
        ui.click(item)
        if ui.wait("\"%s\" selected" % name, lambda: ui.find(report, name=name, pred=lambda n: n.getRoleName()
                   in ITEM_ROLES and n.getState().contains(pyatspi.STATE_SELECTED)), timeout=10, quiet=attempt < 2):
            return


# The sections the user looks at before saving.
for section in ("PPP Log", "corvilo Daemon Log", "Console Log"):
    open_section(section)
    ui.wait("the section \"%s\" shown" % section,
                    lambda: next((t for t in ui.find_all(report, role="text")
                                  if t.name != "Problem description" and "No Information" not in ui.text_of(t, False)
                                  and len(ui.text_of(t, False)) > 40), None), timeout=30)
    ui.screenshot("section-" + section.lower().replace(" ", "-"))

# No session runs: the connection section has nothing to show. The profiles table names the
# modem; the profile's details its firmware.
open_section("Connection")
ui.wait("the connection section empty", lambda: any(ui.text_of(t, False) == "No Information"
                                                    for t in ui.find_all(report, role="text")), timeout=30)
ui.screenshot("section-connection")
open_section("Profiles")
model_cell = ui.wait_for(report, "the modem's model in the profiles table", name=MODEL, timeout=30)
for attempt in range(3):
    ui.click(model_cell)
    if ui.wait("the profile's details with the firmware",
               lambda: any("Firmware Version:" in ui.text_of(t, False) and FIRMWARE in ui.text_of(t, False)
                           for t in ui.find_all(report, role="text")), timeout=10, quiet=attempt < 2):
        break
ui.screenshot("section-profiles")

# Save refuses the empty box; the typed text is taken.
ui.press(report, "Save...")
alert = ui.window(agent, "Description missing", timeout=20)
ui.wait_for(alert, "the alert's text", name="Please descript your problem first.", timeout=10)
ui.screenshot("description-missing")
ui.press(alert, "Cancel", timeout=10)
ui.wait("the alert to close", lambda: ui.find(agent, name="Please descript your problem first.") is None, timeout=10)
ui.screenshot("alert-closed")
ui.window(agent, "corvilo Support Info", timeout=10)
for attempt in range(3):
    # As a user does: a click into the box, then the text.
    ui.click(box)
    ui.set_text(box, DESCRIPTION)
    if ui.wait("the description typed", lambda: ui.text_of(box, False) == DESCRIPTION, timeout=10, quiet=attempt < 2):
        break
ui.screenshot("description-typed")

path = os.path.join(ui.OUT, "session-report.cvlsi")
archive = path + ".zip"
for old in (path, archive):
    if os.path.exists(old):
        os.remove(old)
ui.press(report, "Save...")
sheet = ui.window(agent, "Save Support Info", timeout=30)
ui.screenshot("save-sheet")
name_field = ui.wait_for(sheet, "the file name field", role="text", pred=lambda n: ui.is_enabled(n)
                         and n.getState().contains(pyatspi.STATE_EDITABLE), timeout=20)
for attempt in range(4):
    # Typed; after two tries that lost keys on a loaded machine, pasted.
    if attempt < 2:
        ui.set_text(name_field, path)
    else:
        ui.paste_text(name_field, path)
    if ui.wait("the file name typed", lambda: ui.text_of(name_field, False) == path, timeout=20, quiet=attempt < 3):
        break
ui.keys("Return")
ui.wait("the report and its archive", lambda: os.path.exists(path) and os.path.exists(archive), timeout=60)
ui.wait("the report window's title", lambda: ui.find(agent, name="session-report.cvlsi", showing=True), timeout=20,
        quiet=True)
ui.screenshot("saved")

# What the archive holds.
with zipfile.ZipFile(archive) as z:
    names = z.namelist()
    if names != ["session-report.cvlsi"]:
        ui.fail("the archive holds %r" % names)
    tree = plistlib.loads(z.read(names[0]))


def leaf(node, name):
    """The content of the item of that name anywhere in the tree."""
    if isinstance(node, dict):
        for key, value in node.items():
            if key == name:
                if isinstance(value, dict):
                    return value.get("_parent_", [None, None])[1]
                return value[1]
            found = leaf(value, name)
            if found is not None:
                return found
    return None


def section(name):
    content = leaf(tree, name)
    if not isinstance(content, str) or content == "No Information":
        ui.fail("the section \"%s\" holds no text: %r" % (name, content))
    return content


def expect(name, text, pattern):
    if not re.search(pattern, text, re.M):
        ui.fail("the section \"%s\" lacks %s" % (name, pattern))
    ui.log("%s: %s" % (name, re.search(pattern, text, re.M).group(0)))


connection = leaf(tree, "Connection")
if connection != "No Information":
    ui.fail("the connection section describes a session, with none running: %r" % connection)

STAMP = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d"
DAEMON = STAMP + r"\S* \S*qxnetmgrd\[\d+\]: "
daemon = section("corvilo Daemon Log")
expect("corvilo Daemon Log", daemon, DAEMON + r".*New session added: GUID=[0-9A-F-]{36}$")
expect("corvilo Daemon Log", daemon, DAEMON + r".*The network connection is disconnecting$")
ppp = section("PPP Log")
expect("PPP Log", ppp, STAMP + r"\S* pppd\[\d+\]: Connect: ppp0 <--> /dev/ttyUSB1$")
expect("PPP Log", ppp, r"pppd\[\d+\]: Connection terminated\.$")
console = section("Console Log")
expect("Console Log", console, STAMP + r"\S* Corvilo\[\d+\]: .*status: Connected$")
system = section("System Log")
expect("System Log", system, r"pppd\[\d+\]: Serial connection established\.$")
for name, text in (("corvilo Daemon Log", daemon), ("PPP Log", ppp), ("Console Log", console)):
    if not re.match(STAMP, text):
        ui.fail("the section \"%s\" does not start with a whole line: %r" % (name, text[:80]))
profiles = leaf(tree, "Profiles")
if not isinstance(profiles, list) or not profiles:
    ui.fail("no profiles in the report: %r" % profiles)
modem = [p for p in profiles if p.get("Modem Name") == MODEL]
if not modem:
    ui.fail("no profile names the modem %s: %r" % (MODEL, [p.get("Modem Name") for p in profiles]))
ui.log("the modem: %s" % MODEL)
if leaf(tree, "[description]") != DESCRIPTION:
    ui.fail("the description saved is %r" % leaf(tree, "[description]"))
raw = open(path, "rb").read().decode("utf-8", "replace")
if re.search(r"CPIN\W{0,3}" + PIN, raw):
    ui.fail("the report holds the PIN")

ui.press(report, "Cancel")
ui.wait("the report window to close", lambda: ui.find(agent, name="corvilo Support Info") is None, timeout=20,
        quiet=True)
ui.menu(app, "corvilo", "Quit corvilo")
ui.log("passed")
