"""Sleep as a user meets it, in the edition that switches the device off, with a TR615: the
computer announces sleep (logind's PrepareForSleep on the system bus), the modem receives its
power-off command and Corvilo quits cleanly."""

import os
import plistlib
import subprocess
import sys
import time

import dbus

import corvilo_ui as ui

ROOT = os.environ.get("CORVILO_TEST_ROOT", "")
SHARE = os.environ.get("CORVILO_TEST_SHARE", "")
LOGIN1 = "org.freedesktop.login1"
LOGIN1_PATH = "/org/freedesktop/login1"


def system_bus():
    return dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])


def prepare():
    # The edition that switches the device off before sleep.
    edition = os.path.join(SHARE, "corvilo_app_repository.plist")
    with open(edition, "rb") as f:
        repository = plistlib.load(f)
    repository["corvilo"]["ApplicationType"] = 15
    os.remove(edition)  # a link to the shipped file
    with open(edition, "wb") as f:
        plistlib.dump(repository, f)
    # logind's stand-in on the run's system bus, there before Corvilo starts (it takes its sleep
    # delay lock at start). The run ends it with the other programs it leaves behind.
    with open(os.path.join(ROOT, "logind.log"), "wb") as log:
        subprocess.Popen([sys.executable, "-m", "dbusmock", "--system", "--template", "logind"],
                         stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
    bus = system_bus()
    deadline = time.monotonic() + 30
    while not bus.name_has_owner(LOGIN1):
        if time.monotonic() > deadline:
            print("logind's stand-in did not start", file=sys.stderr)
            sys.exit(1)
        time.sleep(0.2)


def prepare_for_sleep(start):
    login1 = system_bus().get_object(LOGIN1, LOGIN1_PATH)
    login1.EmitSignal("org.freedesktop.login1.Manager", "PrepareForSleep", "b", [dbus.Boolean(start)],
                      dbus_interface="org.freedesktop.DBus.Mock")


def ended(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def app_log():
    with open(os.environ["CORVILO_TEST_APP_LOG"], encoding="utf-8", errors="replace") as f:
        return f.read()


ui.prepare(prepare)

pid = int(os.environ["CORVILO_TEST_APP_PID"])
app = ui.application("Corvilo")
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled, timeout=240)
ui.screenshot("ready")
if ui.transcript_lines(r"(?i)\+CFUN=0"):
    ui.fail("the modem was switched off before sleep was announced")

ui.log("the computer goes to sleep")
prepare_for_sleep(True)
ui.wait("the modem's power-off command", lambda: ui.transcript_lines(r"(?i)AT\+CFUN=0"), timeout=60)
ui.log("the modem received: %s" % ui.transcript_lines(r"(?i)AT\+CFUN=0")[0].strip())
ui.wait("Corvilo to quit", lambda: ended(pid), timeout=60)
log = app_log()
if "Sleep called with DeviceID: 5110" not in log:
    ui.fail("Corvilo did not switch off the TR615 (its log names no device 5110)")
if "ERROR: AddressSanitizer" in log or "runtime error:" in log:
    ui.fail("Corvilo's log shows a sanitizer report")
ui.log("passed")
