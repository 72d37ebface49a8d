#!/usr/bin/python3
"""A new user's first run, played through the windows only.

Finds the programs' widgets in the accessibility tree (AT-SPI), presses their buttons, types into
their fields with the keyboard (xdotool) and saves a picture of the screen at each step. Corvilo
has started "CVL Configurator" by itself; the user types the SIM's PIN into the PIN dialog, looks
at the connection settings, presses Connect in the configurator, then Connect, Disconnect and Quit
in the main window. With --wrong-pin the user mistypes the PIN and answers the configurator's
messages until it ends. With --journey the user also reads "Disconnected" after Disconnect, reads
the stored messages and sends one from the SMS window, and reads the GPS position in the GPS
window before Quit. With --connect-during-setup the user presses the main window's Connect while
the configurator identifies the modem. With --custom-settings-closed the user chooses the network
operator by hand in the configurator's preferences, asks there for the custom settings and closes
them without saving before Connect.

Exit status 0 when every step was seen; 1 with the accessibility tree saved on a failure.
"""
import argparse
import os
import re
import subprocess
import sys
import time

import pyatspi

CONFIGURATOR = "CVL Configurator"
CORVILO = "Corvilo"


def step(text):
    print("[demo] " + text, flush=True)


def detail(text):
    print("         " + text, flush=True)


class Failed(Exception):
    pass


class Driver:
    def __init__(self, out):
        self.out = out
        self.pictures = []

    # ---- the tree ----

    @staticmethod
    def application(name):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == name:
                    return app
            except Exception:  # an application that just went away
                continue
        return None

    def gone(self, name):
        """The application has left the desktop (looked up a few times: a lookup can miss)."""
        for _ in range(4):
            if self.application(name) is not None:
                return False
            time.sleep(0.25)
        return True

    @staticmethod
    def nodes(root, depth=0):
        if root is None or depth > 40:
            return
        yield root
        try:
            count = root.childCount
        except Exception:
            return
        for i in range(count):
            try:
                child = root.getChildAtIndex(i)
            except Exception:
                continue
            yield from Driver.nodes(child, depth + 1)

    @staticmethod
    def states(node):
        try:
            return node.getState()
        except Exception:
            return None

    @classmethod
    def showing(cls, node):
        s = cls.states(node)
        return s is not None and s.contains(pyatspi.STATE_SHOWING)

    @classmethod
    def enabled(cls, node):
        s = cls.states(node)
        return s is not None and s.contains(pyatspi.STATE_ENABLED) and s.contains(pyatspi.STATE_SENSITIVE)

    def find(self, app_name, roles, name=None, contains=None, visible=True, enabled=False, within=None):
        root = within if within is not None else self.application(app_name)
        for node in self.nodes(root):
            try:
                if node.getRole() not in roles:
                    continue
                text = node.name or ""
            except Exception:
                continue
            if name is not None and text != name:
                continue
            if contains is not None and contains.lower() not in text.lower():
                continue
            if visible and not self.showing(node):
                continue
            if enabled and not self.enabled(node):
                continue
            return node
        return None

    def texts(self, app_name, roles=(pyatspi.ROLE_LABEL,)):
        found = []
        for node in self.nodes(self.application(app_name)):
            try:
                if node.getRole() in roles and self.showing(node) and node.name:
                    found.append(node.name)
            except Exception:
                continue
        return found

    def wait(self, what, condition, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                result = condition()
            except Failed:
                raise
            except Exception:  # a widget that went away while it was read
                result = None
            if result:
                return result
            time.sleep(0.25)
        raise Failed("timed out after %d s waiting for %s" % (timeout, what))

    # ---- what a user does ----

    def press(self, node, what):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ("Press", "press", "click", "Toggle", "toggle"):
            if wanted in names:
                action.doAction(names.index(wanted))
                detail("pressed %s" % what)
                return
        raise Failed("%s offers no press action (%s)" % (what, ", ".join(names)))

    def press_button(self, app_name, name=None, contains=None):
        """Presses the enabled button of that name, found anew for each try: a node read a moment
        before can have been replaced (it then offers no action)."""
        what = name or contains

        def pressed():
            node = self.find(app_name, PUSH, name=name, contains=contains, enabled=True)
            if node is None:
                return False
            self.press(node, what)
            return True
        self.wait("the button %s pressed" % what, pressed, 60)

    def click_at(self, node, dx=None, dy=None):
        """A left click with the mouse into the node (its middle, or dx, dy from its corner)."""
        ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x = ext.x + (ext.width // 2 if dx is None else dx)
        y = ext.y + (ext.height // 2 if dy is None else dy)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)

    def type_into(self, field, text, what):
        field.queryComponent().grabFocus()
        focused = lambda: self.states(field).contains(pyatspi.STATE_FOCUSED)
        deadline = time.monotonic() + 3
        while not focused() and time.monotonic() < deadline:
            time.sleep(0.25)
        if not focused():
            # Another program's window is in front: the user clicks into the field.
            self.click_at(field)
            field.queryComponent().grabFocus()
        self.wait("the focus in %s" % what, focused, 10)
        subprocess.run(["xdotool", "type", "--delay", "80", text], check=True)
        detail("typed %d characters into %s" % (len(text), what))

    def picture(self, name, what):
        path = os.path.join(self.out, name)
        subprocess.run(["import", "-window", "root", path], check=True)
        self.pictures.append(path)
        step("Picture of %s: %s" % (what, path))

    def dump_tree(self):
        path = os.path.join(self.out, "failure-accessibility-tree.txt")
        with open(path, "w", encoding="utf-8") as f:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is None:
                    continue
                for node in self.nodes(app):
                    depth = 0
                    parent = node
                    while parent is not None and parent != app and depth < 40:
                        parent = parent.parent
                        depth += 1
                    try:
                        states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
                        f.write("%s%s \"%s\" [%s]\n" % ("  " * depth, node.getRoleName(), node.name,
                                                        " ".join(states)))
                    except Exception:
                        continue
        return path


PUSH = (pyatspi.ROLE_PUSH_BUTTON,)
FIELDS = (pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
WINDOWS = (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_ALERT)


def configurator_window(d):
    return d.find(CONFIGURATOR, (pyatspi.ROLE_FRAME,), name=CONFIGURATOR)


def no_message(d):
    """Raises when a program shows a message box the first run does not expect."""
    for app in (CONFIGURATOR, CORVILO):
        box = message_box(d, app)
        if box is not None:
            d.picture("unexpected-message.png", "the unexpected message")
            raise Failed("%s says: %s" % (app, box[1]))
    return None


def message_box(d, app):
    """A message of the application (an alert, or a dialog with OK and no field): (window, its
    text, its OK button or None) or None."""
    for window in d.nodes(d.application(app)):
        try:
            role = window.getRole()
            if role not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT) or not d.showing(window):
                continue
        except Exception:
            continue
        ok = d.find(app, PUSH, name="OK", within=window)
        if role == pyatspi.ROLE_DIALOG and (ok is None or d.find(app, FIELDS, within=window) is not None):
            continue
        labels = []
        for n in d.nodes(window):
            try:
                if n.getRole() == pyatspi.ROLE_LABEL and n.name and n.name not in labels:
                    labels.append(n.name)
            except Exception:
                continue
        if not labels:
            continue  # a window that is still being built or taken down
        return window, " ".join(labels).replace("\n", " "), ok


def pin_dialog(d):
    for window in d.nodes(d.application(CONFIGURATOR)):
        try:
            if window.getRole() != pyatspi.ROLE_DIALOG or not d.showing(window):
                continue
        except Exception:
            continue
        field = d.find(CONFIGURATOR, FIELDS, within=window)
        ok = d.find(CONFIGURATOR, PUSH, name="OK", within=window)
        if field is not None and ok is not None:
            return window, field, ok
    return None


def corvilo_status(d, wanted):
    """The main window shows one of the wanted texts (its status line)."""
    for text in d.texts(CORVILO):
        if text in wanted:
            return text
    return None


def counted_bytes(d):
    """A count of bytes above zero that the main window shows ("1.5KB", "12.0KB" ...), if any."""
    for text in d.texts(CORVILO):
        if re.match(r"^\d+(\.\d+)?(B|KB|MB|GB)$", text) and re.search(r"[1-9]", text):
            return text
    return None


def first_run(d, args):
    step("Waiting for Corvilo to start \"%s\" by itself" % CONFIGURATOR)
    d.wait("the configurator's window", lambda: no_message(d) or configurator_window(d), 120)
    step("The configurator identifies the modem")
    d.picture("1-configurator-identifying.png", "the configurator identifying the modem")
    d.wait("the configurator naming the device", lambda: no_message(d) or any(
        t for t in d.texts(CONFIGURATOR) if "Halvik" in t or args.device in t), 90)
    detail(" | ".join(d.texts(CONFIGURATOR)[:12]))
    if args.connect_during_setup:
        connect_during_setup(d)

    if args.pin:
        step("The configurator asks for the SIM's PIN")
        window, field, ok = d.wait("the PIN dialog", lambda: no_message(d) or pin_dialog(d), 120)
        pin = args.wrong_pin or args.pin
        d.type_into(field, pin, "the PIN field")
        d.picture("2-pin-dialog.png", "the PIN dialog")
        d.press(ok, "OK")
        if args.wrong_pin:
            return wrong_pin_end(d)

    step("The connection settings: waiting for the configurator's Connect button")
    find_connect = lambda: no_message(d) or d.find(CONFIGURATOR, PUSH, contains="Connect", enabled=True)
    d.wait("an enabled Connect button in the configurator", find_connect, 180)
    detail(" | ".join(d.texts(CONFIGURATOR)[:16]))
    d.picture("3-connection-settings.png", "the connection settings")
    if args.custom_settings_closed:
        custom_settings_closed(d)
    step("Accepting the settings: Connect in the configurator")
    d.press_button(CONFIGURATOR, contains="Connect")
    d.wait("the configurator's end after the hand-over", lambda: d.gone(CONFIGURATOR), 60)
    detail("the configurator handed the profile over and ended")

    step("Corvilo's main window: waiting until it is ready")
    d.wait("\"Ready\" in the main window", lambda: no_message(d) or corvilo_status(d, ("Ready",)), 180)
    button = d.wait("an enabled Connect button in the main window",
                    lambda: d.find(CORVILO, PUSH, name="Connect", enabled=True), 60)
    d.picture("4-main-window-ready.png", "the main window, ready")

    step("Connect in the main window")
    d.press_button(CORVILO, "Connect")
    d.wait("\"Connected\" in the main window", lambda: no_message(d) or corvilo_status(d, ("Connected",)), 180)
    button = d.wait("an enabled Disconnect button",
                    lambda: d.find(CORVILO, PUSH, name="Disconnect", enabled=True), 60)
    # The link carries traffic: the counters move.
    counted = d.wait("counters above zero in the main window", lambda: counted_bytes(d), 60)
    detail("the main window counts " + counted)
    time.sleep(1)  # the window's next paint
    d.picture("5-connected.png", "the main window, connected")

    step("Disconnect in the main window")
    d.press_button(CORVILO, "Disconnect")
    if args.journey:
        disconnected_readable(d)
    else:
        # "Disconnected", then "Ready" again once the device is initialised anew.
        d.wait("\"Disconnected\" or \"Ready\" in the main window",
               lambda: corvilo_status(d, ("Disconnected", "Ready")), 120)
        d.wait("an enabled Connect button again", lambda: d.find(CORVILO, PUSH, name="Connect", enabled=True), 60)
        time.sleep(1)
    d.picture("6-disconnected.png", "the main window, disconnected")
    if args.journey:
        sms_journey(d, args)
        if args.latitude:
            gps_journey(d, args)

    step("Quit from Corvilo's menu")
    quit_item = d.wait("the menu item \"Quit corvilo\"",
                       lambda: d.find(CORVILO, (pyatspi.ROLE_MENU_ITEM,), name="Quit corvilo", visible=False), 30)
    d.press(quit_item, "Quit corvilo")
    d.wait("Corvilo's end", lambda: d.gone(CORVILO), 60)
    detail("Corvilo ended")


def connect_during_setup(d):
    """Connect in the main window while the configurator is still at work: a click with the mouse,
    as a user does it, whatever state the button is in."""
    step("Connect in the main window while the configurator sets the modem up")
    button = d.wait("the main window's Connect button",
                    lambda: d.find(CORVILO, PUSH, name="Connect") or d.find(CORVILO, PUSH, name="Disconnect"), 60)
    detail("the button is %s" % ("enabled" if d.enabled(button) else "disabled"))
    d.click_at(button)
    detail("clicked Connect")
    if d.enabled(button):
        d.press(button, "Connect")
    time.sleep(2)
    d.picture("2-connect-during-setup.png", "the screen after Connect during the setup")
    window = configurator_window(d)
    if window is None:
        raise Failed("the configurator went away after Connect in the main window")
    # Back to the setup: a click into the configurator's window, at its lower left corner.
    ext = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    d.click_at(window, 4, ext.height - 4)


def custom_settings_closed(d):
    """The preferences' manual operator choice, its "Custom settings", and Close on the sheet that
    opens: nothing saved, so the setting in use stays."""
    step("The preferences: choosing the network operator by hand")
    tab = d.wait("the configurator's Preferences tab",
                 lambda: d.find(CONFIGURATOR, (pyatspi.ROLE_PAGE_TAB,), name="Preferences"), 30)
    d.click_at(tab)
    box = d.wait("the check box \"Select the network operator manually\"", lambda: d.find(
        CONFIGURATOR, (pyatspi.ROLE_CHECK_BOX,), name="Select the network operator manually", enabled=True), 30)
    # With the mouse: the check box opens a modal window, which a press action would wait for.
    d.click_at(box)

    def manual_window():
        for window in d.nodes(d.application(CONFIGURATOR)):
            try:
                if window.getRole() != pyatspi.ROLE_DIALOG or not d.showing(window):
                    continue
            except Exception:
                continue
            if d.find(CONFIGURATOR, PUSH, name="Custom settings", within=window, enabled=True) is not None:
                return window
        return None
    window = d.wait("the manual network selection window", manual_window, 60)
    d.picture("3a-manual-selection.png", "the manual network selection")
    d.press(d.find(CONFIGURATOR, PUSH, name="Custom settings", within=window), "Custom settings")

    def sheet():
        for node in d.nodes(d.application(CONFIGURATOR)):
            try:
                if node.getRole() not in WINDOWS or node.name != "Custom settings" or not d.showing(node):
                    continue
            except Exception:
                continue
            if d.find(CONFIGURATOR, PUSH, name="Close", within=node, enabled=True) is not None:
                return node
        return None
    window = d.wait("the custom settings sheet", sheet, 60)
    shown = []
    for node in d.nodes(window):
        try:
            if node.getRole() in FIELDS:
                t = node.queryText()
                shown.append(t.getText(0, t.characterCount))
        except Exception:
            continue
    detail("the sheet's fields: %s" % " | ".join(shown))
    d.picture("3b-custom-settings.png", "the custom settings sheet")
    step("Closing the custom settings without saving")
    d.press(d.find(CONFIGURATOR, PUSH, name="Close", within=window), "Close")
    d.wait("the custom settings sheet to close", lambda: sheet() is None, 30)
    # The setting in use comes back; the Connect button stays enabled for a few seconds on end.
    since = [None]

    def settled():
        if d.find(CONFIGURATOR, PUSH, contains="Connect", enabled=True) is None or no_message(d):
            since[0] = None
            return False
        since[0] = since[0] or time.monotonic()
        return time.monotonic() - since[0] > 3
    d.wait("an enabled Connect button in the configurator after Close", settled, 180)
    detail(" | ".join(d.texts(CONFIGURATOR)[:16]))
    d.picture("3c-after-close.png", "the configurator after Close")


def disconnected_readable(d):
    """After Disconnect the status line says "Disconnected" and keeps saying it while the device is
    initialised anew, until the user does something else."""
    d.wait("\"Disconnected\" in the main window", lambda: corvilo_status(d, ("Disconnected",)), 120)
    since = time.monotonic()
    d.wait("an enabled Connect button again", lambda: d.find(CORVILO, PUSH, name="Connect", enabled=True), 60)
    # The initialisation after the hang-up takes a few seconds: the line must still say so after it.
    # Only the signal check may pass over it for a moment.
    passing = "Checking signal strength..."
    checks = 0
    while time.monotonic() - since < 8:
        shown = d.texts(CORVILO)
        if passing in shown:
            checks += 1
        elif "Disconnected" not in shown:
            d.picture("6-disconnected-gone.png", "the main window after Disconnect")
            raise Failed("\"Disconnected\" gave way after %.1f s; the main window shows: %s"
                         % (time.monotonic() - since, " | ".join(shown)))
        time.sleep(0.25)
    d.wait("\"Disconnected\" after the signal check", lambda: corvilo_status(d, ("Disconnected",)), 10)
    detail("\"Disconnected\" stayed for %.0f s%s" % (time.monotonic() - since,
                                                      ", a signal check passed over it" if checks else ""))


def window_from_menu(app, item, title):
    """The window a menu item of "corvilo" opens. The item's action answers only once the window is
    set up: on a loaded machine the answer can come after the accessibility bus stopped waiting."""
    import corvilo_ui as ui
    for attempt in range(2):
        try:
            ui.menu(app, "corvilo", item, timeout=120)
        except Exception as e:
            detail("the menu item's action: %s" % e)
        window = ui.wait("the window %s" % item, lambda: next(
            (w for w in ui.windows(app) if (title.search(w.name) if hasattr(title, "search") else w.name == title)),
            None), timeout=60, quiet=attempt == 0)
        if window:
            return window
    raise Failed("no window after the menu item %s" % item)


def sms_journey(d, args):
    import corvilo_ui as ui
    app = ui.application(CORVILO)
    step("SMS: the stored messages in the inbox")
    sms = window_from_menu(app, "SMS...", re.compile(r" - SMS$"))
    ui.click_named(sms, "Get")
    for text in args.sms_in:
        ui.wait_for(sms, "the message \"%s\" in the inbox" % text, role="table cell", name=text, timeout=90)
        detail("inbox: %s" % text)
    d.picture("7-sms-inbox.png", "the SMS inbox")

    step("SMS: a message written and sent")
    before = set(w.name for w in ui.windows(app))
    ui.click_named(sms, "New")
    compose = ui.wait("a compose window", lambda: next(
        (w for w in ui.windows(app) if "New SMS" in w.name and w.name not in before), None))

    def editable_texts():
        found = ui.find_all(compose, pred=lambda n: n.getRoleName() in ("text", "entry", "paragraph")
                            and n.getState().contains(pyatspi.STATE_EDITABLE))
        return found if len(found) >= 2 else None
    fields = ui.wait("the compose window's receiver and text fields", editable_texts)
    receiver, body = fields[0], fields[-1]
    ui.focus(receiver)
    time.sleep(0.3)
    ui.type_text(SMS_NUMBER)
    ui.keys("Return")
    # Letters outside the keyboard's layout are typed through a key remapped for each of them; on a
    # loaded machine one can get lost. The user sees it and types the text again.
    typed = lambda: ui.text_of(body, False).replace("\u2029", "\n").strip() == args.sms_out
    for attempt in range(4):
        if attempt < 2:
            ui.focus(body)
            time.sleep(0.3)
            ui.keys("ctrl+a")
            subprocess.run(["xdotool", "type", "--delay", "60", args.sms_out], check=True)
        else:
            # Typing lost letters twice: the user pastes the text instead.
            ui.paste_text(body, args.sms_out)
        if ui.wait("the typed text in the compose window", typed, timeout=20, quiet=attempt < 3):
            break
        detail("%s again: the window showed %s" % ("typed" if attempt < 1 else "pasted", ui.text_of(body, False)))
    d.picture("8-sms-compose.png", "the message written")
    ui.click_named(compose, "Send")

    def sent_text():
        # The parts of a long message go out one after another: their texts joined.
        texts = []
        for line in ui.transcript_lines(r" P [0-9A-Fa-f]"):
            pdu = line.split(" P ", 1)[1].replace("\\x1a", "").replace("\\r", "").replace("\\n", "").strip()
            try:
                number, text = ui.submit_pdu(pdu)
            except Exception:
                continue
            if number == SMS_NUMBER:
                texts.append(text)
        return "".join(texts) == args.sms_out
    d.wait("the typed message in the PDUs the modem received", sent_text, 90)
    parts = len(ui.transcript_lines(r" R AT\+CMGS=\d+"))
    detail("the modem received the message in %d part(s)" % parts)
    ui.act_on(sms, "the Sent mailbox", role="table cell", name="Sent")
    ui.wait_for(sms, "the sent message in Sent", role="table cell", name=args.sms_out, timeout=30)
    d.picture("9-sms-sent.png", "the Sent mailbox")


def gps_journey(d, args):
    import corvilo_ui as ui
    app = ui.application(CORVILO)
    step("GPS: the position in the GPS window")
    gps = window_from_menu(app, "GPS", "GPS")
    ui.click_named(gps, "GPS on")
    ui.wait("the receiver command at the modem", lambda: ui.transcript_lines(r" R AT\*E2GPSCTL=1,1,0"), timeout=30)
    if args.no_fix_first:
        ui.wait_for(gps, "the status Searching", role="text", name="Status",
                    pred=lambda n: ui.text_of(n, False) == "Searching", timeout=30)
        if ui.find(gps, role="text", name="Latitude", pred=lambda n: ui.text_of(n, False).startswith(args.latitude)):
            raise Failed("a position shows while the receiver has no fix")
        d.picture("10-gps-searching.png", "the GPS window without a fix")
    latitude = ui.wait_for(gps, "the latitude %s" % args.latitude, role="text", name="Latitude",
                           pred=lambda n: ui.text_of(n, False).startswith(args.latitude), timeout=60)
    longitude = ui.wait_for(gps, "the longitude %s" % args.longitude, role="text", name="Longitude",
                            pred=lambda n: ui.text_of(n, False).startswith(args.longitude), timeout=10)
    ui.wait_for(gps, "the status Locked and tracking", role="text", name="Status",
                pred=lambda n: ui.text_of(n, False) == "Locked and tracking", timeout=10)
    detail("position %s, %s" % (ui.text_of(latitude, False), ui.text_of(longitude, False)))
    d.picture("11-gps-position.png", "the GPS window with the position")
    ui.click_named(gps, "GPS off")
    ui.wait("the receiver switched off", lambda: ui.transcript_lines(r" R AT\*E2GPSCTL=0,1,0"), timeout=30)


SMS_NUMBER = "+4917612345678"


def wrong_pin_end(d):
    step("The SIM refuses the PIN: the configurator's messages, answered with OK")
    d.wait("the PIN dialog to close", lambda: pin_dialog(d) is None, 30)
    seen = 0
    deadline = time.monotonic() + 120
    while not d.gone(CONFIGURATOR) and time.monotonic() < deadline:
        box = message_box(d, CONFIGURATOR)
        if box is None:
            time.sleep(0.25)
            continue
        window, text, ok = box
        seen += 1
        detail("message: %s" % text)
        if ok is None:
            raise Failed("a message without OK: %s" % text)
        if seen == 1:
            d.picture("3-wrong-pin.png", "the configurator's message on the wrong PIN")
        d.press(ok, "OK")
        time.sleep(0.5)
    if not d.gone(CONFIGURATOR):
        raise Failed("the configurator did not end after the wrong PIN")
    if seen == 0:
        raise Failed("the configurator ended without a message")
    detail("the configurator ended")
    time.sleep(2)
    d.picture("4-after-the-configurator.png", "the screen after the configurator's end")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder of the pictures")
    parser.add_argument("--pin", default="", help="the SIM's PIN; empty: the SIM asks for none")
    parser.add_argument("--wrong-pin", default="", help="type this PIN instead of the right one")
    parser.add_argument("--device", default="TR620", help="the model the configurator names")
    parser.add_argument("--connect-during-setup", action="store_true",
                        help="press the main window's Connect while the configurator runs")
    parser.add_argument("--custom-settings-closed", action="store_true",
                        help="open the custom settings from the manual choice and close them unsaved")
    parser.add_argument("--journey", action="store_true", help="also SMS and GPS after the first connection")
    parser.add_argument("--sms-in", action="append", default=[], help="a stored message the inbox shows")
    parser.add_argument("--sms-out", default="Meet at the station at 8", help="the message the user sends")
    parser.add_argument("--latitude", default="", help="how the GPS latitude begins; empty: no GPS")
    parser.add_argument("--longitude", default="", help="how the GPS longitude begins")
    parser.add_argument("--no-fix-first", action="store_true", help="the receiver has no fix at first")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    d = Driver(args.out)
    try:
        first_run(d, args)
    except (Failed, subprocess.CalledProcessError) as e:
        print("[demo] FAILED: %s" % e, file=sys.stderr, flush=True)
        try:
            d.picture("failure.png", "the screen at the failure")
        except Exception:
            pass
        print("[demo] the accessibility tree: %s" % d.dump_tree(), file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
