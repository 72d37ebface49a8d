#!/usr/bin/env python3
"""Draws the SMS windows' images (run by hand; the outputs are committed).

Without arguments: the SMS library's own PNG images into images/. With a folder: the main
application's "SMS" module images as TIFF files into that folder."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CONTROLS = os.path.join(HERE, "..", "..", "..", "..", "controls", "QXControls", "resources")
sys.path.insert(0, CONTROLS)
from make_images import write_png  # noqa: E402
from make_look_images import write_tiff  # noqa: E402

SS = 4  # samples per pixel edge


class Canvas:
    """A list of shapes, each a test (x, y) -> bool and a colour; later shapes paint over."""

    def __init__(self, w, h):
        self.w, self.h, self.shapes = w, h, []

    def add(self, test, colour):
        self.shapes.append((test, colour))

    def rect(self, x0, y0, x1, y1, colour):
        self.add(lambda x, y: x0 <= x < x1 and y0 <= y < y1, colour)

    def circle(self, cx, cy, r, colour):
        self.add(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour)

    def ring(self, cx, cy, r, width, colour):
        self.add(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2, colour)

    def line(self, ax, ay, bx, by, width, colour):
        def test(x, y):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
            return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2
        self.add(test, colour)

    def polygon(self, points, colour):
        def test(x, y):
            inside = False
            j = len(points) - 1
            for i, (xi, yi) in enumerate(points):
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    inside = not inside
                j = i
            return inside
        self.add(test, colour)

    def pixels(self):
        rows = []
        for py in range(self.h):
            row = []
            for px in range(self.w):
                acc = [0.0, 0.0, 0.0, 0.0]
                for sy in range(SS):
                    for sx in range(SS):
                        x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
                        c = (0, 0, 0, 0)
                        for test, colour in self.shapes:
                            if test(x, y):
                                c = colour
                        a = c[3] / 255.0
                        acc[0] += c[0] * a
                        acc[1] += c[1] * a
                        acc[2] += c[2] * a
                        acc[3] += a
                n = SS * SS
                alpha = acc[3] / n
                if alpha == 0:
                    row.append((0, 0, 0, 0))
                else:
                    row.append(tuple(int(round(v / acc[3])) for v in acc[:3]) + (int(round(alpha * 255)),))
            rows.append(row)
        return rows


BLUE = (40, 100, 200, 255)
DARK = (50, 60, 80, 255)
PAPER = (250, 250, 245, 255)
GREEN = (40, 150, 70, 255)
RED = (200, 50, 40, 255)
YELLOW = (240, 190, 60, 255)
GREY = (140, 145, 155, 255)


def envelope(c, x0, y0, x1, y1):
    c.rect(x0, y0, x1, y1, DARK)
    c.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, PAPER)
    mx = (x0 + x1) / 2
    c.line(x0 + 1, y0 + 1, mx, (y0 + y1) / 2 + 1, 1.2, DARK)
    c.line(x1 - 1, y0 + 1, mx, (y0 + y1) / 2 + 1, 1.2, DARK)


def arrow(c, ax, ay, bx, by, colour, width=3.0):
    c.line(ax, ay, bx, by, width, colour)
    ang = math.atan2(by - ay, bx - ax)
    size = width * 2.2
    left = (bx - size * math.cos(ang - 0.6), by - size * math.sin(ang - 0.6))
    right = (bx - size * math.cos(ang + 0.6), by - size * math.sin(ang + 0.6))
    c.polygon([(bx + math.cos(ang) * 1.5, by + math.sin(ang) * 1.5), left, right], colour)


def pencil(c, s):
    k = s / 32.0
    c.polygon([(8 * k, 26 * k), (22 * k, 6 * k), (27 * k, 10 * k), (13 * k, 30 * k)], YELLOW)
    c.polygon([(8 * k, 26 * k), (13 * k, 30 * k), (6 * k, 31 * k)], DARK)
    c.polygon([(22 * k, 6 * k), (24 * k, 3 * k), (29 * k, 7 * k), (27 * k, 10 * k)], RED)


def trash(c, s, full):
    k = s / 32.0
    c.rect(7 * k, 7 * k, 25 * k, 9 * k, DARK)
    c.rect(13 * k, 4 * k, 19 * k, 7 * k, DARK)
    c.polygon([(8 * k, 10 * k), (24 * k, 10 * k), (22 * k, 30 * k), (10 * k, 30 * k)], GREY)
    for x in (12, 16, 20):
        c.line(x * k, 13 * k, x * k, 27 * k, 1.2 * k, DARK)
    if full:
        c.circle(16 * k, 9 * k, 5 * k, PAPER)
        c.line(12 * k, 8 * k, 20 * k, 10 * k, 1.0 * k, DARK)


def folder(c, s):
    k = s / 32.0
    c.polygon([(3 * k, 8 * k), (12 * k, 8 * k), (14 * k, 11 * k), (29 * k, 11 * k), (29 * k, 27 * k), (3 * k, 27 * k)],
              (90, 140, 210, 255))
    c.rect(3 * k, 13 * k, 29 * k, 27 * k, (120, 170, 230, 255))


def person(c, s):
    k = s / 32.0
    c.rect(4 * k, 3 * k, 28 * k, 30 * k, (150, 110, 70, 255))
    c.rect(6 * k, 5 * k, 26 * k, 28 * k, PAPER)
    c.circle(16 * k, 12 * k, 4.5 * k, DARK)
    c.polygon([(9 * k, 25 * k), (10 * k, 20 * k), (16 * k, 18 * k), (22 * k, 20 * k), (23 * k, 25 * k)], DARK)


def draw(name, s):
    c = Canvas(s, s)
    k = s / 32.0
    if name == "inbox":
        envelope(c, 3 * k, 12 * k, 29 * k, 29 * k)
        arrow(c, 16 * k, 1 * k, 16 * k, 11 * k, BLUE, 3 * k)
    elif name == "outbox":
        envelope(c, 3 * k, 12 * k, 29 * k, 29 * k)
        arrow(c, 16 * k, 11 * k, 16 * k, 2 * k, GREEN, 3 * k)
    elif name == "forward":
        envelope(c, 2 * k, 10 * k, 24 * k, 27 * k)
        arrow(c, 14 * k, 22 * k, 29 * k, 22 * k, GREEN, 3 * k)
    elif name == "reply":
        envelope(c, 8 * k, 10 * k, 30 * k, 27 * k)
        arrow(c, 18 * k, 22 * k, 3 * k, 22 * k, BLUE, 3 * k)
    elif name == "get":
        envelope(c, 3 * k, 14 * k, 29 * k, 30 * k)
        c.ring(16 * k, 7 * k, 5 * k, 2 * k, BLUE)
        arrow(c, 21 * k, 9 * k, 21 * k, 5 * k, BLUE, 2 * k)
    elif name == "new":
        envelope(c, 3 * k, 10 * k, 27 * k, 27 * k)
        c.circle(25 * k, 8 * k, 6 * k, GREEN)
        c.rect(22 * k, 7 * k, 28 * k, 9 * k, PAPER)
        c.rect(24 * k, 5 * k, 26 * k, 11 * k, PAPER)
    elif name == "draft":
        c.rect(5 * k, 3 * k, 24 * k, 29 * k, DARK)
        c.rect(6 * k, 4 * k, 23 * k, 28 * k, PAPER)
        for y in (9, 13, 17):
            c.line(9 * k, y * k, 20 * k, y * k, 1.0 * k, GREY)
        pencil(c, s)
    elif name == "edit":
        envelope(c, 3 * k, 10 * k, 25 * k, 26 * k)
        pencil(c, s)
    elif name == "trash":
        trash(c, s, False)
    elif name == "delete":
        trash(c, s, True)
    elif name == "folder":
        folder(c, s)
    elif name == "contacts":
        person(c, s)
    elif name == "open":
        envelope(c, 2 * k, 8 * k, 30 * k, 26 * k)
        c.circle(26 * k, 8 * k, 5 * k, RED)
    return c.pixels()


# The SMS library's own images (the fallbacks when the host gives none), by resource name.
OWN = {
    "SMS_Inbox": "inbox", "SMS_Outbox": "outbox", "SMS_Sent": "forward", "SMS_Drafts": "draft",
    "SMS_Trash": "trash", "SMS_Delete": "delete", "SMS_Folder": "folder",
    "Edit_Message_32x32": "get", "New_Message_32x32": "new", "Reply_with_text_32x32": "reply",
    "Forward_with_text_32x32": "forward", "Contacts_32x32": "contacts",
}

# The main application's "SMS" module files.
HOST = {
    "SMS_Get.tiff": "get", "SMS_New.tiff": "new", "SMS_Reply.tiff": "reply", "SMS_Forward.tiff": "forward",
    "SMS_AddressBook.tiff": "contacts", "SMS_Draft.tiff": "draft", "SMS_Inbox.tiff": "inbox",
    "SMS_Outbox.tiff": "outbox", "SMS_Trash.tiff": "trash", "SMS_Delete.tiff": "delete",
    "SMS_Folder.tiff": "folder", "SMS_Open.tiff": "open",
}


def unread_mark():
    c = Canvas(12, 12)
    c.circle(6, 6, 4, (60, 120, 230, 255))
    return c.pixels()


def selection_colour():
    """A vertical blue gradient stretched over the selected row."""
    rows = []
    for y in range(24):
        t = y / 23.0
        rows.append([(int(100 - 40 * t), int(150 - 50 * t), int(230 - 40 * t), 255)] * 4)
    return rows


def main():
    if len(sys.argv) > 1:
        out = sys.argv[1]
        os.makedirs(out, exist_ok=True)
        for name, kind in HOST.items():
            write_tiff(os.path.join(out, name), 32, 32, draw(kind, 32))
        return
    out = os.path.join(HERE, "images")
    os.makedirs(out, exist_ok=True)
    for name, kind in OWN.items():
        write_png(os.path.join(out, name + ".png"), 32, 32, draw(kind, 32))
    write_png(os.path.join(out, "SMS-Is-Read.png"), 12, 12, unread_mark())
    write_png(os.path.join(out, "SelectToolViewColor.png"), 4, 24, selection_colour())


if __name__ == "__main__":
    main()
