// Fonts read from font files of the game (loose files or pack entries) and rasterised by FreeType.
// The face name is the file's game name. One face per file name serves every font of the process,
// whatever size each uses.
#pragma once

#include "text/Font.h"
#include "text/GlyphCoverage.h"

#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace quorvel {

class CFile;
class CFileFactory;

class CFreeTypeFont : public CFont {
public:
    // One opened font file, shared by name.
    class COneFont {
    public:
        // Null when FreeType cannot make a face of the bytes.
        static std::shared_ptr<COneFont> create(std::shared_ptr<std::vector<uint8_t>> data);
        virtual ~COneFont();
        COneFont(const COneFont&) = delete;
        COneFont& operator=(const COneFont&) = delete;

        // Scales the face so that its cell (ascender to descender) is size pixels, unless it already is.
        // A face of bitmap strikes only takes the strike whose line is nearest that. True when the
        // face has no size to give: it then serves no glyphs.
        bool requestSize(uint8_t size);

        std::shared_ptr<std::vector<uint8_t>> data; // FreeType reads the face in place
        FT_Library library = nullptr;               // one per face, so faces are independent
        FT_Face ftFace = nullptr;
        FT_Size_RequestRec sizeRequest{};
        int currentSize = 0;
        bool sizeMissing = false; // the outcome of the request for currentSize
        int useCount = 1; // fonts that have this face open

    private:
        COneFont() = default;
    };

    explicit CFreeTypeFont(const std::shared_ptr<CFileFactory>& fileFactory);
    ~CFreeTypeFont() override;

    bool open(const char* face, int gdiCharset, uint8_t size, bool bold, bool italic) override;
    bool getGlyph(uint32_t code, CGlyph& out) override;
    // A code the face's character map lacks would be drawn as the face's missing-glyph box.
    bool hasGlyph(uint32_t code) override;

    const std::shared_ptr<COneFont>& getOneFont() const { return oneFont; }
    int getAscent() const { return ascent; }

private:
    // The code as the face's character map reads it, Unicode: a Shift_JIS code is converted.
    uint32_t mapCode(uint32_t code) const;
    void releaseFace();
    // Ascent and line positions at the size the face now has.
    void measureLines();

    std::shared_ptr<CFile> file;
    std::string face;
    bool bold = false;
    bool italic = false;
    std::shared_ptr<COneFont> oneFont;
    CGlyphCoverage coverage; // the pixels of the last glyph, when FreeType's own bitmap is not coverage
    int ascent = 0;
};

} // namespace quorvel
