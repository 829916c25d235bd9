#!/usr/bin/env python3
"""Draws the engine's icon, MAINICON, at 16, 32 and 48 pixels into tumblet.ico.

A rounded tile in a diagonal blue-violet gradient carrying a white play
triangle that leans a little, as if tumbling. Each size is rendered on its
own with 4x4 supersampling, stored as a 32-bit BGRA DIB with an AND mask.
Needs only the standard library.

    python3 engine/res/make_icon.py engine/res/tumblet.ico
"""
import math
import struct
import sys

SIZES = (16, 32, 48)
SUPERSAMPLE = 4

TOP_LEFT = (0x4F, 0x8D, 0xF7)      # blue
BOTTOM_RIGHT = (0x7B, 0x3F, 0xE4)  # violet
RIM = (0x2A, 0x1F, 0x6B)           # dark rim
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, size, margin, radius):
    lo, hi = margin, size - margin
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def triangle(size):
    """A play triangle pointing right, turned by a few degrees about the centre."""
    c = size / 2.0
    r = size * 0.27
    angle = math.radians(-8)
    points = []
    for a in (0, 120, 240):
        t = math.radians(a) + angle
        points.append((c + size * 0.03 + r * math.cos(t), c + r * math.sin(t)))
    return points


def inside_triangle(x, y, pts):
    (x1, y1), (x2, y2), (x3, y3) = pts
    d1 = (x - x2) * (y1 - y2) - (x1 - x2) * (y - y2)
    d2 = (x - x3) * (y2 - y3) - (x2 - x3) * (y - y3)
    d3 = (x - x1) * (y3 - y1) - (x3 - x1) * (y - y1)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def render(size):
    margin = size * 0.04
    radius = size * 0.22
    rim = max(1.0, size / 24.0)
    tri = triangle(size)
    pixels = []  # rows top to bottom, each (r, g, b, a)
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = px + (sx + 0.5) / SUPERSAMPLE
                    y = py + (sy + 0.5) / SUPERSAMPLE
                    if not inside_rounded_square(x, y, size, margin, radius):
                        continue
                    if not inside_rounded_square(x, y, size, margin + rim, max(radius - rim, 0.5)):
                        colour = RIM
                    elif inside_triangle(x, y, tri):
                        colour = WHITE
                    else:
                        colour = mix(TOP_LEFT, BOTTOM_RIGHT, (x + y) / (2.0 * size))
                    for i in range(3):
                        acc[i] += colour[i]
                    acc[3] += 1
            n = SUPERSAMPLE * SUPERSAMPLE
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(255 * acc[3] / n)),))
        pixels.append(row)
    return pixels


def dib(size, pixels):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(pixels):  # DIBs run bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(xor) + bytes(mask)


def main(path):
    images = [dib(s, render(s)) for s in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for s, data in zip(SIZES, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'tumblet.ico')
