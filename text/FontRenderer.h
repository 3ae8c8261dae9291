// Turns character codes into finished glyph pictures: the glyph of the current font of a chain,
// with underline, strikeout, outline and drop shadow in the requested colours, written into a
// region of a shared 512 x 512 atlas page. Finished glyphs are cached process-wide.
#pragma once

#include "core/Rect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class CFont;
class IGraphicsRenderer;
class ISurface;

class CFontRenderer {
public:
    // Style bits of flags.
    static constexpr uint8_t FLAG_BOLD = 0x01;
    static constexpr uint8_t FLAG_ITALIC = 0x02;
    static constexpr uint8_t FLAG_UNDERLINE = 0x08;
    static constexpr uint8_t FLAG_STRIKEOUT = 0x10;
    // Windows' Shift_JIS character-set number, the one every selection asks for.
    static constexpr int GDI_SHIFTJIS_CHARSET = 128;
    static constexpr int PAGE_SIZE = 512;

    // Makes an empty surface for a new atlas page (the stage's renderer hands out its own kind).
    using PageMaker = std::function<std::shared_ptr<ISurface>()>;

    // Everything that decides a glyph's pixels.
    struct CCharKey {
        std::string face;
        uint32_t size = 0;
        uint32_t shadow = 0;
        uint32_t outline = 0;
        uint32_t color = 0;
        uint32_t shadowColor = 0;
        uint32_t outlineColor = 0;
        uint32_t flags = 0;
        uint32_t code = 0;

        bool operator==(const CCharKey&) const = default;
    };
    // A key to look up without copying the face, with the face's hash already known.
    struct CCharKeyRef {
        std::string_view face;
        uint64_t faceHash = 0;
        uint32_t values[8] = {}; // size, shadow, outline, colour, shadow colour, outline colour, flags, code
    };
    struct CCharKeyHash {
        using is_transparent = void;
        static uint64_t hashFace(std::string_view face);
        size_t operator()(const CCharKey& key) const;
        size_t operator()(const CCharKeyRef& key) const;
    };
    struct CCharKeyEqual {
        using is_transparent = void;
        bool operator()(const CCharKey& a, const CCharKey& b) const { return a == b; }
        bool operator()(const CCharKeyRef& a, const CCharKey& b) const;
        bool operator()(const CCharKey& a, const CCharKeyRef& b) const { return (*this)(b, a); }
    };

    // A finished glyph. Without page it only moves the pen (or is nothing at all when advance is 0).
    class CCharSurface {
    public:
        virtual ~CCharSurface() = default;
        std::shared_ptr<ISurface> page;
        float offsetX = 0; // where the box's left column lies relative to the pen
        float offsetY = 0; // where the box's top row lies below the top of the line cell
        float advance = 0;
        TRect<float> region; // the box on the page
    };

    // Hands out regions of one page at a time, shelf by shelf.
    class CAtlas {
    public:
        CAtlas(PageMaker pageMaker, uint32_t width, uint32_t height);
        virtual ~CAtlas() = default;
        // A region of w x h (both 1..page size) with page and region set; without page when no page
        // that holds it can be made.
        CCharSurface allocate(int w, int h);

        PageMaker pageMaker;
        // The size of the current page: smaller than the full size while memory is short.
        uint32_t width;
        uint32_t height;
        uint32_t fullWidth;
        uint32_t fullHeight;
        std::shared_ptr<ISurface> page;
        int shelfHeight = 0;
        int x = 0;
        int y = 0;

    private:
        void newPage();
    };

    // Pages come from the stage's renderer, so they are surfaces of the back end in use.
    CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts, const std::shared_ptr<IGraphicsRenderer>& graphicsRenderer);
    CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts, PageMaker pageMaker);
    virtual ~CFontRenderer() = default;

    // Opens the face at the size and style with the first font of the chain that has it. A face no
    // font has is drawn in the default face at the same size instead. True when neither opens;
    // face, size and style are kept as asked either way; selectAgain tells whether a failure may
    // pass (no memory to read the system's fonts yet), so that the same request is worth making again.
    bool selectFont(const char* face, int size, bool bold, bool italic);
    // The default face in the renderer's charset.
    std::string defaultFace() const;
    // The code of the character at the start of text (NUL-terminated, in the renderer's charset).
    int getCharCode(const char* text) const;
    // Whether the font of the current selection draws the code from a glyph of its own.
    bool hasGlyph(uint32_t code) const;
    // The glyph of the code in the current selection, effect widths, style bits and colours.
    CCharSurface renderChar(uint32_t code, uint32_t color, uint32_t shadowColor, uint32_t outlineColor);

    std::vector<std::shared_ptr<CFont>> fonts;
    PageMaker pageMaker;
    // The hash of hashedFace, kept so that a cached glyph costs no pass over the face's bytes.
    std::string hashedFace;
    uint64_t faceHash = CCharKeyHash::hashFace("");
    std::shared_ptr<CFont> currentFont;
    // The face, size and style currentFont was opened with. Glyphs are cached under these, not
    // under the request: a face no font has is served by the default face, and after a selection
    // that nothing could serve the font chosen before still draws in its own face and size.
    std::string currentFace;
    int currentSize = 0;
    uint8_t currentStyle = 0;
    int charset;
    std::string face;
    int size = 0;
    int shadow = 0;
    int outline = 0;
    uint8_t flags = 0;
    bool selectAgain = false;
};

} // namespace quorvel
