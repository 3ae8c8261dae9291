// A font whose glyphs are solid boxes: ASCII half the size wide, other characters the size, so the
// geometry of a page is known in advance. Spaces advance but have no pixels.
#pragma once

#include "text/Font.h"

#include <cstdint>
#include <vector>

namespace quorvel {

class CBoxGlyphFont : public CFont {
public:
    bool open(const char*, int, uint8_t size_, bool, bool) override
    {
        size = size_;
        pixels.assign(static_cast<size_t>(size) * size, 0xFF);
        return false;
    }
    bool getGlyph(uint32_t code, CGlyph& out) override
    {
        out = CGlyph();
        out.advance = code < 0x80 ? size / 2 : size;
        if (code == ' ' || code == 0x3000)
            return false;
        out.bits = pixels.data();
        out.width = out.advance;
        out.height = size;
        out.pitch = size;
        return false;
    }
    std::vector<uint8_t> pixels;
};

} // namespace quorvel
