#!/usr/bin/env python3
"""Draws the menu-bar item's icon "cvl_status_item" as a PNG file (run by hand; the output is
committed). The item scales it to 16 x 16."""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")


def write_png(path, size, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def coverage(x, y, inside, samples=4):
    """The share of the pixel's sub-samples for which inside(px, py) holds."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def status_item(size=32):
    """A signal mast with a dot at its top and two arcs on either side, dark on transparent."""
    s = size / 32.0
    cx, cy = 16 * s, 12 * s

    def inside(px, py):
        # the mast, widening toward its foot
        if cy <= py <= 31 * s:
            half = (1.2 + (py - cy) / (31 * s - cy) * 3.0) * s
            if abs(px - cx) <= half and py >= 29 * s or abs(px - cx) <= 1.4 * s:
                return True
        d = math.hypot(px - cx, py - cy)
        if d <= 3.0 * s:
            return True
        ang = abs(math.degrees(math.atan2(cy - py, px - cx)))
        side = ang <= 50 or ang >= 130
        if side and py <= cy + 5 * s:
            for r in (7.5 * s, 13.0 * s):
                if abs(d - r) <= 1.5 * s:
                    return True
        return False

    def pixel(x, y):
        a = coverage(x, y, inside)
        return (28, 28, 30, int(round(a * 255)))

    return pixel


def main():
    os.makedirs(HERE, exist_ok=True)
    write_png(os.path.join(HERE, "cvl_status_item.png"), 32, status_item(32))


if __name__ == "__main__":
    main()
