#!/usr/bin/env python3
"""Draws the four 16x16 status icons of the connection display (a lit disc per state).

Run from this folder to regenerate the .ico files kept beside it."""
import struct

SIZE = 16
STATES = {
    "net_idle": (150, 150, 150),
    "net_ok": (40, 170, 60),
    "net_warning": (235, 170, 20),
    "net_error": (210, 40, 40),
}


def pixel(x, y, colour):
    dx, dy = x - 7.5, y - 7.5
    d = (dx * dx + dy * dy) ** 0.5
    if d > 7.0:
        return (0, 0, 0, 0)
    r, g, b = colour
    light = max(0.0, 1.0 - ((dx + 3) ** 2 + (dy + 3) ** 2) ** 0.5 / 9.0) * 0.6
    r, g, b = (min(255, int(c + (255 - c) * light)) for c in (r, g, b))
    if d > 6.0:  # dark rim
        r, g, b = (int(c * 0.55) for c in (r, g, b))
    return (b, g, r, 255)


def icon(colour):
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        rows.append(b"".join(bytes(pixel(x, y, colour)) for x in range(SIZE)))
    xor = b"".join(rows)
    mask = bytes(4 * SIZE)  # all opaque; alpha decides
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return directory + image


for name, colour in STATES.items():
    with open(name + ".ico", "wb") as f:
        f.write(icon(colour))
