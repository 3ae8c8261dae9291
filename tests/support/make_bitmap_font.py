#!/usr/bin/python3
"""Writes a small bitmap font in the BDF text format: one strike, glyphs of SIZE x SIZE pixels of
BITS (1, 2, 4 or 8) bits each, as bitmap-only faces come in games.

usage: make_bitmap_font.py OUT.bdf SIZE BITS

"A" (U+0041) is the cell: its top-left quarter at the highest level, its last row counting the
levels up from 0 column by column (level x mod 2^BITS at column x), nothing else; it advances SIZE.
The space has no pixels and advances SIZE / 2. Ascent is SIZE - SIZE / 8, descent SIZE / 8.
bdftopcf and fonttosfnt turn the 1-bit font into PCF and into an SFNT of bitmap strikes only.
"""
import sys


def glyph(name, code, advance, size, bits, rows, descent):
    lines = ["STARTCHAR " + name, "ENCODING %d" % code, "SWIDTH %d 0" % (advance * 1000 // size),
             "DWIDTH %d 0" % advance]
    if not rows:
        return lines + ["BBX 0 0 0 0", "BITMAP", "ENDCHAR"]
    lines += ["BBX %d %d 0 %d" % (size, size, -descent), "BITMAP"]
    row_bits = size * bits
    padding = -row_bits % 8
    for row in rows:
        value = 0
        for level in row:
            value = (value << bits) | level
        lines.append("%0*X" % ((row_bits + padding) // 4, value << padding))
    return lines + ["ENDCHAR"]


def main():
    out, size, bits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    top = (1 << bits) - 1
    descent = size // 8
    half = size // 2
    rows = [[top if x < half and y < half else 0 for x in range(size)] for y in range(size - 1)]
    rows.append([x % (top + 1) for x in range(size)])
    lines = ["STARTFONT 2.1", "FONT -quorvel-bitmap-medium-r-normal--%d-%d-72-72-c-%d-iso10646-1" % (size, size * 10, size * 10),
             "SIZE %d 72 72%s" % (size, "" if bits == 1 else " %d" % bits),
             "FONTBOUNDINGBOX %d %d 0 %d" % (size, size, -descent),
             "STARTPROPERTIES 5", "PIXEL_SIZE %d" % size, "FONT_ASCENT %d" % (size - descent), "FONT_DESCENT %d" % descent,
             'CHARSET_REGISTRY "ISO10646"', 'CHARSET_ENCODING "1"', "ENDPROPERTIES", "CHARS 2"]
    lines += glyph("A", 0x41, size, size, bits, rows, descent)
    lines += glyph("space", 0x20, half, size, bits, [], descent)
    lines.append("ENDFONT")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
