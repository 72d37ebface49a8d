"""Update checks as a user meets them, in an edition with the update feature, against an update
service on this machine: "Check for Updates..." posts the software details, follows the appcast the
service names and fetches the offered package. A package signed with another key is refused with a
message; a package signed with the product's key reaches the install step (the privileged launcher
is asked to run the update helper on it)."""

import base64
import hashlib
import http.server
import os
import plistlib
import re
import socket
import subprocess
import threading
import urllib.parse

import corvilo_ui as ui

ROOT = os.environ.get("CORVILO_TEST_ROOT", "")
SHARE = os.environ.get("CORVILO_TEST_SHARE", "")
KEYS = os.path.join(ROOT, "update-keys")
PORT_FILE = os.path.join(ROOT, "update-port")
PACKAGE = b"!<arch>\ncorvilo 9.9.9 test package\n" * 64
OFFERED = "9.9.9"


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def prepare():
    # The edition: a copy of the shipped repository with the update feature on.
    edition = os.path.join(SHARE, "corvilo_app_repository.plist")
    with open(edition, "rb") as f:
        repository = plistlib.load(f)
    repository["corvilo"]["UpdateFeatureActivated"] = True
    os.remove(edition)  # a link to the shipped file
    with open(edition, "wb") as f:
        plistlib.dump(repository, f)
    # The product's key (the public half in the share folder) and a stranger's key.
    os.makedirs(KEYS, exist_ok=True)
    for name in ("product", "stranger"):
        openssl("genpkey", "-algorithm", "ed25519", "-out", os.path.join(KEYS, name + ".pem"))
    openssl("pkey", "-in", os.path.join(KEYS, "product.pem"), "-pubout", "-out", os.path.join(SHARE, "update-key.pem"))
    # The update service on a free loopback port.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    with open(PORT_FILE, "w") as f:
        f.write(str(port))
    info = os.path.join(SHARE, "Info.plist")
    if os.path.lexists(info):
        os.remove(info)
    with open(info, "wb") as f:
        plistlib.dump({"CFBundleIdentifier": "org.corvilo.Corvilo", "CFBundleName": "Corvilo",
                       "CFBundleShortVersionString": os.environ["CORVILO_TEST_VERSION"],
                       "CFBundleVersion": os.environ["CORVILO_TEST_VERSION"],
                       "QXUpdateScriptHost": "127.0.0.1:%d" % port, "QXUpdateScriptPath": "/swupdate/details"}, f)


ui.prepare(prepare)


def signature(key):
    package = os.path.join(KEYS, "package.deb")
    with open(package, "wb") as f:
        f.write(PACKAGE)
    sig = os.path.join(KEYS, "package.sig")
    openssl("pkeyutl", "-sign", "-rawin", "-inkey", os.path.join(KEYS, key + ".pem"), "-in", package, "-out", sig)
    with open(sig, "rb") as f:
        return base64.b64encode(f.read()).decode()


with open(PORT_FILE) as f:
    PORT = int(f.read())
BASE = "http://127.0.0.1:%d" % PORT
state = {"key": "stranger", "details": []}


class Service(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = urllib.parse.parse_qs(self.rfile.read(length).decode())
        state["details"].append(form)
        self.reply(plistlib.dumps({"updateApplCastURL": BASE + "/appcast.xml", "updateType": 2}), "text/xml")

    def do_GET(self):
        if self.path == "/appcast.xml":
            item = ('<enclosure url="%s/corvilo_%s_all.deb" length="%d" version="%s" sha256="%s" edSignature="%s"/>'
                    % (BASE, OFFERED, len(PACKAGE), OFFERED, hashlib.sha256(PACKAGE).hexdigest(),
                       signature(state["key"])))
            body = ('<?xml version="1.0"?><rss version="2.0"><channel><title>corvilo</title><item>'
                    '<title>corvilo %s</title>%s</item></channel></rss>' % (OFFERED, item)).encode()
            self.reply(body, "application/rss+xml")
        elif self.path == "/corvilo_%s_all.deb" % OFFERED:
            self.reply(PACKAGE, "application/vnd.debian.binary-package")
        else:
            self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Service)
threading.Thread(target=server.serve_forever, daemon=True).start()

app = ui.application("Corvilo")
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled, timeout=240)

# A package signed with another key: refused, and the user is told.
ui.menu(app, "corvilo", "Check for Updates...")
refusal = ui.wait_for(app, "the refusal", role="label",
                      name=re.compile(r"^The update was not installed: the package is refused: "), timeout=60)
ui.log("message: %s" % refusal.name)
if "signature" not in refusal.name:
    ui.fail("the refusal does not name the signature: %r" % refusal.name)
ui.screenshot("refused")
details = state["details"][-1] if state["details"] else {}
if details.get("sd_uploader_form_bundle_short_version_str") != [os.environ["CORVILO_TEST_VERSION"]]:
    ui.fail("the service did not get the software details: %r" % details)
# The first-start check at start-up may have met the same package: each refusal is told once.
message = refusal.name
# The second comes when the first is closed, at once or seconds later on a loaded machine.


def closed(label):
    try:
        return not ui.is_showing(label)
    except Exception:  # the closed alert's objects are gone
        return True


told = 0
while True:
    label = ui.wait("the message", lambda: ui.find(app, role="label", name=message), timeout=10, quiet=True)
    if not label:
        break
    told += 1
    if told > 2:
        ui.fail("the refusal was told %d times" % told)
    ui.press(app, "OK")
    ui.wait("the message to close", lambda: closed(label), timeout=10)
if os.path.exists(os.environ["CORVILO_TEST_LAUNCHER_LOG"]) and "qxupdate-install" in open(
        os.environ["CORVILO_TEST_LAUNCHER_LOG"]).read():
    ui.fail("the refused package reached the install step")

# The product's signature: the launcher is asked to run the update helper on the package.
state["key"] = "product"
ui.menu(app, "corvilo", "Check for Updates...")


def install_step():
    try:
        with open(os.environ["CORVILO_TEST_LAUNCHER_LOG"]) as f:
            return [line for line in f if "qxupdate-install" in line and "corvilo_%s_all.deb" % OFFERED in line]
    except OSError:
        return None


ui.log("install step: %s" % ui.wait("the install step", install_step, timeout=60)[0].strip())
server.shutdown()
ui.log("passed")
