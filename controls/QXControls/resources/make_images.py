#!/usr/bin/env python3
"""Draws the controls' bar and capsule images (run by hand; the outputs are committed)."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")


def write_gif(path, width, height, pixels):
    """pixels: rows of (r, g, b) or None for transparent; at most 255 colours."""
    palette = [(0, 0, 0)]  # index 0: transparent
    index = {}
    data = []
    for row in pixels:
        for p in row:
            if p is None:
                data.append(0)
                continue
            if p not in index:
                index[p] = len(palette)
                palette.append(p)
            data.append(index[p])
    palette += [(0, 0, 0)] * (256 - len(palette))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)  # global table of 256 entries
    for r, g, b in palette:
        out += bytes((r, g, b))
    out += bytes((0x21, 0xF9, 4, 0x01, 0, 0, 0, 0))  # graphic control: index 0 transparent
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    # LZW with 9-bit codes only: a clear code before every run of 100 literals keeps the
    # table from growing to the next code width.
    clear, end = 256, 257
    codes = []
    for i, v in enumerate(data):
        if i % 100 == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(end)
    bits, nbits, stream = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 9
        while nbits >= 8:
            stream.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        stream.append(bits & 0xFF)
    out.append(8)
    for i in range(0, len(stream), 255):
        chunk = stream[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3B"
    with open(path, "wb") as f:
        f.write(out)


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a)."""
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def bar(top, bottom, width=10, height=30):
    """A bar with a vertical gradient, a light edge and cut corners."""
    rows = []
    for y in range(height):
        t = y / (height - 1)
        base = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        row = []
        for x in range(width):
            corner = (x in (0, width - 1)) and (y in (0, height - 1))
            if corner:
                row.append(None)
            elif x in (0, width - 1) or y in (0, height - 1):
                row.append(tuple(max(0, c - 40) for c in base))
            elif x == 2:
                row.append(tuple(min(255, c + 60) for c in base))
            else:
                row.append(base)
        rows.append(row)
    return rows


def capsule_template(piece_w=8, piece_h=23):
    """4 rows of 5 pieces, bottom row first: pressed, mouse over, normal, disabled; a one-pixel
    gap under each row. Columns: left end, joining right end, middle, joining left end, right end."""
    states = [((110, 110, 120), 255), ((205, 210, 225), 255), ((180, 185, 195), 255), ((215, 215, 215), 150)]
    W, H = piece_w * 5, (piece_h + 1) * 4
    img = [[(0, 0, 0, 0)] * W for _ in range(H)]
    for s, (colour, alpha) in enumerate(states):
        top = H - (s * (piece_h + 1) + 1) - piece_h  # row s counted from the bottom edge
        for col in range(5):
            for y in range(piece_h):
                shade = tuple(min(255, c + 30 - y * 2) for c in colour)
                for x in range(piece_w):
                    edge_left = col == 0 and x < 3 and (y < 3 - x or y > piece_h - 4 + x)
                    edge_right = col == 4 and x > piece_w - 4 and (y < x - piece_w + 4 or y > piece_h - 1 - (x - piece_w + 4))
                    if edge_left or edge_right:
                        continue
                    border = y in (0, piece_h - 1) or (col == 0 and x == 0) or (col == 4 and x == piece_w - 1)
                    joint = (col == 1 and x == piece_w - 1) or (col == 3 and x == 0)
                    c = tuple(max(0, v - 70) for v in shade) if border or joint else shade
                    img[top + y][col * piece_w + x] = (*c, alpha)
    return W, H, img


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    write_gif(os.path.join(HERE, "AquaBlueTransprent300.gif"), 10, 30, bar((120, 180, 255), (20, 70, 190)))
    write_gif(os.path.join(HERE, "AquaGreyTransparent300.gif"), 10, 30, bar((225, 225, 225), (150, 150, 150)))
    w, h, pixels = capsule_template()
    write_png(os.path.join(HERE, "Capsule-Template.png"), w, h, pixels)
