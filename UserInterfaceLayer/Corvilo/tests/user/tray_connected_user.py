"""The tray item coming while the link is up, as a user meets it at login with Corvilo connected:
the user connects in Corvilo's window, then the agent starts with its item in a panel's tray. The
agent stays, the item shows the connection time beside its icon and tells that it is connected,
its menu offers "Disconnect...", and that disconnects."""

import os
import re
import subprocess

import corvilo_ui as ui
import pyatspi


def prepare():
    root = os.environ["CORVILO_TEST_ROOT"]
    # Corvilo installed where the agent looks for it: its program named by its desktop entry,
    # with its resources beside it.
    os.makedirs(root + "/usr/bin", exist_ok=True)
    os.makedirs(root + "/usr/share", exist_ok=True)
    os.symlink(os.environ["CORVILO_TEST_APP"], root + "/usr/bin/Corvilo")
    os.symlink(os.environ["CORVILO_TEST_SHARE"], root + "/usr/share/corvilo")
    data = os.environ.get("XDG_DATA_HOME", "")
    if not data.startswith("/"):
        data = os.environ["HOME"] + "/.local/share"
    os.makedirs(root + data + "/applications", exist_ok=True)
    with open(root + data + "/applications/org.corvilo.Corvilo.desktop", "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Corvilo\nExec=/usr/bin/Corvilo\n")
    # The user's settings "Show the status in the panel" and the connection time beside the icon.
    ui.store_preferences({"ShowCVLStatusInMenuBar": True, "MenuExtraShowConnectionStatus": True,
                          "MenuExtraShowConnectionTime": True})


ui.prepare(prepare)

app = ui.application("Corvilo")
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled, timeout=240)
ui.press(app, "Connect")
ui.wait_for(app, "Corvilo connected", role="push button", name="Disconnect", timeout=180)
ui.wait_for(app, "the status \"Connected\"", name="Connected", timeout=30)
ui.screenshot("corvilo-connected")

# Now the panel with its tray, then the agent that hosts the item.
helpers = []
helpers.append(subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", "120", "--height", "24", "--SetDockType", "true",
                                 "--transparent", "false"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
agent_log_path = os.path.join(ui.OUT, "agent.log")
agent_log = open(agent_log_path, "w")
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
agent = subprocess.Popen([os.environ["CORVILO_TEST_AGENT"], "org.corvilo.Corvilo", "Corvilo"],
                         env=env, stdout=agent_log, stderr=subprocess.STDOUT)
helpers.append(agent)


def agent_alive():
    if agent.poll() is not None:
        ui.fail("the agent ended with %s once its item was loaded (its log: %s)" % (agent.returncode, agent_log_path))
    return True


from tray_ui import first_item


CONNECTED = re.compile(r"^Connected (\d\d):(\d\d):(\d\d)$")


def seconds(node):
    h, m, s = CONNECTED.match(node.name).groups()
    return int(h) * 3600 + int(m) * 60 + int(s)


def agent_on_the_bus():
    for node in pyatspi.Registry.getDesktop(0):
        if node is not None and node.name == "QXCVLDeviceObserver":
            return node
    return None


try:
    ui.wait("the agent on the accessibility bus", lambda: agent_alive() and agent_on_the_bus(), timeout=60)
    extra = ui.application("QXCVLDeviceObserver")
    # Beside the icon: the time the link has been up, going on.
    shown = ui.wait("the item showing \"Connected\" with the connection time",
                    lambda: agent_alive() and ui.find(extra, name=CONNECTED), timeout=60)
    first = seconds(shown)
    ui.log("the item shows \"%s\" at %r" % (shown.name, ui.geometry(shown)))
    ui.screenshot("tray-connected")
    later = ui.wait("the connection time going on",
                    lambda: agent_alive() and [n for n in ui.find_all(extra, name=CONNECTED) if seconds(n) > first],
                    timeout=30)
    x, y, w, h = ui.geometry(later[0])
    ui.log("then \"%s\" at %r" % (later[0].name, (x, y, w, h)))
    ui.screenshot("tray-time")
    width, height = (int(v) for v in subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                                     text=True, check=True).stdout.split())
    if x < 0 or y < 0 or x + w > width or y + h > height:
        ui.fail("the time beside the icon lies off the %dx%d screen at %r" % (width, height, (x, y, w, h)))

    seen = {}

    def disconnect_offered():
        agent_alive()
        seen["item"] = first_item()
        if seen["item"] == ("Disconnect...", True):
            return True
        ui.keys("Escape")
        return False
    if not ui.wait("\"Disconnect...\" first in the item's menu", disconnect_offered, timeout=120, interval=1.0,
                   quiet=True):
        ui.fail("the menu's first entry was %r while connected" % (seen.get("item"),))
    ui.screenshot("tray-disconnect")
    ui.log("choose Disconnect...")
    ui.keys("Return")
    ui.wait_for(app, "Corvilo disconnected", role="push button", name="Connect", pred=ui.is_enabled, timeout=120)
    ui.wait("the item without the connection time",
            lambda: agent_alive() and not ui.find_all(extra, name=CONNECTED), timeout=30)
    agent_alive()
    ui.log("passed")
finally:
    for helper in reversed(helpers):
        helper.terminate()
        try:
            helper.wait(10)
        except subprocess.TimeoutExpired:
            helper.kill()
