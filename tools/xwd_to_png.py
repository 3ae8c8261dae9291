#!/usr/bin/env python3
"""Writes the screen of a virtual X server (the XWD file of Xvfb -fbdir) as a PNG file.

    xwd_to_png.py XWD_FILE PNG_FILE

Reads 24- and 32-bit true-colour screens, the depths `make run` starts the server with.
"""
import struct
import sys
import zlib


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: xwd_to_png.py XWD_FILE PNG_FILE")
    data = open(sys.argv[1], "rb").read()
    if len(data) < 100:
        sys.exit("xwd_to_png: the file is too short")
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    colour_count = fields[19]
    if version != 7 or bits_per_pixel not in (24, 32) or width == 0 or height == 0:
        sys.exit("xwd_to_png: not a true-colour XWD screen")
    start = header_size + colour_count * 12
    if start + bytes_per_line * height > len(data) or bytes_per_line < width * bits_per_pixel // 8:
        sys.exit("xwd_to_png: the file is cut short")

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = (shift(red_mask), shift(green_mask), shift(blue_mask))
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + width * step]
        row = bytearray(b"\x00")
        for x in range(0, len(line), step):
            pixel = int.from_bytes(line[x:x + step], order)
            row += bytes(((pixel >> shifts[0]) & 0xFF, (pixel >> shifts[1]) & 0xFF, (pixel >> shifts[2]) & 0xFF))
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(sys.argv[2], "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 6)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
