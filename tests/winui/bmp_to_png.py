#!/usr/bin/env python3
"""Turns 24-bit bottom-up BMP files (as the window test saves them) into PNG files beside
them. Only the standard library. Usage: bmp_to_png.py FILE.bmp..."""
import struct
import sys
import zlib


def convert(path):
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24:
        raise SystemExit(f"{path}: {bits} bits per pixel, not 24")
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(abs(height)):
        source_row = abs(height) - 1 - y if height > 0 else y
        start = offset + source_row * stride
        row = data[start:start + width * 3]
        rows.append(0)
        for x in range(width):
            b, g, r = row[3 * x:3 * x + 3]
            rows += bytes((r, g, b))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
    with open(path[:-4] + ".png", "wb") as out:
        out.write(png)


for name in sys.argv[1:]:
    convert(name)
