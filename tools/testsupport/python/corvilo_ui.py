"""Driving the programs through their windows, as a user does: the accessibility tree (pyatspi),
keys typed with xdotool, and a picture of the screen at every step.

The run (corvilo-demo --drive) gives: CORVILO_TEST_OUT (pictures, trees), CORVILO_TEST_TRANSCRIPT
(the modem simulator's transcript), CORVILO_TEST_APP_LOG, CORVILO_TEST_ROOT, CORVILO_TEST_APP (the
program), CORVILO_TEST_DAEMON_LOG (the daemon's log, with its manager lines), and for a program the
driver starts that must see the plugged-in modem: CORVILO_TEST_PRELOAD and CORVILO_TEST_UMOCKDEV_DIR;
CORVILO_TEST_USB_CONTROL, where usb_control() unplugs the modem and plugs it in again.
"""

import os
import re
import subprocess
import sys
import time

import pyatspi

OUT = os.environ.get("CORVILO_TEST_OUT", ".")
PHASE = os.environ.get("CORVILO_TEST_PHASE", "run")
_step = [0]
_apps = []


def prepare(work=None):
    """Before the application starts the run calls the driver once with the phase "prepare": the
    work (files in CORVILO_TEST_ROOT and CORVILO_TEST_SHARE) runs then, and the driver ends."""
    if PHASE != "prepare":
        return
    if work:
        work()
    sys.exit(0)


def log(text):
    print("[user] " + text, flush=True)


def screenshot(name):
    _step[0] += 1
    path = os.path.join(OUT, "%02d-%s.png" % (_step[0], name))
    subprocess.run(["import", "-window", "root", path], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log("screen: " + path)
    return path


def _tree(node, depth, lines):
    try:
        states = node.getState().getStates()
        flags = ",".join(pyatspi.stateToString(s) for s in states
                         if s in (pyatspi.STATE_SHOWING, pyatspi.STATE_ENABLED, pyatspi.STATE_FOCUSED,
                                  pyatspi.STATE_CHECKED, pyatspi.STATE_SELECTED))
        lines.append("%s%s \"%s\" [%s] %s" % ("  " * depth, node.getRoleName(), node.name, flags, text_of(node, False)))
        if depth > 40:
            return
        for child in node:
            if child is not None:
                _tree(child, depth + 1, lines)
    except Exception as e:  # a node that went away while it was read
        lines.append("%s<gone: %s>" % ("  " * depth, e))


def dump_tree(name="tree"):
    lines = []
    for app in _apps:
        _tree(app, 0, lines)
    path = os.path.join(OUT, name + ".txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    log("accessibility tree: " + path)


def fail(text):
    log("FAILED: " + text)
    screenshot("failure")
    dump_tree("failure-tree")
    sys.exit(1)


def wait(what, fn, timeout=30.0, interval=0.25, quiet=False):
    """Polls fn until it gives a true value; that value, or fail() after the time-out (None when
    quiet)."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = fn()
        except Exception:  # nodes come and go while windows open and close
            value = None
        if value:
            return value
        if time.monotonic() > end:
            if quiet:
                return None
            fail("waited %.0f s for %s" % (timeout, what))
        time.sleep(interval)


def application(name, timeout=90.0, pred=None):
    """The application of that name on the accessibility bus (for which pred holds)."""
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name and (pred is None or pred(app)):
                return app
        return None
    app = wait("the application %s on the accessibility bus" % name, find, timeout)
    if app not in _apps:
        _apps.append(app)
    return app


def is_showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def is_enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def text_of(node, name_first=True):
    """What the control shows: a text's contents, else its name."""
    try:
        t = node.queryText()
        content = t.getText(0, t.characterCount)
        if content or not name_first:
            return content
    except NotImplementedError:
        pass
    except Exception:
        pass
    return node.name if name_first else ""


def find_all(root, role=None, name=None, showing=True, pred=None, limit=None):
    """Nodes below root by role name ("push button"), name (text or compiled pattern) and test."""
    found = []

    def matches(node):
        if role is not None and node.getRoleName() != role:
            return False
        if name is not None:
            if hasattr(name, "search"):
                if not name.search(node.name or ""):
                    return False
            elif node.name != name:
                return False
        if showing and not is_showing(node):
            return False
        return pred(node) if pred else True

    def walk(node, depth):
        if limit and len(found) >= limit:
            return
        try:
            if matches(node):
                found.append(node)
            if depth > 40:
                return
            for child in node:
                if child is not None:
                    walk(child, depth + 1)
        except Exception:
            pass

    walk(root, 0)
    return found


def find(root, role=None, name=None, showing=True, pred=None):
    nodes = find_all(root, role, name, showing, pred, limit=1)
    return nodes[0] if nodes else None


def wait_for(root, what, role=None, name=None, showing=True, pred=None, timeout=30.0):
    return wait(what, lambda: find(root, role, name, showing, pred), timeout)


def window(app, title, timeout=30.0):
    """A top-level window (frame or dialog) of the application whose title matches."""
    def top():
        for child in app:
            if child is None:
                continue
            if not is_showing(child):
                continue
            if (title.search(child.name) if hasattr(title, "search") else child.name == title):
                return child
        return None
    return wait("the window %s" % (title.pattern if hasattr(title, "pattern") else '"%s"' % title), top, timeout)


def windows(app):
    return [c for c in app if c is not None and is_showing(c)]


def open_preferences(app):
    """Corvilo's Preferences window, opened from its menu and waited for in front."""
    menu(app, "corvilo", "Preferences...")
    prefs = window(app, "Preferences")
    wait("the Preferences window active", lambda: prefs.getState().contains(pyatspi.STATE_ACTIVE))
    return prefs


def store_preferences(values):
    """Settings in the test root's preferences of Corvilo, as its preferences window stores them
    (to be called before the programs start)."""
    import plistlib
    config = os.environ.get("XDG_CONFIG_HOME", "")
    if not config.startswith("/"):
        config = os.environ["HOME"] + "/.config"
    folder = os.environ["CORVILO_TEST_ROOT"] + config + "/corvilo"
    path = folder + "/org.corvilo.Corvilo.plist"
    stored = {}
    if os.path.exists(path):
        with open(path, "rb") as f:
            stored = plistlib.load(f)
    stored.update(values)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(stored, f)


def wait_closed(window, what, timeout=30.0):
    """Waits until the window no longer shows (or has gone from the tree)."""
    def closed():
        try:
            return not is_showing(window)
        except Exception:  # gone from the tree
            return True
    return wait(what, closed, timeout)


def act(node, names=("Press", "press", "click", "Click", "Toggle", "toggle", "SetFocus")):
    """Runs the node's first action with one of the names (a button's press, a menu item's click)."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in names:
            action.doAction(i)
            return
    if action.nActions:
        action.doAction(0)
        return
    raise RuntimeError("%s \"%s\" offers no action" % (node.getRoleName(), node.name))


def act_on(root, what, role=None, name=None, showing=True, pred=None, timeout=30.0):
    """Finds a node and runs its action, finding it again when it went away in between (a table
    whose rows are rebuilt after a change replaces its cells' accessible objects)."""
    def found_and_done():
        act(find(root, role, name, showing, pred))
        return True
    return wait(what, found_and_done, timeout)


def press(root, name, role="push button", timeout=30.0):
    node = wait_for(root, "the %s \"%s\"" % (role, name), role=role, name=name,
                    pred=is_enabled, timeout=timeout)
    log("press %s \"%s\"" % (role, name))
    act(node)
    return node


def menu(app, *path, timeout=30.0):
    """Chooses an enabled menu item through the menu bar: menu(app, "corvilo", "SMS...")."""
    bar = wait_for(app, "the menu bar", role="menu bar", timeout=timeout)
    node = bar
    for i, title in enumerate(path):
        last = i == len(path) - 1
        target = wait("the menu entry \"%s\"%s" % (title, " (enabled)" if last else ""),
                      lambda: find(node, name=title, showing=False,
                                   pred=lambda n: n.getRoleName() in ("menu", "menu item")
                                   and (not last or is_enabled(n))), timeout)
        if not last:
            node = target
            continue
        log("menu " + " > ".join(path))
        act(target)
        return target


def menu_item(app, *path):
    """The menu item at the path, or None (without choosing it)."""
    node = find(app, role="menu bar")
    for title in path:
        if node is None:
            return None
        node = find(node, name=title, showing=False, pred=lambda n: n.getRoleName() in ("menu", "menu item"))
    return node


def click(node):
    """A left click in the middle of the node, with the mouse."""
    x, y, w, h = geometry(node)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)


def click_named(root, name, timeout=30.0):
    """Clicks the enabled control of that accessible name (an image button has only its name)."""
    node = wait_for(root, "the control \"%s\"" % name, name=name, pred=is_enabled, timeout=timeout)
    log("click \"%s\"" % name)
    click(node)
    return node


def keys(*combos):
    """Keys to the focused window: keys("ctrl+g")."""
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(combos), check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def focus(node):
    try:
        node.queryComponent().grabFocus()
    except Exception:
        pass


def set_text(node, text):
    """Replaces an editable text as typing does: focus, select all, type."""
    focus(node)
    time.sleep(0.2)
    keys("ctrl+a")
    type_text(text)


def paste_text(node, text):
    """Replaces an editable text as a user pastes it: the text on the clipboard, focus, select
    all, paste. For when typed keys get lost (xdotool remaps a key for each letter outside the
    keyboard's layout, and a slow program can read the key after it was remapped again)."""
    subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode("utf-8"), check=True)
    focus(node)
    time.sleep(0.2)
    keys("ctrl+a")
    keys("ctrl+v")


def geometry(node):
    ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return ext.x, ext.y, ext.width, ext.height


def set_check(root, name, on):
    """Clicks the check box until it shows the state."""
    box = wait_for(root, "the check box \"%s\"" % name, role="check box", name=name, pred=is_enabled)
    if box.getState().contains(pyatspi.STATE_CHECKED) != on:
        log("%s \"%s\"" % ("check" if on else "uncheck", name))
        click(box)
        wait("\"%s\" %s" % (name, "checked" if on else "unchecked"),
             lambda: box.getState().contains(pyatspi.STATE_CHECKED) == on)


def set_field_beside(root, check_name, text):
    """Types the text into the enabled field on the check box's row."""
    box = wait_for(root, "the check box \"%s\"" % check_name, role="check box", name=check_name)
    _, y, _, h = geometry(box)

    def beside(field):
        _, fy, _, fh = geometry(field)
        return abs((fy + fh // 2) - (y + h // 2)) < h
    field = wait_for(root, "the field beside \"%s\"" % check_name, role="text",
                     pred=lambda n: is_enabled(n) and beside(n))
    # A loaded machine may take keys before the field's text is selected: typed again then.
    for attempt in range(3):
        log("type %s beside \"%s\"" % (text, check_name))
        set_text(field, text)
        if wait("\"%s\" in the field beside \"%s\"" % (text, check_name),
                lambda: text_of(field, False) == text, timeout=10, quiet=attempt < 2):
            return


def transcript():
    path = os.environ.get("CORVILO_TEST_TRANSCRIPT", "")
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except OSError:
        return ""


def transcript_lines(pattern):
    rx = re.compile(pattern)
    return [line for line in transcript().splitlines() if rx.search(line)]


# GSM 03.38 default alphabet (the basic table; the extension table is not needed by the tests).
_GSM7 = ("@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞ\x1bÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
         "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà")


def submit_pdu(pdu):
    """(destination, text) of an SMS-SUBMIT as typed after +CMGS in PDU mode (with its SMSC part)."""
    b = bytes.fromhex(pdu.strip())
    i = 1 + b[0]                      # the SMSC part
    first = b[i]
    i += 2                            # first octet, message reference
    digits = b[i]
    toa = b[i + 1]
    raw = b[i + 2:i + 2 + (digits + 1) // 2]
    number = "".join("%d%d" % (x & 0xF, x >> 4) for x in raw)[:digits]
    if toa == 0x91:
        number = "+" + number
    i += 2 + (digits + 1) // 2
    dcs = b[i + 1]
    i += 2
    vpf = (first >> 3) & 3
    i += {0: 0, 2: 1}.get(vpf, 7)
    udl = b[i]
    ud = b[i + 1:]
    header = 0
    if first & 0x40:
        header = ud[0] + 1
    if dcs & 0x0C == 0x08:
        return number, ud[header:udl].decode("utf-16-be")
    skip = (header * 8 + 6) // 7 if header else 0
    bits = int.from_bytes(ud[::-1], "big")
    septets = [(bits >> (7 * k)) & 0x7F for k in range(udl)]
    return number, "".join(_GSM7[s] for s in septets[skip:])


def _control(path, command):
    """One command line to a test bed's control socket; its reply line."""
    import socket
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(path)
        s.sendall((command + "\n").encode())
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    return reply.decode(errors="replace").strip()


def usb_control(command):
    """Unplugs the modem's USB device from the test bed ("unplug") or plugs it in again ("plug")."""
    text = _control(os.environ["CORVILO_TEST_USB_CONTROL"], command)
    log("usb: %s -> %s" % (command, text))
    if text != "OK":
        fail("the test bed refused \"%s\": %s" % (command, text))


def modem_control(command):
    """One command to the modem simulator ("drop msg", "return msg"); its reply line, or fail()
    on an error reply."""
    text = _control(os.environ.get("CORVILO_TEST_MODEM_CONTROL", ""), command)
    log("modem: %s -> %s" % (command, text))
    if not text.startswith("OK"):
        fail("the modem simulator refused \"%s\": %s" % (command, text))
    return text
