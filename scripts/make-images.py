#!/usr/bin/env python3
"""Draws the recorder's own images into resources/images/:

    TrayMenu/stop.png    a rounded square       (the stop status item)
    TrayMenu/pause.png   two rounded bars       (the pause status item while recording)
    TrayMenu/record.png  a red disc             (the same item while paused)
    MainWindow/volume-low.png   a speaker with one wave   (beside the volume slider, low end)
    MainWindow/volume-high.png  a speaker with two waves  (high end)
    Application/vistrel.png     a screen with a red disc  (the window icon), 64x64

Each is a 32x32 RGBA PNG unless named otherwise, drawn at 8x8 samples per pixel for smooth edges, with a thin light rim so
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


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def wave(cx, cy, inner, outer):
    """A ring sector opening to the right, 45 degrees either side."""
    def inside(x, y):
        dx, dy = x - cx, y - cy
        d2 = dx * dx + dy * dy
        return inner * inner <= d2 <= outer * outer and dx > 0 and abs(dy) <= dx
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def coverage(shape, px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def render(body, rim, colour, size=SIZE):
    """body and rim are shapes in pixel coordinates; the rim shows where it reaches beyond the body."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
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

    header = struct.pack(">IIBBBBB", len(rows[0]) // 4, len(rows), 8, 6, 0, 0, 0)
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


def speaker(g):
    return union(rounded_rect(4 - g, 12 - g, 10 + g, 20 + g, 1 + g),
                 polygon([(9 - g, 12 - g), (17 + g, 5 - 1.5 * g), (17 + g, 27 + 1.5 * g), (9 - g, 20 + g)]))


def volume_low(g):
    return union(speaker(g), wave(17, 16, 4 - g, 6.5 + g))


def volume_high(g):
    return union(speaker(g), wave(17, 16, 4 - g, 6.5 + g), wave(17, 16, 9 - g, 11.5 + g))


def application(g):
    screen = rounded_rect(4 - g, 10 - g, 60 + g, 48 + g, 5 + g)
    stand = union(rounded_rect(26 - g, 48 - g, 38 + g, 54 + g, 0.5 + g), rounded_rect(18 - g, 53 - g, 46 + g, 57 + g, 2 + g))
    return union(screen, stand)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "images")
    tray = os.path.join(folder, "TrayMenu")
    os.makedirs(tray, exist_ok=True)
    for name, shape, colour in (("stop", stop, DARK), ("pause", pause, DARK), ("record", record, RED)):
        write_png(os.path.join(tray, name + ".png"), render(shape(0), shape(1.25), colour))

    main_window = os.path.join(folder, "MainWindow")
    os.makedirs(main_window, exist_ok=True)
    for name, shape in (("volume-low", volume_low), ("volume-high", volume_high)):
        write_png(os.path.join(main_window, name + ".png"), render(shape(0), shape(1.25), DARK))

    # The window icon: a dark screen with a red disc on it, on a light rim.
    app = os.path.join(folder, "Application")
    os.makedirs(app, exist_ok=True)
    icon = render(application(0), application(2), DARK, 64)
    dot = render(disc(32, 29, 11), disc(32, 29, 13), RED, 64)
    write_png(os.path.join(app, "vistrel.png"), [over(top, bottom) for top, bottom in zip(dot, icon)])


def over(top, bottom):
    """Row of RGBA pixels: top composed over bottom."""
    out = bytearray()
    for i in range(0, len(top), 4):
        ta = top[i + 3] / 255.0
        ba = bottom[i + 3] / 255.0
        a = ta + ba * (1 - ta)
        if a <= 0:
            out += bytes((0, 0, 0, 0))
            continue
        rgb = [(top[i + c] * ta + bottom[i + c] * ba * (1 - ta)) / a for c in range(3)]
        out += bytes([int(round(v)) for v in rgb] + [int(round(a * 255))])
    return bytes(out)


if __name__ == "__main__":
    main()
