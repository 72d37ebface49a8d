#!/usr/bin/env python3
"""Draws the HUD, overflow and dock-icon images as uncompressed RGBA TIFF files (run by hand;
the outputs are committed)."""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write_tiff(path, width, height, pixels):
    """pixels: rows of (r, g, b, a)."""
    data = bytearray()
    for row in pixels:
        for p in row:
            data += bytes(p)
    entries = []
    # tag, type, count, value (type 3 SHORT, 4 LONG)
    offset_bits = 8 + len(data)
    ifd_offset = offset_bits + 8
    entries = [
        (256, 4, 1, width), (257, 4, 1, height), (258, 3, 4, offset_bits),
        (259, 3, 1, 1), (262, 3, 1, 2), (273, 4, 1, 8), (277, 3, 1, 4),
        (278, 4, 1, height), (279, 4, 1, len(data)), (284, 3, 1, 1), (338, 3, 1, 2),
    ]
    out = bytearray(b"II*\x00") + struct.pack("<I", ifd_offset)
    out += data
    out += struct.pack("<HHHH", 8, 8, 8, 8)
    out += struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        if typ == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(out)


def canvas(w, h, fn):
    return [[fn(x, y) for x in range(w)] for y in range(h)]


def clamp(v):
    return max(0, min(255, int(round(v))))


def hud_checkbox(on, high):
    base = 150 if high else 110
    def px(x, y):
        if 1 <= x <= 12 and 1 <= y <= 12:
            edge = x in (1, 12) or y in (1, 12)
            g = 220 if edge else base - y * 3
            if on and ((y - 8) == -(x - 4) + 2 or (y - 9) == (x - 4) * -1 + 1) and 3 <= x <= 10:
                pass
            return (g, g, g, 230)
        return (0, 0, 0, 0)
    img = canvas(14, 14, px)
    if on:
        for x in range(3, 11):
            y = 7 + (x - 3) if x <= 5 else 9 - (x - 5)
            for dy in (0, 1):
                yy = min(12, max(2, y + dy))
                img[yy][x] = (255, 255, 255, 255)
    return img


def hud_button_piece(kind, high):
    w, h = (8, 20) if kind != "Fill" else (4, 20)
    top = 120 if high else 90
    def px(x, y):
        g = clamp(top - y * 2.5)
        if y in (0, h - 1):
            return (200, 200, 200, 200)
        if kind == "Left" and x == 0 or kind == "Right" and x == w - 1:
            return (200, 200, 200, 200)
        return (g, g, g, 220)
    return canvas(w, h, px)


def close_button():
    def px(x, y):
        d = math.hypot(x - 6, y - 6)
        if d > 6.2:
            return (0, 0, 0, 0)
        if abs(x - y) <= 0.6 and 3 <= x <= 9 or abs(x + y - 12) <= 0.6 and 3 <= x <= 9:
            return (40, 40, 40, 255)
        return (210, 210, 210, 240)
    return canvas(13, 13, px)


def overflow(pressed):
    g = 60 if pressed else 100
    def px(x, y):
        # two small chevrons pointing right
        for off in (4, 10):
            if abs((x - off) - (2 - abs(y - 4))) < 0.7 and abs(y - 4) <= 3:
                return (g, g, g, 255)
        return (0, 0, 0, 0)
    return canvas(16, 9, px)


def dock_frame(n):
    """A signal tower with n of 5 arcs lit, on a rounded blue square (128 x 128)."""
    def px(x, y):
        cx, cy = 64, 84
        r = min(x, 127 - x, y, 127 - y)
        if r < 0:
            return (0, 0, 0, 0)
        corner = 20
        dx = max(0, corner - x, x - (127 - corner))
        dy = max(0, corner - y, y - (127 - corner))
        if math.hypot(dx, dy) > corner:
            return (0, 0, 0, 0)
        d = math.hypot(x - cx, y - cy)
        ang = math.degrees(math.atan2(cy - y, x - cx))
        if 4 <= abs(x - cx) * 2 <= 8 and cy <= y <= 118:
            return (240, 240, 240, 255)
        if d <= 5:
            return (255, 255, 255, 255)
        if 45 <= ang <= 135:
            for i in range(5):
                rr = 14 + i * 11
                if abs(d - rr) <= 3:
                    lit = i < n
                    return (255, 200, 40, 255) if lit else (90, 120, 170, 255)
        b = clamp(200 - y * 0.6)
        return (30, 70, b, 255)
    return canvas(128, 128, px)


def main():
    images = os.path.join(HERE, "images")
    for on in ("On", "Off"):
        for high in ("High", "NotHigh"):
            write_tiff(os.path.join(images, f"HUDCheckbox_{on}_{high}.tiff"), 14, 14,
                       hud_checkbox(on == "On", high == "High"))
    for kind in ("Left", "Fill", "Right"):
        for high in ("High", "NotHigh"):
            img = hud_button_piece(kind, high == "High")
            write_tiff(os.path.join(images, f"HUDButton{kind}_{high}.tiff"), len(img[0]), len(img), img)
    write_tiff(os.path.join(images, "HUDCloseButton.tiff"), 13, 13, close_button())
    write_tiff(os.path.join(images, "overflow.tiff"), 16, 9, overflow(False))
    write_tiff(os.path.join(images, "overflowPressed.tiff"), 16, 9, overflow(True))
    if len(sys.argv) > 1:
        # the main application's dock-icon frames, into the folder given
        out = sys.argv[1]
        os.makedirs(out, exist_ok=True)
        for n in range(1, 6):
            write_tiff(os.path.join(out, f"cvl_dock_icon_frame{n}.tiff"), 128, 128, dock_frame(n))


if __name__ == "__main__":
    main()
