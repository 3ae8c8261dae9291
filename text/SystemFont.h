// Fonts installed on the system, found by family name. Only names in the process-wide family set
// open; the Windows family names games use are in it when a family that stands in for them is
// installed.
#pragma once

#include "text/Font.h"

#include <memory>
#include <vector>

namespace quorvel {

class CSystemFontFace;

class CSystemFont : public CFont {
public:
    CSystemFont();
    ~CSystemFont() override;

    bool open(const char* face, int gdiCharset, uint8_t size, bool bold, bool italic) override;
    bool getGlyph(uint32_t code, CGlyph& out) override;

    // The system's 65 grey levels (0 to 64) as coverage 0 to 255.
    static uint8_t levelToCoverage(uint8_t level) { return level < 64 ? static_cast<uint8_t>(level * 4) : 255; }

private:
    void close();

    std::unique_ptr<CSystemFontFace> systemFace;
    int ascent = 0;
    int spaceAdvance = 0;
    int wideSpaceAdvance = 0;
    std::vector<uint8_t> glyphBuffer;
};

} // namespace quorvel
