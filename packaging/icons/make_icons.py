#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Makes the hicolor icon theme entries "corvilo" (the sizes desktops use) from the application's
own picture, the first frame of its window icon (run by hand; the output is committed)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "UserInterfaceLayer", "Corvilo", "resources", "images",
                      "cvl_dock_icon_frame1.tiff")
SIZES = (16, 22, 24, 32, 48, 64, 128)


def read_tiff(path):
    """Width, height, channels and pixel rows of an uncompressed 8-bit RGB or RGBA TIFF."""
    data = open(path, "rb").read()
    order = {b"II": "<", b"MM": ">"}[data[:2]]
    (first,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[first:first + 2])
    tags = {}
    for i in range(count):
        tag, kind, n, value = struct.unpack(order + "HHII", data[first + 2 + 12 * i:first + 14 + 12 * i])
        size = {3: 2, 4: 4}.get(kind, 1)
        if kind == 3 and n == 1:
            value = struct.unpack(order + "H", data[first + 10 + 12 * i:first + 12 + 12 * i])[0]
        if n * size > 4:
            fmt = order + ("H" if kind == 3 else "I") * n
            value = list(struct.unpack(fmt, data[value:value + n * size]))
        tags[tag] = value
    width, height = tags[256], tags[257]
    if tags.get(259, 1) != 1:
        raise SystemExit("compressed TIFF")
    channels = tags.get(277, 3)
    offsets = tags[273] if isinstance(tags[273], list) else [tags[273]]
    counts = tags[279] if isinstance(tags[279], list) else [tags[279]]
    pixels = b"".join(data[o:o + c] for o, c in zip(offsets, counts))
    return width, height, channels, pixels


def scaled(width, height, channels, pixels, size):
    """Area-averaged RGBA rows of size x size."""
    out = []
    for y in range(size):
        y0, y1 = y * height / size, (y + 1) * height / size
        row = bytearray()
        for x in range(size):
            x0, x1 = x * width / size, (x + 1) * width / size
            acc = [0.0, 0.0, 0.0, 0.0]
            total = 0.0
            for sy in range(int(y0), min(height, int(y1 + 0.999))):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(width, int(x1 + 0.999))):
                    w = wy * (min(x1, sx + 1) - max(x0, sx))
                    if w <= 0:
                        continue
                    p = (sy * width + sx) * channels
                    a = pixels[p + 3] / 255.0 if channels >= 4 else 1.0
                    for c in range(3):
                        acc[c] += pixels[p + c] * a * w
                    acc[3] += a * w
                    total += w
            alpha = acc[3] / total if total else 0.0
            rgb = [round(acc[c] / acc[3]) if acc[3] else 0 for c in range(3)]
            row += bytes(rgb + [round(alpha * 255)])
        out.append(bytes(row))
    return out


def write_png(path, size, rows):
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    width, height, channels, pixels = read_tiff(SOURCE)
    for size in SIZES:
        write_png(os.path.join(HERE, "hicolor", "%dx%d" % (size, size), "apps", "corvilo.png"), size,
                  scaled(width, height, channels, pixels, size))


if __name__ == "__main__":
    main()
