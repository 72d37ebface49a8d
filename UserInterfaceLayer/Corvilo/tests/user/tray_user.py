"""The tray item as a user meets it: with Corvilo running, the agent's item in a panel's tray
offers "Connect...", connects through Corvilo, then offers "Disconnect..." and disconnects."""

import os
import subprocess

import corvilo_ui as ui


def show_item_in_panel():
    # The user's setting "Show the status in the panel".
    ui.store_preferences({"ShowCVLStatusInMenuBar": True, "MenuExtraShowConnectionStatus": True})


ui.prepare(show_item_in_panel)

app = ui.application("Corvilo")
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled, timeout=240)

# A panel with a tray, then the agent that hosts the item.
helpers = []
helpers.append(subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", "120", "--height", "24", "--SetDockType", "true",
                                 "--transparent", "false"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
agent_log = open(os.path.join(ui.OUT, "agent.log"), "w")
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
helpers.append(subprocess.Popen([os.environ["CORVILO_TEST_AGENT"], "org.corvilo.Corvilo", "Corvilo"],
                                env=env, stdout=agent_log, stderr=subprocess.STDOUT))


from tray_ui import first_item


def choose_first(title, what):
    """Waits until the menu's first enabled entry is `title`, then chooses it."""
    seen = {}

    def check():
        seen["item"] = first_item()
        if seen["item"] == (title, True):
            return True
        ui.keys("Escape")
        return False
    if not ui.wait(what, check, timeout=120, interval=1.0, quiet=True):
        ui.fail("%s: the menu's first entry was %r" % (what, seen.get("item")))
    ui.screenshot("tray-" + title.strip(".").lower())
    ui.log("choose " + title)
    ui.keys("Return")


try:
    ui.application("QXCVLDeviceObserver", timeout=60)
    choose_first("Connect...", "\"Connect...\" enabled in the item's menu")
    ui.wait_for(app, "Corvilo connected", role="push button", name="Disconnect", timeout=120)
    choose_first("Disconnect...", "\"Disconnect...\" enabled once connected")
    ui.wait_for(app, "Corvilo disconnected", role="push button", name="Connect", pred=ui.is_enabled,
                timeout=120)
    first = None
    for _ in range(10):
        first = first_item()
        ui.keys("Escape")
        if first == ("Connect...", True):
            break
    if first != ("Connect...", True):
        ui.fail("after the disconnect the menu's first entry was %r" % (first,))
    ui.log("passed")
finally:
    for helper in reversed(helpers):
        helper.terminate()
        try:
            helper.wait(10)
        except subprocess.TimeoutExpired:
            helper.kill()
