#!/usr/bin/env python3
"""Writes the Windows window's icons into a folder: plexor.ico (the program's own icon,
drawn by make_icon.py, at 16, 24, 32, 48 and 256 pixels) and hint.ico (a small yellow
warning triangle, 16 and 32 pixels, for the hint line).

Only the standard library. The small sizes are 32-bit DIBs (the oldest form every
loader reads), the 256-pixel one a PNG; each size is the big drawing averaged down.

Usage: make_ico.py OUTPUT_FOLDER"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_icon  # noqa: E402


def averaged(draw, big, size):
    """Pixels (RGBA rows, top first) of `draw` (defined on 0..big) averaged to size x size."""
    step = big / size
    samples = 4
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    px = draw((x + (sx + 0.5) / samples) * step, (y + (sy + 0.5) / samples) * step)
                    a = px[3]
                    acc[0] += px[0] * a
                    acc[1] += px[1] * a
                    acc[2] += px[2] * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if acc[3]:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                            round(alpha)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(rows):
    """A 32-bit icon image: header (height doubled for the mask), BGRA bottom-up, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def png(rows):
    size = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico(images):
    """images: list of (size, bytes)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def warning(x, y):
    """A yellow triangle with a dark border and an exclamation mark, on 0..32."""
    # Triangle with its apex at (16, 2) and its base from (1, 30) to (31, 30).
    if y < 2 or y > 30:
        return (0, 0, 0, 0)
    half = (y - 2) * 15 / 28
    if abs(x - 16) > half:
        return (0, 0, 0, 0)
    if abs(x - 16) > half - 2.2 or y > 28:
        return (110, 80, 0, 255)
    if abs(x - 16) <= 1.6 and (10 <= y <= 21 or 23.5 <= y <= 26.5):
        return (20, 20, 20, 255)
    return (255, 205, 0, 255)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    program = [(s, dib(averaged(make_icon.pixel, make_icon.SIZE, s))) for s in (16, 24, 32, 48)]
    big = [[make_icon.pixel(x, y) for x in range(256)] for y in range(256)]
    program.append((256, png(big)))
    with open(os.path.join(folder, "plexor.ico"), "wb") as out:
        out.write(ico(program))
    hint = [(s, dib(averaged(warning, 32, s))) for s in (16, 32)]
    with open(os.path.join(folder, "hint.ico"), "wb") as out:
        out.write(ico(hint))


if __name__ == "__main__":
    main(sys.argv[1])
