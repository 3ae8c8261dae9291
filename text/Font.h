// A source of glyphs: font files through FreeType, installed system fonts, or pre-rendered files.
// Each kind opens a face at a pixel size and answers glyph requests for codes of its charset.
#pragma once

#include <cstdint>

namespace quorvel {

class CFont {
public:
    // One glyph as a font reports it. The bitmap belongs to the font and stays valid until the
    // next call on the same font.
    struct CGlyph {
        const uint8_t* bits = nullptr; // first row; null for a glyph without pixels
        int originX = 0;               // left column relative to the pen, may be negative
        int originY = 0;               // top row below the top of the line cell
        int width = 0;
        int height = 0;
        int bytesPerPixel = 1; // 1: coverage 0..255; 4: blue, green, red, alpha
        int pitch = 0; // bytes from one row to the next; negative when rows run up in memory
        int advance = 0;
    };

    CFont();
    virtual ~CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // True when this font cannot serve the face at the size. gdiCharset is the Windows character-set
    // number of the request; only system fonts look at it.
    virtual bool open(const char* face, int gdiCharset, uint8_t size, bool bold, bool italic) = 0;
    virtual int getCharset() const { return charset; }
    virtual void setCharset(int value) { charset = value; }
    // True when the font has no glyph for the code (out is then not to be used).
    virtual bool getGlyph(uint32_t code, CGlyph& out) = 0;
    // Whether the open face draws the code from a glyph of its own, not leaving it out or standing
    // its missing-glyph box in for it.
    virtual bool hasGlyph(uint32_t code);
    virtual uint8_t getSize() const { return size; }
    virtual int getStrikeoutSize() const { return strikeoutSize; }
    virtual int getStrikeoutPosition() const { return strikeoutPosition; }
    virtual int getUnderscoreSize() const { return underscoreSize; }
    virtual int getUnderscorePosition() const { return underscorePosition; }

protected:
    int charset;
    uint8_t size = 0;
    // Line positions are rows below the top of the line cell, like a glyph's originY.
    int strikeoutSize = 0;
    int strikeoutPosition = 0;
    int underscoreSize = 0;
    int underscorePosition = 0;
};

} // namespace quorvel
