// Paints the engine's own controls (the dialog, the text field) into 0xAARRGGBB pixels: boxes,
// frames and text in an installed face, every write clipped to the picture.
#pragma once

#include "platform/Messages.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class CSystemFontCatalog;
class CSystemFontFace;
struct SystemGlyphMetrics;
class IGraphicsRenderer;
class ILayer;

class CControlPainter {
public:
    // A picture to paint into.
    struct CCanvas {
        uint32_t* pixels;
        int width;
        int height;
        int pitch; // in pixels
    };

    // fonts may be null: then text is neither measured nor drawn.
    explicit CControlPainter(std::shared_ptr<CSystemFontCatalog> fonts);
    ~CControlPainter();
    CControlPainter(const CControlPainter&) = delete;
    CControlPainter& operator=(const CControlPainter&) = delete;

    // Code points of UTF-8; bytes that are no UTF-8 become "?".
    static std::u32string decodeUtf8(const std::string& text);
    // The part of rect inside the picture; an empty RECT {} when nothing of it is.
    static RECT clipToCanvas(const CCanvas& canvas, RECT rect);
    static void fillRect(const CCanvas& canvas, RECT rect, uint32_t colour);
    static void frameRect(const CCanvas& canvas, const RECT& rect, uint32_t colour, int thickness);
    // A layer showing a painted picture (pitch = width); null when the renderer cannot hold it.
    static std::shared_ptr<ILayer> makeLayer(IGraphicsRenderer& renderer, const std::vector<uint32_t>& pixels,
                                             int width, int height);

    // Where glyphs come from: the controls' face alone, or, for a character it lacks, any installed
    // face that has it (what stands for the system's own windows, such as the input method's list).
    enum class Glyphs { ControlFace, AnyInstalledFace };

    // The installed family (UTF-8) whose face draws a character the controls' face lacks, as the
    // input method's list draws it; empty when no installed face has it.
    std::string fallbackFamily(char32_t code);

    // The advance of text in the face of that cell height.
    int textWidth(const std::u32string& text, int height, Glyphs glyphs = Glyphs::ControlFace);
    // The text when it is no wider than maxWidth in the face of that cell height; else as much of its
    // start as fits with an ellipsis after it.
    std::u32string fitWithEllipsis(const std::u32string& text, int maxWidth, int height);
    // The rows a line of the face of that cell height takes, ascent and descent (at least height).
    int lineHeight(int height);
    // Text with its cell's top at (left, top), drawn only inside clip.
    void drawText(const CCanvas& canvas, const std::u32string& text, int left, int top, const RECT& clip, int height,
                  uint32_t colour, Glyphs glyphs = Glyphs::ControlFace);

    // A one-line entry: where its text goes and the rows its caret spans.
    struct CEntry {
        RECT clip;
        int textLeft;
        int textRight;
        int textTop;
        int caretTop;
        int caretBottom;
        int fontHeight;
    };
    // The entry's text, then the input method's composition underlined, then (when shown) the caret;
    // the end stays in view as the entry grows. The composition's rectangle on the canvas (empty
    // width at the caret without one).
    RECT drawEntry(const CCanvas& canvas, const CEntry& entry, const std::u32string& text,
                   const std::u32string& composition, uint32_t colour, bool withCaret);

private:
    CSystemFontFace* faceOf(int height);
    // An installed face of that cell height that has the character, for one the controls' face lacks.
    CSystemFontFace* fallbackFaceOf(char32_t code, int height);
    // The glyph of code as getGlyphGray8 gives it, from the controls' face or, as glyphs allows, a fallback.
    uint32_t glyphOf(CSystemFontFace& face, char32_t code, int height, Glyphs glyphs, SystemGlyphMetrics& metrics,
                     uint8_t* buffer);

    std::shared_ptr<CSystemFontCatalog> fonts;
    std::map<int, std::unique_ptr<CSystemFontFace>> faces;
    // The family found for each character the controls' face lacks (empty: no installed face has it),
    // and the faces of those families by cell height.
    std::map<char32_t, std::string> fallbackFamilies;
    std::map<std::pair<std::string, int>, std::unique_ptr<CSystemFontFace>> fallbackFaces;
};

} // namespace quorvel
