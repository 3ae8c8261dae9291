#!/usr/bin/python3
"""Writes the small TrueType fonts the text tests render.

Every glyph is a rectangle on whole-pixel edges at the sizes the tests use (an em of 1000 units,
ascender 800, descender -200), so bounding boxes can be checked without depending on how a
FreeType version antialiases curves.

usage: make_test_font.py OUT.ttf FAMILY [UNDERLINE_THICKNESS UNDERLINE_POSITION [UNITS_PER_EM ASCENDER DESCENDER]]

The last three forge a face's scale: an em of 16384 units with a cell of one unit scales every
glyph (and the strength of synthetic bold) by thousands of pixels a unit.
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def rectangle(left, bottom, right, top):
    pen = TTGlyphPen(None)
    pen.moveTo((left, bottom))
    pen.lineTo((left, top))
    pen.lineTo((right, top))
    pen.lineTo((right, bottom))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def main():
    out, family = sys.argv[1], sys.argv[2]
    thickness = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    position = int(sys.argv[4]) if len(sys.argv) > 4 else -100
    units_per_em = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
    ascender = int(sys.argv[6]) if len(sys.argv) > 6 else 800
    descender = int(sys.argv[7]) if len(sys.argv) > 7 else -200

    # name: (code point, advance, outline)
    glyphs = {
        ".notdef": (None, 500, rectangle(50, 0, 450, 700)),
        "space": (0x20, 500, empty()),
        "A": (0x41, 600, rectangle(100, 0, 500, 700)),
        "ideographicspace": (0x3000, 1000, empty()),
        "hiraganaA": (0x3042, 1000, rectangle(100, -100, 900, 700)),
        "halfwidthKatakanaA": (0xFF71, 500, rectangle(50, 0, 450, 600)),
        "u20B9F": (0x20B9F, 1000, rectangle(0, -200, 1000, 800)),
        # A simplified Han character the IPA families lack.
        "u65F7": (0x65F7, 1000, rectangle(100, -100, 900, 700)),
    }
    builder = FontBuilder(units_per_em, isTTF=True)
    builder.setupGlyphOrder(list(glyphs))
    builder.setupCharacterMap({code: name for name, (code, _, _) in glyphs.items() if code is not None})
    builder.setupGlyf({name: outline for name, (_, _, outline) in glyphs.items()})
    metrics = {}
    for name, (_, advance, outline) in glyphs.items():
        outline.recalcBounds(None)
        metrics[name] = (advance, getattr(outline, "xMin", 0))
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=ascender, descent=descender)
    builder.setupNameTable({"familyName": family, "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=ascender, sTypoDescender=descender, sTypoLineGap=0, usWinAscent=max(ascender, 0),
                     usWinDescent=max(-descender, 0),
                     xAvgCharWidth=500, yStrikeoutSize=thickness, yStrikeoutPosition=300)
    builder.setupPost(underlineThickness=thickness, underlinePosition=position)
    builder.save(out)


if __name__ == "__main__":
    main()
