"""About and help as a user meets them: About shows the name, the build's version and the licence;
with no PDF viewer installed, the help item shows a sheet that says so, and the user can close it."""

import os
import re

import corvilo_ui as ui

ui.prepare()

app = ui.application("Corvilo")
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled, timeout=240)

ui.menu(app, "corvilo", "About corvilo")
about = ui.window(app, "About corvilo")
ui.wait_for(about, "the name", role="label", name="corvilo")
version = ui.wait_for(about, "the version and licence", role="label",
                      pred=lambda n: n.name.startswith("Version " + os.environ["CORVILO_TEST_VERSION"] + "\n"))
if "GPL-2.0-or-later" not in version.name:
    ui.fail("no licence in About: %r" % version.name)
ui.screenshot("about")
ui.press(about, "OK")
ui.wait("About to close", lambda: not any(w.name == "About corvilo" for w in ui.windows(app)), timeout=10)

ui.menu(app, "Help", "corvilo Help")
sheet = ui.wait_for(app, "the help sheet", role="label",
                    name=re.compile(r"^No program to show PDF documents is installed\. "), timeout=60)
ui.screenshot("help-without-viewer")
ui.press(app, "OK")
ui.wait("the sheet to close", lambda: ui.find(app, role="label",
                                               name=re.compile(r"^No program to show PDF documents")) is None,
        timeout=10)
ui.log("passed")
