/*
 * Opens an installed font by family name and hands out its glyphs as one-byte coverage pictures
 * placed from the top of the cell. open turns the name into UTF-8 by the charset, takes the
 * metrics and sizes glyphBuffer; getGlyph turns the code into a code point, has the face draw into
 * that buffer and rescales the picture there. The result points into the buffer, so a later
 * getGlyph or open overwrites or frees it. Both methods return true on failure.
 */
#include "text/SystemFont.h"

#include "core/Charset.h"
#include "platform/SystemFontFace.h"
#include "text/FontState.h"

#include <algorithm>

namespace quorvel {

CSystemFont::CSystemFont() = default;

CSystemFont::~CSystemFont()
{
    close();
}

void CSystemFont::close()
{
    systemFace.reset();
    glyphBuffer.clear();
    glyphBuffer.shrink_to_fit();
    ascent = 0;
}

bool CSystemFont::open(const char* face, int, uint8_t newSize, bool bold, bool italic)
{
    close();
    CFontState& state = CFontState::instance();
    if (state.systemFontFamilies().count(face) == 0)
        return true;
    std::string family;
    if (charset == CHARSET_SHIFT_JIS)
        family = sjisToUtf8(face);
    else if (charset == CHARSET_UTF_8)
        family = face;
    const auto& catalog = state.systemFonts();
    if (family.empty() || !catalog || newSize == 0)
        return true;
    systemFace = catalog->openFace(family, newSize, bold, italic);
    if (!systemFace)
        return true;
    size = newSize;
    const SystemFontMetrics& m = systemFace->getMetrics();
    ascent = m.ascent;
    // The system measures lines upward from the baseline; the renderer wants rows below the top
    // of the cell, kept inside the cell whatever the font's tables say.
    auto row = [&](int value) { return std::clamp(value, 0, static_cast<int>(size)); };
    strikeoutSize = row(m.strikeoutSize);
    // With size 20, an ascent of 16 and a strikeout 5 above the baseline the row is 11; an
    // underscore at -2 lands on row 18.
    strikeoutPosition = row(ascent - m.strikeoutPosition);
    underscoreSize = row(m.underscoreSize);
    underscorePosition = row(ascent - m.underscorePosition);
    spaceAdvance = m.aveCharWidth;
    wideSpaceAdvance = 2 * m.aveCharWidth;
    const size_t needed = static_cast<size_t>(size) * size * 2;
    if (glyphBuffer.size() < needed)
        glyphBuffer.assign(needed, 0);
    return false;
}

bool CSystemFont::getGlyph(uint32_t code, CGlyph& out)
{
    if (!systemFace)
        return true;
    out.bytesPerPixel = 1;
    uint32_t codePoint = code;
    if (charset == CHARSET_SHIFT_JIS) {
        // A double-byte code has its lead byte in the high half, so 0x8140 becomes the bytes 0x81
        // and 0x40 before conversion.
        std::string bytes;
        if (code > 0xFF)
            bytes.push_back(static_cast<char>((code >> 8) & 0xFF));
        bytes.push_back(static_cast<char>(code & 0xFF));
        const std::u16string unicode = sjisToUtf16(bytes);
        codePoint = unicode.empty() ? 0 : unicode[0];
    } else if (charset != CHARSET_UTF_8) {
        return true;
    }
    SystemGlyphMetrics metrics;
    const uint32_t bytes = systemFace->getGlyphGray8(codePoint, metrics, glyphBuffer.data(),
                                                     static_cast<uint32_t>(glyphBuffer.size()));
    // A space without a picture still succeeds, with its advance alone; other codes without one
    // fail.
    if (bytes == 0 || bytes == CSystemFontFace::GLYPH_ERROR) {
        const bool wideSpace = code == 0x3000 || (charset == CHARSET_SHIFT_JIS && code == 0x8140);
        if (code != 32 && !wideSpace)
            return true;
        out = CGlyph();
        out.advance = code == 32 ? spaceAdvance : wideSpaceAdvance;
        return false;
    }
    out.bits = glyphBuffer.data();
    out.originX = metrics.originX;
    out.originY = ascent - metrics.originY;
    out.width = metrics.blackBoxX;
    out.height = metrics.blackBoxY;
    out.advance = metrics.cellIncX;
    // Rows are padded to four bytes: a width of 5 gives a pitch of 8.
    out.pitch = (out.width + 3) & ~3;
    for (int y = 0; y < out.height; ++y) {
        uint8_t* row = glyphBuffer.data() + static_cast<size_t>(y) * out.pitch;
        for (int x = 0; x < out.width; ++x)
            row[x] = levelToCoverage(row[x]);
    }
    return false;
}

} // namespace quorvel
