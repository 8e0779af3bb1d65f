#!/usr/bin/env python3
"""Writes the program's icon: a blue rounded square with a white ring and an arrow
pointing up and right (sales going out), 16, 32 and 48 pixels, 32-bit BMP entries."""

import math
import struct
import sys


def pixel(size, x, y):
    # Coordinates in 0..1 at the pixel's centre.
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    corner = 0.18
    dx = max(corner - u, 0, u - (1 - corner))
    dy = max(corner - v, 0, v - (1 - corner))
    if dx * dx + dy * dy > corner * corner:
        return (0, 0, 0, 0)
    r = math.hypot(u - 0.5, v - 0.5)
    white = (255, 255, 255, 255)
    if 0.26 <= r <= 0.36:
        return white
    # The arrow's shaft along the diagonal and its head in the upper right.
    along = (u - 0.5) + (0.5 - v)
    across = abs((u - 0.5) - (0.5 - v))
    if across < 0.07 and -0.1 < along < 0.38:
        return white
    if u > 0.55 and v < 0.45 and (u - 0.55) + (0.45 - v) > 0.0 and u < 0.72 and v > 0.28:
        if (0.72 - u) < 0.06 or (v - 0.28) < 0.06:
            return white
    return (40, 96, 176, 255)


def entry(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b""
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def main(path):
    sizes = (16, 32, 48)
    images = [entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
