#include "text/FreeTypeFont.h"

#include "core/Charset.h"
#include "core/File.h"
#include "core/FileFactory.h"
#include "text/FontState.h"

#include FT_SIZES_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quorvel {

namespace {

// Font files come from game folders. A forged outline or scale can ask for a glyph bitmap of
// thousands of pixels a side, which rendering and emboldening fill pixel by pixel for seconds;
// real glyphs, even the widest ligatures, stay within a few ems of the cell.
int64_t maxGlyphSide(int cellSize)
{
    return int64_t(8) * cellSize + 64;
}

} // namespace

std::shared_ptr<CFreeTypeFont::COneFont> CFreeTypeFont::COneFont::create(std::shared_ptr<std::vector<uint8_t>> data)
{
    std::shared_ptr<COneFont> font(new COneFont());
    font->data = std::move(data);
    if (FT_Init_FreeType(&font->library) != 0) {
        font->library = nullptr;
        return nullptr;
    }
    const auto length = static_cast<FT_Long>(font->data->size());
    if (FT_New_Memory_Face(font->library, font->data->data(), length, 0, &font->ftFace) != 0) {
        font->ftFace = nullptr;
        return nullptr;
    }
    font->sizeRequest.type = FT_SIZE_REQUEST_TYPE_CELL;
    return font;
}

CFreeTypeFont::COneFont::~COneFont()
{
    if (ftFace)
        FT_Done_Face(ftFace);
    if (library)
        FT_Done_FreeType(library);
}

bool CFreeTypeFont::COneFont::requestSize(uint8_t size)
{
    if (currentSize == size)
        return sizeMissing;
    currentSize = size;
    sizeRequest.width = 0;
    sizeRequest.height = static_cast<FT_Long>(size) * 64;
    sizeRequest.horiResolution = 0;
    sizeRequest.vertResolution = 0;
    sizeMissing = FT_Request_Size(ftFace, &sizeRequest) != 0;
    // Bitmap fonts cannot be scaled and FreeType matches no strike to a cell height: the strike whose
    // line is nearest the cell serves instead, the smaller of two as near so the text stays in its lines.
    if (sizeMissing && ftFace->num_fixed_sizes > 0 && ftFace->available_sizes) {
        int best = 0;
        auto distance = [&](int i) { return std::abs(int{ftFace->available_sizes[i].height} - int{size}); };
        for (int i = 1; i < ftFace->num_fixed_sizes; ++i) {
            const int d = distance(i), bestD = distance(best);
            if (d < bestD || (d == bestD && ftFace->available_sizes[i].height < ftFace->available_sizes[best].height))
                best = i;
        }
        sizeMissing = FT_Select_Size(ftFace, best) != 0;
    }
    return sizeMissing;
}

CFreeTypeFont::CFreeTypeFont(const std::shared_ptr<CFileFactory>& fileFactory)
    : file(fileFactory->createFile())
{
}

CFreeTypeFont::~CFreeTypeFont()
{
    releaseFace();
}

void CFreeTypeFont::releaseFace()
{
    if (!oneFont)
        return;
    // The shared table may already have been emptied or refilled by another face of the same
    // name: only an entry that still is this face is removed.
    if (--oneFont->useCount <= 0) {
        auto& faces = CFontState::instance().freeTypeFaces;
        auto it = faces.find(face);
        if (it != faces.end() && it->second == oneFont)
            faces.erase(it);
    }
    oneFont.reset();
}

bool CFreeTypeFont::open(const char* faceName, int, uint8_t newSize, bool newBold, bool newItalic)
{
    if (oneFont && size == newSize && face == faceName && bold == newBold && italic == newItalic)
        return oneFont->requestSize(size);
    if (newSize == 0)
        return true; // a face cannot be scaled to no height
    auto& faces = CFontState::instance().freeTypeFaces;
    std::shared_ptr<COneFont> shared;
    auto it = faces.find(faceName);
    if (it != faces.end()) {
        shared = it->second;
        // Count the new use before releasing the old one: when this font reopens its own face at
        // another size, the count must not pass through 0 and drop the face from the table.
        ++shared->useCount;
        releaseFace();
    } else {
        if (!file || file->open(faceName))
            return true;
        const unsigned length = file->getSize();
        // A font file must fit FreeType's signed length; the bytes are read whole.
        if (length == std::numeric_limits<unsigned>::max() || length > static_cast<unsigned>(std::numeric_limits<int>::max())) {
            file->close();
            return true;
        }
        auto data = std::make_shared<std::vector<uint8_t>>(length);
        const size_t got = length ? file->read(data->data(), length) : 0;
        file->close();
        if (got != length)
            return true;
        shared = COneFont::create(std::move(data));
        if (!shared)
            return true;
        releaseFace();
        faces[faceName] = shared;
    }
    oneFont = std::move(shared);
    size = newSize;
    face = faceName;
    bold = newBold;
    italic = newItalic;
    if (oneFont->requestSize(size))
        return true;
    measureLines();
    return false;
}

void CFreeTypeFont::measureLines()
{
    const FT_Face ft = oneFont->ftFace;
    if (FT_IS_SCALABLE(ft)) {
        const long ppem = ft->size->metrics.y_ppem;
        const long units = ft->units_per_EM ? ft->units_per_EM : 1;
        ascent = static_cast<int>(ppem * ft->ascender / units);
        underscoreSize = static_cast<int>(ppem * ft->underline_thickness / units);
        underscorePosition = static_cast<int>(ppem * (ft->ascender - ft->underline_thickness / 2 - ft->underline_position) / units);
    } else {
        // A strike has its line in whole pixels and no design units: a thin underline just below the baseline.
        ascent = static_cast<int>((ft->size->metrics.ascender + 32) >> 6);
        underscoreSize = 1;
        underscorePosition = ascent + 1;
    }
    underscoreSize = std::clamp(underscoreSize, 1, static_cast<int>(size));
    // Lines stay inside the cell: a line at or below its last row is lifted, and a line above it is
    // moved down to its first row.
    if (underscorePosition >= size)
        underscorePosition = size - underscoreSize;
    underscorePosition = std::max(underscorePosition, 0);
    strikeoutSize = underscoreSize;
    strikeoutPosition = std::clamp(ascent * 7 / 10, 0, static_cast<int>(size));
}

uint32_t CFreeTypeFont::mapCode(uint32_t code) const
{
    if (charset != CHARSET_SHIFT_JIS || (code & ~uint32_t{0x7F}) == 0)
        return code;
    std::string bytes;
    if (code > 0xFF)
        bytes.push_back(static_cast<char>((code >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(code & 0xFF));
    const std::u16string unicode = sjisToUtf16(bytes);
    return unicode.empty() ? 0 : unicode[0];
}

bool CFreeTypeFont::hasGlyph(uint32_t code)
{
    if (!oneFont)
        return false;
    const FT_Face ft = oneFont->ftFace;
    if (!ft->charmap)
        return CFont::hasGlyph(code);
    return FT_Get_Char_Index(ft, mapCode(code)) != 0;
}

bool CFreeTypeFont::getGlyph(uint32_t code, CGlyph& out)
{
    if (!oneFont || oneFont->requestSize(size))
        return true;
    code = mapCode(code);
    const FT_Face ft = oneFont->ftFace;
    const FT_UInt index = ft->charmap ? FT_Get_Char_Index(ft, code) : code;
    if (FT_Load_Glyph(ft, index, FT_LOAD_NO_HINTING) != 0)
        return true;
    FT_GlyphSlot slot = ft->glyph;
    const int64_t limit = maxGlyphSide(size);
    if (italic && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // x' = x + 0.375 y: the slant the engine has always used for italic.
        FT_Matrix shear{0x10000, 0x6000, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        if ((box.xMax - box.xMin) / 64 > limit || (box.yMax - box.yMin) / 64 > limit)
            return true;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return true;
    if (slot->bitmap.width > limit || slot->bitmap.rows > limit)
        return true;
    if (bold) {
        // Emboldening widens the bitmap by the face's em at this scale / 24 (FreeType's own
        // strength), whatever the glyph: a face whose cell is one unit of a large em makes that
        // thousands of pixels.
        const int64_t strength = (FT_MulFix(ft->units_per_EM, ft->size->metrics.y_scale) / 24 + 63) / 64;
        if (slot->bitmap.width + strength > limit || slot->bitmap.rows + strength > limit)
            return true;
        FT_GlyphSlot_Embolden(slot);
    }
    // Bitmap strikes hand back 1, 2 or 4 bits a pixel, or colour; glyphs are 8-bit coverage.
    if (coverage.convert(oneFont->library, slot->bitmap))
        return true;
    out.bits = coverage.bits();
    out.originX = slot->bitmap_left;
    out.originY = ascent - slot->bitmap_top;
    out.width = static_cast<int>(slot->bitmap.width);
    out.height = static_cast<int>(slot->bitmap.rows);
    out.bytesPerPixel = 1;
    out.pitch = coverage.pitch();
    out.advance = static_cast<int>(slot->advance.x >> 6);
    return false;
}

} // namespace quorvel
