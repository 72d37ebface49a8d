"""Sleep and wake as a user meets them, in the edition that switches the device off, with a TR615.

The user has Corvilo start when the computer wakes with the device plugged in (and not on plugging
in), and limits for every connection, all set in the Preferences window; the agent runs beside
Corvilo. The computer announces sleep (logind's PrepareForSleep on the system bus): the modem
receives its power-off command and Corvilo quits. The computer wakes: the agent starts Corvilo
again, the modem is switched on again, and the user's next connection carries the stored limits
to the daemon."""

import os
import plistlib
import re
import subprocess
import sys
import time

import dbus

import corvilo_ui as ui

ROOT = os.environ.get("CORVILO_TEST_ROOT", "")
SHARE = os.environ.get("CORVILO_TEST_SHARE", "")
LOGIN1 = "org.freedesktop.login1"
LOGIN1_PATH = "/org/freedesktop/login1"
# The limits the user sets, and what the daemon holds the link to.
TIME_LIMIT_MINUTES = 45
BYTES_LIMIT_MB = 250


def system_bus():
    return dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])


def user_data_home():
    data = os.environ.get("XDG_DATA_HOME", "")
    if not data.startswith("/"):
        data = os.environ["HOME"] + "/.local/share"
    return ROOT + data


def prepare():
    # The edition that switches the device off before sleep.
    edition = os.path.join(SHARE, "corvilo_app_repository.plist")
    with open(edition, "rb") as f:
        repository = plistlib.load(f)
    repository["corvilo"]["ApplicationType"] = 15
    os.remove(edition)  # a link to the shipped file
    with open(edition, "wb") as f:
        plistlib.dump(repository, f)
    # Corvilo installed in the root: the agent finds it by its desktop entry.
    os.makedirs(ROOT + "/usr/bin", exist_ok=True)
    os.symlink(os.environ["CORVILO_TEST_APP"], ROOT + "/usr/bin/Corvilo")
    applications = os.path.join(user_data_home(), "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "org.corvilo.Corvilo.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Corvilo\nExec=/usr/bin/Corvilo\n")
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


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def app_log():
    return read(os.environ["CORVILO_TEST_APP_LOG"])


AGENT_LOG = os.path.join(ui.OUT, "agent.log")


def agent_log():
    return read(AGENT_LOG)


def check_sanitizers(text, whose):
    if "ERROR: AddressSanitizer" in text or "runtime error:" in text:
        ui.fail("%s shows a sanitizer report" % whose)


def set_preferences(app):
    """The user's settings, through the Preferences window."""
    window = ui.open_preferences(app)
    ui.click_named(window, "General")
    ui.set_check(window, "the device is plugged in", False)
    ui.set_check(window, "the computer wakes with the device plugged in", True)
    ui.screenshot("preferences-general")
    ui.click_named(window, "Advanced")
    ui.set_check(window, "Disconnect after", True)
    ui.set_field_beside(window, "Disconnect after", str(TIME_LIMIT_MINUTES))
    ui.set_check(window, "Disconnect after transferring", True)
    ui.set_field_beside(window, "Disconnect after transferring", str(BYTES_LIMIT_MB))
    ui.screenshot("preferences-advanced")
    ui.press(window, "OK")
    ui.wait_closed(window, "the Preferences window to close")


def start_agent():
    """The agent as the user's login starts it, seeing the plugged-in modem."""
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               LD_PRELOAD=os.environ["CORVILO_TEST_PRELOAD"], UMOCKDEV_DIR=os.environ["CORVILO_TEST_UMOCKDEV_DIR"])
    log = open(AGENT_LOG, "w")
    return subprocess.Popen([os.environ["CORVILO_TEST_AGENT"], "org.corvilo.Corvilo", "Corvilo"],
                            env=env, stdout=log, stderr=subprocess.STDOUT)


def daemon_limits():
    """(time, bytes) of each start request the daemon took, in order."""
    return re.findall(r"Limits of the connection for the service \S+: time (\d+) s, bytes (\d+)",
                      read(os.environ["CORVILO_TEST_DAEMON_LOG"]))


def window_gone(pid):
    """No window of the process on the display any more."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return not found.stdout.split()


def connect(app, what):
    ui.press(app, "Connect")
    ui.wait_for(app, "Corvilo connected " + what, role="push button", name="Disconnect", timeout=180)
    ui.wait_for(app, "the status \"Connected\"", name="Connected", timeout=30)


def check_limits(count, what):
    """The daemon's start request number count holds the stored limits."""
    limits = ui.wait("start request %d in the daemon's log" % count,
                     lambda: len(daemon_limits()) >= count and daemon_limits(), timeout=30)
    wanted = (str(TIME_LIMIT_MINUTES * 60), str(BYTES_LIMIT_MB << 20))
    if len(limits) != count or limits[-1] != wanted:
        ui.fail("%s the daemon's start requests held the limits %r, the last one not %r" % (what, limits, wanted))
    ui.log("%s the daemon holds the link to %s s and %s bytes" % ((what,) + limits[-1]))


ui.prepare(prepare)

pid = int(os.environ["CORVILO_TEST_APP_PID"])
app = ui.application("Corvilo")
ui.wait_for(app, "the status \"Ready\"", name="Ready", timeout=240)
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled)
ui.screenshot("ready")
if ui.transcript_lines(r"(?i)\+CFUN=0"):
    ui.fail("the modem was switched off before sleep was announced")

set_preferences(app)
agent = start_agent()
try:
    # The agent sees the modem and, with starting on plug-in off, leaves Corvilo alone.
    ui.wait("the agent to see the modem",
            lambda: re.search(r"Observer:Device '.*' added START_WHEN_PCCARD_INSERTED\(false\)", agent_log()),
            timeout=60)
    ui.log("the agent saw the modem")

    connect(app, "before the sleep")
    ui.screenshot("connected")
    check_limits(1, "Before the sleep")

    ui.log("the computer goes to sleep while connected")
    prepare_for_sleep(True)
    ui.wait("the modem's power-off command", lambda: ui.transcript_lines(r"(?i)\bR AT\+CFUN=0"), timeout=90)
    ui.log("the modem received: %s" % ui.transcript_lines(r"(?i)\bR AT\+CFUN=0")[0].strip())
    ui.wait("Corvilo to quit", lambda: ended(pid), timeout=60)
    ui.wait("Corvilo's window to go", lambda: window_gone(pid), timeout=30)
    log = app_log()
    if "Sleep called with DeviceID: 5110" not in log:
        ui.fail("Corvilo did not switch off the TR615 (its log names no device 5110)")
    check_sanitizers(log, "Corvilo's log")
    ui.screenshot("asleep")
    lines = ui.transcript().splitlines()
    powered_off = len(lines)
    first_off = next(i for i, line in enumerate(lines) if re.search(r"(?i)\bR AT\+CFUN=0", line))
    switched_on = [line for line in lines[first_off:] if re.search(r"(?i)\bR .*cfun=1", line)]
    if switched_on:
        ui.fail("the modem was switched on again before the computer slept: %s" % switched_on[0])

    ui.log("the computer wakes")
    prepare_for_sleep(False)
    ui.wait("the agent to start Corvilo", lambda: "start CVL after wakup" in agent_log(), timeout=60)
    app = ui.application("Corvilo", timeout=120, pred=lambda a: a.get_process_id() != pid)
    new_pid = app.get_process_id()
    ui.log("Corvilo runs again (pid %d)" % new_pid)
    ui.wait_for(app, "the status \"Ready\" after the wake", name="Ready", timeout=240)
    ui.wait_for(app, "Connect enabled after the wake", role="push button", name="Connect", pred=ui.is_enabled)
    ui.screenshot("awake")
    after = ui.transcript().splitlines()[powered_off:]
    if not any(re.search(r"(?i)\bR AT\+CFUN=1", line) for line in after):
        ui.fail("the modem was not switched on again after the wake")

    connect(app, "after the wake")
    ui.screenshot("connected-after-wake")
    check_limits(2, "After the wake")

    ui.press(app, "Disconnect")
    ui.wait_for(app, "Corvilo disconnected", role="push button", name="Connect", pred=ui.is_enabled, timeout=120)
    ui.menu(app, "corvilo", "Quit corvilo")
    ui.wait("the new Corvilo to quit", lambda: ended(new_pid), timeout=90)
    if len(ui.transcript_lines(r"(?i)\bR AT\+CFUN=0")) != 2:
        ui.fail("quitting after the wake did not switch the modem off once more")
    if agent_log().count("Observer:Open corvilo application...") != 1:
        ui.fail("the agent started Corvilo more than once")
    check_sanitizers(agent_log(), "The agent's log (with the new Corvilo's)")
    ui.log("passed")
finally:
    agent.terminate()
    try:
        agent.wait(10)
    except subprocess.TimeoutExpired:
        agent.kill()
