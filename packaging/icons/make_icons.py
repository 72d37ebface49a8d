#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Makes the hicolor icon theme entries "corvilo" (the sizes desktops use) from the application's
own picture, the first frame of its window icon (run by hand; the output is committed)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "UserInterfaceLayer", "Corvilo", "resources", "images",
                      "cvl_dock_icon_frame1.png")
SIZES = (16, 22, 24, 32, 48, 64, 128)


def read_png(path):
    """Width, height, channels and pixel rows of an 8-bit RGBA PNG without interlacing."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace:
        raise SystemExit("not an 8-bit RGBA PNG")
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, 4, b"".join(rows)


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
    width, height, channels, pixels = read_png(SOURCE)
    for size in SIZES:
        write_png(os.path.join(HERE, "hicolor", "%dx%d" % (size, size), "apps", "corvilo.png"), size,
                  scaled(width, height, channels, pixels, size))


if __name__ == "__main__":
    main()
