#!/usr/bin/env python3
"""Writes the signal-info plug-in's small icons as PNG files (kept under their product names)."""
import struct
import zlib


def png(path, size, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def envelope(x, y, size, body, mark):
    top, bottom = size // 4, size - size // 4
    if top <= y <= bottom and 1 <= x <= size - 2:
        edge = y in (top, bottom) or x in (1, size - 2)
        flap = abs((y - top) - min(x - 1, size - 2 - x) // 1) == 0 and y - top <= size // 3
        if edge or flap:
            return (40, 40, 40, 255)
        return mark(x, y) or body
    return mark(x, y) or (0, 0, 0, 0)


def cross(x, y):
    return (220, 20, 20, 255) if abs(x - y) <= 1 or abs(x + y - 15) <= 1 else None


def dot(x, y):
    return (30, 110, 230, 255) if (x - 12) ** 2 + (y - 4) ** 2 <= 9 else None


png("images/Message_full_cross_all_red.tiff", 16, lambda x, y: envelope(x, y, 16, (255, 230, 230, 255), cross))
png("images/Unread_messages_icon.tiff", 16, lambda x, y: envelope(x, y, 16, (250, 250, 250, 255), dot))
png("images/roaming.png", 16,
    lambda x, y: (230, 140, 0, 255) if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 56 else (0, 0, 0, 0))
