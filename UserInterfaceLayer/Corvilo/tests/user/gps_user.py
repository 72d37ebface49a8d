"""The GPS window on the simulated TR620g, whose GPS port streams a receiver's log: the "GPS" item
opens the window, switching GPS on sends the receiver command to the modem and the window shows the
receiver's position; switching it off sends the command again. How long the position took is
logged, not checked: on a loaded machine it says more of the machine than of the window."""

import time

import corvilo_ui as ui

ui.prepare()

app = ui.application("Corvilo")
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled, timeout=240)
ui.screenshot("ready")

# The GPS item is there for a device with a GPS port, with its key Ctrl+G.
item = ui.wait("the GPS menu item", lambda: ui.menu_item(app, "corvilo", "GPS"), timeout=60)
ui.log("menu item GPS, keys: %s" % item.queryAction().getKeyBinding(0))
ui.menu(app, "corvilo", "GPS")
gps = ui.window(app, "GPS")
ui.screenshot("gps-window")

ui.click_named(gps, "GPS on")
started = time.monotonic()
ui.wait("the receiver command AT*E2GPSCTL=1,1,0 at the modem",
        lambda: ui.transcript_lines(r" R AT\*E2GPSCTL=1,1,0"), timeout=30)
latitude = ui.wait_for(gps, "the latitude N 50\u00b0 50\u2032", role="text", name="Latitude",
                       pred=lambda n: ui.text_of(n, False).startswith("N 50\u00b0 50\u2032"), timeout=30)
shown_after = time.monotonic() - started
longitude = ui.wait_for(gps, "the longitude E 04\u00b0 20\u2032", role="text", name="Longitude",
                        pred=lambda n: ui.text_of(n, False).startswith("E 04\u00b0 20\u2032"), timeout=5)
ui.log("position %s, %s after %.1f s" % (ui.text_of(latitude, False), ui.text_of(longitude, False), shown_after))
ui.screenshot("position")
status = ui.wait_for(gps, "the status Locked and tracking", role="text", name="Status",
                     pred=lambda n: ui.text_of(n, False) == "Locked and tracking", timeout=5)

ui.click_named(gps, "GPS off")
ui.wait("the receiver command AT*E2GPSCTL=0,1,0 at the modem",
        lambda: ui.transcript_lines(r" R AT\*E2GPSCTL=0,1,0"), timeout=30)
ui.wait_for(gps, "the status Off", role="text", name="Status", pred=lambda n: ui.text_of(n, False) == "Off", timeout=10)
ui.screenshot("gps-off")
ui.log("passed")
