#!/usr/bin/env python3
"""Draws the demo game's pictures (two backgrounds and a character) as PNG files, and the track and knob of a
slider, which the docs' examples use.

    make_demo_images.py OUTPUT_FOLDER

Standard library only, so `make run` needs nothing else to build the demo.
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, rows, alpha, grey=False):
    """rows: one bytes object per row, RGBA or RGB pixels (one grey byte per pixel with grey)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    colour_type = 0 if grey else 6 if alpha else 2
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def background(path, top, bottom, ground, sun):
    width, height = 800, 600
    horizon = 420
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            if y < horizon:
                colour = mix(top, bottom, y / horizon)
                d = math.hypot(x - sun[0], y - sun[1])
                if d < 46:
                    colour = (255, 240, 200)
                elif d < 90:
                    colour = mix((255, 230, 190), colour, (d - 46) / 44)
            else:
                # Rolling hills: two bands of grass under a wavy edge.
                edge = horizon + 18 * math.sin(x / 70.0)
                colour = ground if y > edge else mix(bottom, ground, 0.5)
                if y > 500 + 10 * math.sin(x / 40.0):
                    colour = mix(ground, (20, 30, 20), 0.4)
            row += bytes(colour)
        rows.append(bytes(row))
    write_png(path, width, height, rows, False)


def character(path):
    """A simple figure: a head, hair, and a dress, with soft transparent edges."""
    width, height = 240, 420
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            colour, alpha = (0, 0, 0), 0
            head = math.hypot(x - 120, y - 90)
            if head < 62:
                colour, alpha = (250, 220, 200), 255
                if y < 80 and head > 40 or y < 55:
                    colour = (90, 50, 40)  # hair
                if y in range(88, 98) and (abs(x - 98) < 6 or abs(x - 142) < 6):
                    colour = (40, 40, 80)  # eyes
            elif y > 140:
                half = 40 + (y - 140) * 0.3
                if abs(x - 120) < half:
                    colour, alpha = (200, 80, 110), 255
                    if y > 400:
                        alpha = int(255 * (420 - y) / 20)
            elif 140 >= y > 148 - 10 and abs(x - 120) < 14:
                colour, alpha = (250, 220, 200), 255
            row += bytes(colour) + bytes([alpha])
        rows.append(bytes(row))
    write_png(path, width, height, rows, True)


def slider(track_path, knob_path):
    """A slider's track, a thin groove across a 240x24 strip, and its knob, a 16x24 bar."""
    width, height = 240, 24
    rows = []
    for y in range(height):
        groove = 9 <= y < 15
        colour, alpha = ((30, 40, 60), 255) if groove else ((0, 0, 0), 0)
        rows.append(bytes(colour + (alpha,)) * width)
    write_png(track_path, width, height, rows, True)
    rows = [bytes((230, 230, 240, 255)) * 16 for _ in range(height)]
    write_png(knob_path, 16, height, rows, True)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_demo_images.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    background(os.path.join(folder, "bg_day.png"), (70, 130, 220), (180, 210, 240), (70, 150, 70), (620, 110))
    background(os.path.join(folder, "bg_evening.png"), (40, 30, 90), (240, 140, 90), (60, 90, 60), (200, 380))
    character(os.path.join(folder, "chara.png"))
    slider(os.path.join(folder, "slider_track.png"), os.path.join(folder, "slider_knob.png"))


if __name__ == "__main__":
    main()
