/*
 * Supplies a font's starting charset and default glyph test.
 */
#include "text/Font.h"

#include "core/Charset.h"

namespace quorvel {

CFont::CFont()
    : charset(currentCharset)
{
}

// Ends the validity of earlier glyph bitmaps.
bool CFont::hasGlyph(uint32_t code)
{
    CGlyph glyph;
    return !getGlyph(code, glyph);
}

} // namespace quorvel
