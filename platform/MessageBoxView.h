// A message box drawn by the program itself: the caption and the text in an installed Japanese
// face, the buttons of the box's type, and what a click or a key answers. The boxes the windowing
// libraries draw use whatever fonts the display server has, which on X11 show no Japanese at all.
// The view needs no display: the SDL window that shows it (SdlMessageBox.cpp) copies its pixels
// and hands it the events.
#pragma once

#include "platform/MessageBox.h"
#include "platform/SystemFontFace.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvel {

struct CMessageBoxButtonKind {
    int answer;
    const char* label;
};

// The buttons of a box type, left to right.
std::vector<CMessageBoxButtonKind> messageBoxButtonsOf(UINT type);

class CMessageBoxView {
public:
    struct CButton {
        int answer = 0;
        std::string label;
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };

    // Text and caption in UTF-8. The face must outlive the view.
    CMessageBoxView(CSystemFontFace& face, const std::string& text, const std::string& caption, UINT type);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    // The caption as drawn.
    const std::u32string& getCaption() const { return caption; }
    // The text as laid out, one entry per drawn line.
    const std::vector<std::u32string>& getLines() const { return lines; }
    const std::vector<CButton>& getButtons() const { return buttons; }
    // Characters of the caption and text the face has no glyph for.
    int getMissingGlyphs() const { return missingGlyphs; }

    // Draws the whole box into 0xAARRGGBB pixels of getWidth() x getHeight(), pitch in pixels.
    void paint(uint32_t* pixels, int pitch);

    // The answer of the button under (x, y), or 0 when no button is there.
    int answerAt(int x, int y) const;
    // Enter answers the default button.
    int answerForEnter() const { return defaultAnswer; }
    // Escape and closing the window answer Cancel, No in a box without Cancel, OK in an OK box.
    int answerForEscape() const;

    // The box is never taller than this, so that it and its buttons fit an 800 x 600 screen with a
    // window frame: lines beyond those that fit are cut, the last one shown ending in an ellipsis.
    // A box is no place for a whole file.
    static constexpr int MAX_HEIGHT = 560;
    // Text wraps at this width in pixels; a longer caption is cut with an ellipsis.
    static constexpr int MAX_TEXT_WIDTH = 640;

private:
    struct CGlyph {
        SystemGlyphMetrics metrics;
        std::vector<uint8_t> levels; // 0 to 64, rows padded to four bytes
        bool missing = false;
    };

    const CGlyph& glyphOf(char32_t code);
    int advanceOf(char32_t code);
    int widthOf(const std::u32string& text);
    void layOutText(const std::u32string& text);
    void drawText(uint32_t* pixels, int pitch, const std::u32string& text, int left, int top, uint32_t colour);

    CSystemFontFace& face;
    std::u32string caption;
    std::vector<std::u32string> lines;
    std::vector<CButton> buttons;
    std::map<char32_t, CGlyph> glyphs;
    int defaultAnswer = IDOK;
    int missingGlyphs = 0;
    size_t maxLines = 1;
    int lineHeight = 0;
    int width = 0;
    int height = 0;
    int titleHeight = 0;
    int textTop = 0;
};

} // namespace quorvel
