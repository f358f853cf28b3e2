#!/usr/bin/env python3
"""Draws the program's banner bitmap and icons.

Writes res/banner.bmp (402 x 102, 8 bits per pixel), res/zorvak_killer_gui.ico (the
window icon, eight images) and res/shell.ico (the shell icon, one 32 x 32 image).
Standard library only. The output is the same byte for byte on every machine: the
drawing uses only +, -, *, / and sqrt, which IEEE arithmetic rounds identically
everywhere, and every tie is broken by a stable sort.

    make_pictures.py            write the pictures next to this script's parent folder
    make_pictures.py --check    regenerate in memory and fail if a file differs
"""

import argparse
import struct
import sys
from math import sqrt
from pathlib import Path

RES_DIR = Path(__file__).resolve().parent.parent

BANNER_WIDTH = 402
BANNER_HEIGHT = 102
BANNER_COLOURS = 255
PIXELS_PER_METRE = 2834
# The resource must be 42270 bytes; header, palette and padded rows make 42268, so two
# zero bytes follow the pixel rows and biSizeImage counts them.
BANNER_TRAILING_PAD = 2

# The window icon's images, in group order: (edge in pixels, bits per pixel).
WINDOW_ICON_IMAGES = [(16, 4), (16, 8), (16, 32), (32, 4), (32, 8), (32, 32), (48, 8), (48, 32)]
SHELL_ICON_IMAGES = [(32, 32)]

# The standard 16-colour palette of 4-bit Windows bitmaps, as (r, g, b).
VGA_PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

# A 5 x 7 pixel font of the letters the banner writes; '#' is ink.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


# ---------------------------------------------------------------------------
# Small colour helpers (colours are (r, g, b) floats in 0..1)


def mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def clamp01(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def smoothstep(edge0, edge1, x):
    t = clamp01((x - edge0) / (edge1 - edge0))
    return t * t * (3.0 - 2.0 * t)


def to_byte(x):
    return int(clamp01(x) * 255.0 + 0.5)


def to_rgb8(colour):
    return (to_byte(colour[0]), to_byte(colour[1]), to_byte(colour[2]))


# ---------------------------------------------------------------------------
# The emblem: a shield with a gold rim and a scan reticle, in unit coordinates.
# u runs from -1 (left) to 1 (right) across the shield, v from 0 (top) to 1 (point).

EMERALD_LIGHT = (0.30, 0.85, 0.45)
EMERALD_DARK = (0.02, 0.35, 0.16)
GOLD_LIGHT = (1.00, 0.90, 0.45)
GOLD_DARK = (0.70, 0.50, 0.08)
RETICLE = (0.95, 1.00, 0.97)
SHADOW = (0.0, 0.0, 0.0)
# The shield is drawn this many times as tall as its half-width.
SHIELD_ASPECT = 2.3


def shield_half_width(v):
    """Half the shield's width at depth v: straight sides, then a curve to the point."""
    if v < 0.0 or v > 1.0:
        return -1.0
    if v <= 0.45:
        return 1.0
    t = (v - 0.45) / 0.55
    return 1.0 - t * t


def shield_top(u):
    """The top edge dips a little towards the middle, rising to the two corners."""
    return 0.06 * (1.0 - u * u)


def shield_depth(u, v):
    """How far (u, v) lies inside the shield, in unit widths; negative outside."""
    if v < shield_top(u):
        return v - shield_top(u)
    half = shield_half_width(v)
    side = half - abs(u)
    bottom = (1.0 - v) * 0.6
    top = v - shield_top(u)
    return min(side, bottom, top)


def emblem_colour(u, v):
    """The emblem's colour at (u, v), or None outside it."""
    depth = shield_depth(u, v)
    if depth < 0.0:
        return None
    if depth < 0.12:
        # Gold rim, lit from the upper left.
        light = clamp01(0.65 - 0.45 * u - 0.35 * v + 2.0 * (0.12 - depth))
        return mix(GOLD_DARK, GOLD_LIGHT, light)
    # Body: the left half lighter than the right, darker towards the point.
    light = 0.75 - 0.55 * v
    if u > 0.0:
        light -= 0.22
    body = mix(EMERALD_DARK, EMERALD_LIGHT, clamp01(light))
    # A thin dark inner line just inside the rim.
    if depth < 0.16:
        body = mix(body, SHADOW, 0.45)
    # Scan reticle: a ring with a cross and a centre dot, round in pixels.
    cu, cv = u, (v - 0.48) * SHIELD_ASPECT
    r = sqrt(cu * cu + cv * cv)
    ring = abs(r - 0.42) < 0.055
    cross = (abs(cu) < 0.045 and 0.18 < abs(cv) < 0.62) or (abs(cv) < 0.045 and 0.18 < abs(cu) < 0.62)
    dot = r < 0.09
    if ring or cross or dot:
        return RETICLE
    return body


def sample_emblem(x0, y0, scale_x, scale_y, px, py, samples):
    """Averages the emblem over one pixel: returns (colour, coverage)."""
    total = [0.0, 0.0, 0.0]
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            u = (px + (sx + 0.5) / samples - x0) / scale_x
            v = (py + (sy + 0.5) / samples - y0) / scale_y
            colour = emblem_colour(u, v)
            if colour is not None:
                total[0] += colour[0]
                total[1] += colour[1]
                total[2] += colour[2]
                hits += 1
    if hits == 0:
        return None, 0.0
    return (total[0] / hits, total[1] / hits, total[2] / hits), hits / (samples * samples)


# ---------------------------------------------------------------------------
# Colour reduction by median cut. Every pixel stays in the box it was split into, so the
# palette index of each pixel falls out of the cut itself.


def median_cut(pixels, colours):
    """Returns (palette, index per pixel) with at most `colours` entries."""
    boxes = [list(range(len(pixels)))]

    def widest(box):
        best_channel, best_range = 0, -1
        for channel in range(3):
            values = [pixels[i][channel] for i in box]
            spread = max(values) - min(values)
            if spread > best_range:
                best_channel, best_range = channel, spread
        return best_channel, best_range

    while len(boxes) < colours:
        scored = []
        for position, box in enumerate(boxes):
            channel, spread = widest(box)
            if spread > 0:
                scored.append((spread * len(box), -position, position, channel))
        if not scored:
            break
        scored.sort()
        _, _, position, channel = scored[-1]
        box = sorted(boxes[position], key=lambda i: pixels[i][channel])
        half = len(box) // 2
        boxes[position:position + 1] = [box[:half], box[half:]]

    palette = []
    for box in boxes:
        n = len(box)
        palette.append(tuple((sum(pixels[i][c] for i in box) + n // 2) // n for c in range(3)))
    # Dark to light, so that the palette reads as a ramp in any viewer.
    order = sorted(range(len(boxes)), key=lambda b: (palette[b][0] * 3 + palette[b][1] * 6 + palette[b][2], b))
    remap = {old: new for new, old in enumerate(order)}
    index = [0] * len(pixels)
    for old, box in enumerate(boxes):
        for i in box:
            index[i] = remap[old]
    return [palette[b] for b in order], index


# ---------------------------------------------------------------------------
# The banner


def banner_background(x, y):
    """Night-blue to teal, a faint grid, radar arcs and a scan beam."""
    fx = x / (BANNER_WIDTH - 1)
    fy = y / (BANNER_HEIGHT - 1)
    colour = mix((0.02, 0.06, 0.18), (0.02, 0.30, 0.40), fx * 0.8 + fy * 0.2)
    # Glow behind the shield.
    dx, dy = (x - 56.0) / 70.0, (y - 51.0) / 60.0
    colour = mix(colour, (0.10, 0.45, 0.55), 0.5 / (1.0 + 6.0 * (dx * dx + dy * dy)))
    # Grid every 12 pixels.
    if x % 12 == 0 or y % 12 == 0:
        colour = mix(colour, (0.20, 0.60, 0.75), 0.12)
    # Radar arcs around the lower right corner.
    rx, ry = x - 402.0, y - 102.0
    r = sqrt(rx * rx + ry * ry)
    for radius in (40.0, 80.0, 120.0, 160.0):
        if abs(r - radius) < 0.9:
            colour = mix(colour, (0.35, 0.85, 0.95), 0.35)
    # Scan beam: a bright line at row 84 that fades to both sides.
    d = y - 84.0
    beam = smoothstep(110.0, 300.0, x) / (1.0 + d * d * 0.35)
    colour = mix(colour, (0.55, 1.00, 1.00), clamp01(beam))
    # Scan lines: every other row a little darker.
    if y % 2 == 1:
        colour = mix(colour, SHADOW, 0.08)
    return colour


def draw_text(canvas, text, left, top, scale, ink, shadow):
    for pass_colour, offset in ((shadow, max(1, scale // 2)), (ink, 0)):
        x = left
        for ch in text:
            glyph = GLYPHS[ch]
            for gy, row in enumerate(glyph):
                for gx, cell in enumerate(row):
                    if cell != "#":
                        continue
                    for py in range(scale):
                        for px in range(scale):
                            cx = x + gx * scale + px + offset
                            cy = top + gy * scale + py + offset
                            if 0 <= cx < BANNER_WIDTH and 0 <= cy < BANNER_HEIGHT:
                                canvas[cy][cx] = pass_colour
            x += 6 * scale


def render_banner():
    canvas = [[banner_background(x, y) for x in range(BANNER_WIDTH)] for y in range(BANNER_HEIGHT)]
    # The shield, 76 x 88 pixels, with its shadow offset down and right.
    x0, y0, sx, sy = 56.0, 7.0, 38.0, 88.0
    for py in range(4, 100):
        for px in range(14, 100):
            _, shade = sample_emblem(x0 + 3.0, y0 + 3.0, sx, sy, px, py, 2)
            if shade > 0.0:
                canvas[py][px] = mix(canvas[py][px], SHADOW, 0.5 * shade)
            colour, cover = sample_emblem(x0, y0, sx, sy, px, py, 4)
            if colour is not None:
                canvas[py][px] = mix(canvas[py][px], colour, cover)
    draw_text(canvas, "ZORVAK KILLER", 118, 20, 3, (0.92, 1.00, 1.00), (0.0, 0.05, 0.10))
    draw_text(canvas, "WORM.WIN32.ZORVAK", 120, 54, 2, (0.55, 0.90, 0.95), (0.0, 0.05, 0.10))
    return canvas


def encode_banner(canvas):
    pixels = [to_rgb8(c) for row in canvas for c in row]
    palette, index = median_cut(pixels, BANNER_COLOURS)
    while len(palette) < BANNER_COLOURS:
        palette.append((0, 0, 0))
    stride = (BANNER_WIDTH + 3) // 4 * 4
    rows = bytearray()
    for y in reversed(range(BANNER_HEIGHT)):  # bottom-up
        start = y * BANNER_WIDTH
        rows += bytes(index[start:start + BANNER_WIDTH])
        rows += bytes(stride - BANNER_WIDTH)
    rows += bytes(BANNER_TRAILING_PAD)
    info = struct.pack("<IiiHHIIiiII", 40, BANNER_WIDTH, BANNER_HEIGHT, 1, 8, 0, len(rows),
                       PIXELS_PER_METRE, PIXELS_PER_METRE, BANNER_COLOURS, BANNER_COLOURS)
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    dib = info + colour_table + rows
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(dib), 0, 0, 14 + len(info) + len(colour_table))
    return file_header + dib


# ---------------------------------------------------------------------------
# The icons


def render_emblem_rgba(size):
    """The emblem filling a square of `size` pixels: rows of (r, g, b, a) bytes."""
    margin = size / 16.0
    half = (size - 2.0 * margin) * 0.44
    x0 = size / 2.0
    sx, sy = half, size - 2.0 * margin
    image = []
    for py in range(size):
        row = []
        for px in range(size):
            colour, cover = sample_emblem(x0, margin, sx, sy, px, py, 4)
            if colour is None:
                row.append((0, 0, 0, 0))
            else:
                r, g, b = to_rgb8(colour)
                row.append((r, g, b, to_byte(cover)))
        image.append(row)
    return image


# The entries of the standard palette that the emblem's greens, golds and white map to;
# plain nearest-colour would turn the greens teal.
EMBLEM_VGA_ENTRIES = [0, 2, 3, 7, 8, 10, 11, 15]


def nearest(palette, colour, allowed):
    best, best_distance = 0, None
    for i in allowed:
        r, g, b = palette[i]
        dr, dg, db = r - colour[0], g - colour[1], b - colour[2]
        distance = dr * dr + dg * dg + db * db
        if best_distance is None or distance < best_distance:
            best, best_distance = i, distance
    return best


def pack_bits(values, bits, width):
    """One bitmap row of `bits`-bit values, padded to a 32-bit boundary."""
    out = bytearray()
    acc, filled = 0, 0
    for v in values:
        acc = (acc << bits) | v
        filled += bits
        if filled == 8:
            out.append(acc)
            acc, filled = 0, 0
    if filled:
        out.append(acc << (8 - filled))
    stride = (width * bits + 31) // 32 * 4
    return bytes(out) + bytes(stride - len(out))


def encode_icon_image(size, bits):
    image = render_emblem_rgba(size)
    # Non-alpha images keep a pixel when it is at least half covered.
    opaque = [[p[3] >= 128 for p in row] for row in image]
    if bits == 32:
        xor_rows = [b"".join(struct.pack("<BBBB", b, g, r, a) for r, g, b, a in row) for row in image]
        transparent = [[p[3] == 0 for p in row] for row in image]
        palette = []
    else:
        if bits == 4:
            palette = list(VGA_PALETTE)
            index = [[nearest(palette, p, EMBLEM_VGA_ENTRIES) if o else 0 for p, o in zip(row, orow)]
                     for row, orow in zip(image, opaque)]
        else:
            # Index 0 stays black for the transparent pixels; the emblem takes the rest.
            flat = [(p[0], p[1], p[2]) for row, orow in zip(image, opaque) for p, o in zip(row, orow) if o]
            colours, flat_index = median_cut(flat, 255)
            palette = [(0, 0, 0)] + colours + [(0, 0, 0)] * (255 - len(colours))
            it = iter(flat_index)
            index = [[next(it) + 1 if o else 0 for o in orow] for orow in opaque]
        xor_rows = [pack_bits(row, bits, size) for row in index]
        transparent = [[not o for o in orow] for orow in opaque]
    and_rows = [pack_bits([1 if t else 0 for t in row], 1, size) for row in transparent]
    xor = b"".join(reversed(xor_rows))
    mask = b"".join(reversed(and_rows))
    colours_used = len(palette) if bits == 4 else 0
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(xor) + len(mask), 0, 0,
                       colours_used, 0)
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return info + colour_table + xor + mask


def encode_icon_file(images):
    blobs = [encode_icon_image(size, bits) for size, bits in images]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (size, bits), blob in zip(images, blobs):
        colour_count = 16 if bits == 4 else 0
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colour_count, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    return bytes(out)


# ---------------------------------------------------------------------------


def pictures():
    return {
        "banner.bmp": encode_banner(render_banner()),
        "zorvak_killer_gui.ico": encode_icon_file(WINDOW_ICON_IMAGES),
        "shell.ico": encode_icon_file(SHELL_ICON_IMAGES),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the files instead of writing them")
    parser.add_argument("--out", type=Path, default=RES_DIR, help="folder of the pictures")
    args = parser.parse_args()
    stale = []
    for name, data in pictures().items():
        path = args.out / name
        if args.check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(name)
        else:
            path.write_bytes(data)
    if stale:
        print("pictures differ from a fresh drawing: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
