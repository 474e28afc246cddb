#!/usr/bin/env python3
"""Draws the recorder's own images into resources/images/:

    TrayMenu/stop.png    a rounded square       (the stop status item)
    TrayMenu/pause.png   two rounded bars       (the pause status item while recording)
    TrayMenu/record.png  a red disc             (the same item while paused)

Each is a 32x32 RGBA PNG, drawn at 8x8 samples per pixel for smooth edges, with a thin light rim so
that it reads on dark and light panels alike. Only the standard library is used; the output is the
same on every run.

    scripts/make-images.py [output folder]
"""
import os
import struct
import sys
import zlib

SIZE = 32
SAMPLES = 8

DARK = (58, 58, 62)
RED = (214, 40, 36)
RIM = (255, 255, 255)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def coverage(shape, px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def render(body, rim, colour):
    """body and rim are shapes in pixel coordinates; the rim shows where it reaches beyond the body."""
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            b = coverage(body, px, py)
            r = coverage(rim, px, py)
            rim_alpha = max(r - b, 0.0) * 0.85
            alpha = b + rim_alpha
            if alpha <= 0.0:
                row += bytes((0, 0, 0, 0))
                continue
            mix = [(colour[i] * b + RIM[i] * rim_alpha) / alpha for i in range(3)]
            row += bytes([int(round(c)) for c in mix] + [int(round(min(alpha, 1.0) * 255))])
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def stop(g):
    return rounded_rect(8 - g, 8 - g, 24 + g, 24 + g, 3 + g)


def pause(g):
    return union(rounded_rect(8 - g, 7 - g, 14 + g, 25 + g, 2 + g), rounded_rect(18 - g, 7 - g, 24 + g, 25 + g, 2 + g))


def record(g):
    return disc(16, 16, 9 + g)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "images")
    tray = os.path.join(folder, "TrayMenu")
    os.makedirs(tray, exist_ok=True)
    for name, shape, colour in (("stop", stop, DARK), ("pause", pause, DARK), ("record", record, RED)):
        write_png(os.path.join(tray, name + ".png"), render(shape(0), shape(1.25), colour))


if __name__ == "__main__":
    main()
