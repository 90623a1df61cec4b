#!/usr/bin/env python3
"""Draws packaging/plexor.png (256x256): two drives with an arrow between them.

Only the standard library: the PNG is written by hand (zlib + CRC)."""
import struct
import sys
import zlib

SIZE = 256


def inside_rounded(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def pixel(x, y):
    if not inside_rounded(x, y, 8, 8, 247, 247, 40):
        return (0, 0, 0, 0)
    t = y / SIZE
    colour = (int(30 + 20 * t), int(110 - 40 * t), int(200 - 40 * t), 255)
    white = (250, 250, 250, 255)
    green = (90, 220, 120, 255)
    # Source drive (top) and target drive (bottom), each with a status light.
    for top in (40, 160):
        if inside_rounded(x, y, 48, top, 207, top + 56, 10):
            if (x - 185) ** 2 + (y - (top + 28)) ** 2 <= 64:
                return green
            return white
    # Arrow from the source down to the target.
    if 116 <= x <= 139 and 100 <= y <= 128:
        return white
    if 128 <= y <= 152 and abs(x - 127.5) <= (152 - y) * 1.3:
        return white
    return colour


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "plexor.png")
