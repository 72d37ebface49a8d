"""SMS from the SMS windows, on the simulated TR620 (its network refuses messages of 100 octets or
more): the message the modem holds shows in the inbox, a message written and sent reaches the
modem, a refused one is shown as not sent, and a message deleted in the window leaves the modem."""

import re
import time

import corvilo_ui as ui

ui.prepare()

SHORT_TEXT = "Meet at the station at 8"
LONG_TEXT = ("This message is far too long for the network of this test: it fills more than one "
             "hundred octets, so the modem refuses it")
NUMBER = "+4917612345678"

app = ui.application("Corvilo")
# The device is ready when Connect can be pressed.
ui.wait_for(app, "Connect enabled", role="push button", name="Connect", pred=ui.is_enabled, timeout=240)
ui.screenshot("ready")

ui.menu(app, "corvilo", "SMS...", timeout=120)
sms = ui.window(app, re.compile(r" - SMS$"))
ui.screenshot("sms-window")

# Get: the modem's stored message shows in the inbox.
ui.click_named(sms, "Get")
ui.wait_for(sms, "the stored message in the inbox", role="table cell", name="hellohello", timeout=60)
ui.screenshot("inbox")


def compose_and_send(text):
    before = set(w.name for w in ui.windows(app))
    ui.click_named(sms, "New")
    compose = ui.wait("a compose window", lambda: next(
        (w for w in ui.windows(app) if "New SMS" in w.name and w.name not in before), None))
    def editable_texts():
        found = ui.find_all(compose, pred=lambda n: n.getRoleName() in ("text", "entry", "paragraph")
                            and n.getState().contains(ui.pyatspi.STATE_EDITABLE))
        return found if len(found) >= 2 else None
    fields = ui.wait("the compose window's receiver and text fields", editable_texts)
    receiver, body = fields[0], fields[-1]
    ui.focus(receiver)
    time.sleep(0.3)
    ui.type_text(NUMBER)
    ui.keys("Return")
    ui.focus(body)
    time.sleep(0.3)
    ui.type_text(text)
    ui.screenshot("compose")
    ui.click_named(compose, "Send")
    return compose


# A short message goes out: the modem receives AT+CMGS and the PDU of the typed text.
compose_and_send(SHORT_TEXT)


def sent_pdus():
    return [line.split(" P ", 1)[1].replace("\\x1a", "").replace("\\r", "").replace("\\n", "").strip()
            for line in ui.transcript_lines(r" P [0-9A-Fa-f]")]


def decoded():
    out = []
    for pdu in sent_pdus():
        try:
            out.append(ui.submit_pdu(pdu))
        except Exception:
            pass
    return out


ui.wait("AT+CMGS in the modem's transcript", lambda: ui.transcript_lines(r" R AT\+CMGS=\d+"), timeout=60)
ui.wait("the typed text in a PDU the modem received", lambda: (NUMBER, SHORT_TEXT) in decoded(), timeout=30)
ui.log("the modem received %s" % ui.transcript_lines(r" R AT\+CMGS=\d+")[0].strip())
ui.log("decoded: %s" % (decoded(),))
ui.screenshot("sent")

# Sent: the message is in the Sent mailbox.
ui.act_on(sms, "the Sent mailbox", role="table cell", name="Sent")
ui.wait_for(sms, "the sent message in Sent", role="table cell", name=SHORT_TEXT, timeout=30)

# A long message is refused: the failure line shows, whole, and the message stays in the Outbox,
# marked as not sent.
compose_and_send(LONG_TEXT)
status = ui.wait_for(sms, "the failure in the status line", role=None,
                     pred=lambda n: ui.text_of(n).startswith("Sending failed - "), timeout=60)
ui.log("status line: %s" % ui.text_of(status))
ui.screenshot("send-failed")
ui.act_on(sms, "the Outbox mailbox", role="table cell", name="Outbox")
ui.wait_for(sms, "the refused message in the Outbox", role="table cell", name=LONG_TEXT, timeout=30)
ui.wait_for(sms, "the mark of the refused message", role="table cell", name="Not sent", timeout=30)
ui.screenshot("outbox-not-sent")
if any(t == LONG_TEXT for _, t in decoded()):
    ui.fail("the refused message shows as sent to the modem")

# Deleting the inbox message: it goes to the Trash and its copy on the modem is deleted.
ui.act_on(sms, "the Inbox mailbox", role="table cell", name="Inbox")
cell = ui.wait_for(sms, "the stored message in the inbox", role="table cell", name="hellohello")
ui.click(cell)
ui.keys("Delete")
ui.wait("AT+CMGD in the modem's transcript", lambda: ui.transcript_lines(r" R AT\+CMGD=1\b"), timeout=60)
ui.act_on(sms, "the Trash mailbox", role="table cell", name="Trash")
ui.wait_for(sms, "the deleted message in the Trash", role="table cell", name="hellohello", timeout=30)
ui.screenshot("deleted")
ui.log("passed")
