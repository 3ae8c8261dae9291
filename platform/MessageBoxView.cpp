/*
 * Turns a caption, a text and a type into a finished box layout once, in the constructor, and
 * afterwards only paints it and maps clicks and Escape to answers. Strings become code points
 * first, so that measuring, wrapping and drawing work on one character at a time. Measuring and
 * drawing share one glyph cache, which keeps the measured widths equal to the drawn ones. Painting
 * and hit testing read the same button rectangles, fixed when the constructor ends.
 */
#include "platform/MessageBoxView.h"

#include "platform/CharsetConverter.h"
#include "platform/Ellipsis.h"

#include <algorithm>
#include <cstddef>

namespace quorvel {

namespace {

const int MARGIN = 16;
const int BUTTON_GAP = 8;
const int MIN_BUTTON_WIDTH = 80;
const int MIN_BOX_WIDTH = 200;
// Glyphs of a message-box face are small; a larger bitmap is refused by the face, not overrun.
const uint32_t GLYPH_BUFFER_SIZE = 64 * 1024;

// Colours are 0xAARRGGBB with a full alpha byte, since fillRect stores them unchanged; blend reads
// only the lower three bytes.
const uint32_t BACKGROUND = 0xFFF0F0F0;
const uint32_t TITLE_BACKGROUND = 0xFF2B4C7E;
const uint32_t TITLE_TEXT = 0xFFFFFFFF;
const uint32_t TEXT = 0xFF000000;
const uint32_t BUTTON_FACE = 0xFFE1E1E1;
const uint32_t BUTTON_BORDER = 0xFF707070;
const uint32_t DEFAULT_BUTTON_BORDER = 0xFF0078D7;

// UTF-8 to code points; bytes that are no UTF-8 come out as "?" (the converter's rule).
std::u32string decodeUtf8(const std::string& text)
{
    std::u16string units;
    if (convertEncoding(TextEncoding::UTF_8, TextEncoding::UTF_16LE, text.data(), text.size(), units))
        return std::u32string(text.begin(), text.end()); // no converter: the bytes, so ASCII still shows
    std::u32string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            // A surrogate pair joins into one code point: D842 DFB7 gives 0x10000 + (0x42 << 10) +
            // 0x3B7 = 0x20BB7. A surrogate without its partner passes through as it is.
            out += 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else {
            out += unit;
        }
    }
    return out;
}

// Mixes each channel by a coverage of 0 to 64, scaled to 0 to 255; the 127 rounds the division to
// nearest. Black at level 32 over 0xF0 has alpha 127 and gives (240 * 128 + 127) / 255 = 120. A
// level above 64 would make 255 - alpha wrap around, so the caller caps it.
uint32_t blend(uint32_t background, uint32_t colour, int level)
{
    const uint32_t alpha = static_cast<uint32_t>(level) * 255 / 64;
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t b = (background >> shift) & 0xFF;
        const uint32_t c = (colour >> shift) & 0xFF;
        out |= ((c * alpha + b * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// Clips the rectangle to the box, so parts outside are dropped and an empty or negative size draws
// nothing. The pitch counts pixels, not bytes.
void fillRect(uint32_t* pixels, int pitch, int boxWidth, int boxHeight, int left, int top, int w, int h, uint32_t colour)
{
    const int right = std::min(left + w, boxWidth);
    const int bottom = std::min(top + h, boxHeight);
    for (int y = std::max(top, 0); y < bottom; ++y)
        for (int x = std::max(left, 0); x < right; ++x)
            pixels[static_cast<ptrdiff_t>(y) * pitch + x] = colour;
}

} // namespace

// Only the low four bits choose the buttons, so icon and default-button flags do not matter here.
// An unlisted value gets a lone OK, so the list is never empty, which answerForEscape relies on.
std::vector<CMessageBoxButtonKind> messageBoxButtonsOf(UINT type)
{
    switch (type & 0x0F) {
    case MB_OKCANCEL: return { { IDOK, "OK" }, { IDCANCEL, "Cancel" } };
    case MB_YESNOCANCEL: return { { IDYES, "Yes" }, { IDNO, "No" }, { IDCANCEL, "Cancel" } };
    case MB_YESNO: return { { IDYES, "Yes" }, { IDNO, "No" } };
    default: return { { IDOK, "OK" } };
    }
}

CMessageBoxView::CMessageBoxView(CSystemFontFace& face_, const std::string& text, const std::string& caption_, UINT type)
    : face(face_)
    , caption(decodeUtf8(caption_))
    , defaultAnswer(defaultMessageBoxAnswer(type))
{
    const SystemFontMetrics& metrics = face.getMetrics();
    lineHeight = metrics.ascent + metrics.descent + 4;
    titleHeight = lineHeight + 8;
    textTop = titleHeight + MARGIN;
    const int buttonHeight = lineHeight + 8;
    // Lines left once title, margins and buttons are taken off. With ascent 12 and descent 4,
    // lineHeight is 20, textTop 44 and buttonHeight 28, so (560 - 44 - 32 - 28) / 20 = 22 lines.
    // At least one line is kept however tall the face is. This must be set before layOutText,
    // which stops by it.
    maxLines = static_cast<size_t>(std::max(1, (MAX_HEIGHT - textTop - 2 * MARGIN - buttonHeight) / lineHeight));

    for (char32_t code : caption)
        glyphOf(code);
    layOutText(decodeUtf8(text));

    // The caption counts only up to the wrap width, so a long one cannot stretch the box.
    int contentWidth = std::min(widthOf(caption), MAX_TEXT_WIDTH);
    for (const std::u32string& line : lines)
        contentWidth = std::max(contentWidth, widthOf(line));

    int buttonsWidth = 0;
    for (const CMessageBoxButtonKind& kind : messageBoxButtonsOf(type)) {
        CButton button;
        button.answer = kind.answer;
        button.label = kind.label;
        button.width = std::max(MIN_BUTTON_WIDTH, widthOf(decodeUtf8(kind.label)) + 24);
        button.height = buttonHeight;
        // The gap is added before each button but the first, so the test must come before
        // push_back. Three buttons of minimum width take 3 * 80 + 2 * 8 = 256.
        buttonsWidth += (buttons.empty() ? 0 : BUTTON_GAP) + button.width;
        buttons.push_back(button);
    }
    contentWidth = std::max(contentWidth, buttonsWidth);

    width = std::max(MIN_BOX_WIDTH, contentWidth + 2 * MARGIN);
    // The caption is cut only now, because the text or the buttons may have made the box wide
    // enough for it.
    if (widthOf(caption) > width - 2 * MARGIN)
        cutWithEllipsis(caption, width - 2 * MARGIN, [this](char32_t code) { return advanceOf(code); });
    const int textHeight = static_cast<int>(lines.size()) * lineHeight;
    height = textTop + textHeight + MARGIN + buttonHeight + MARGIN;

    // The buttons sit at the bottom right, in the order of the type.
    int left = width - MARGIN - buttonsWidth;
    for (CButton& button : buttons) {
        button.left = left;
        button.top = height - MARGIN - buttonHeight;
        left += button.width + BUTTON_GAP;
    }
}

// Asks the face once per character and caches failures too, so a missing character is counted once
// however often it appears. References into the map stay valid when later glyphs are added.
const CMessageBoxView::CGlyph& CMessageBoxView::glyphOf(char32_t code)
{
    auto found = glyphs.find(code);
    if (found != glyphs.end())
        return found->second;
    CGlyph glyph;
    std::vector<uint8_t> buffer(GLYPH_BUFFER_SIZE);
    const uint32_t bytes = face.getGlyphGray8(code, glyph.metrics, buffer.data(), GLYPH_BUFFER_SIZE);
    if (bytes == CSystemFontFace::GLYPH_ERROR) {
        // A missing character still takes the room of one, so the rest of the line stays in place.
        glyph = CGlyph();
        glyph.metrics.cellIncX = face.getMetrics().ascent;
        glyph.missing = true;
        ++missingGlyphs;
    } else {
        // The size now equals the byte count the face reported, and drawText checks against it
        // before reading rows.
        buffer.resize(bytes);
        glyph.levels = std::move(buffer);
    }
    return glyphs.emplace(code, std::move(glyph)).first->second;
}

int CMessageBoxView::advanceOf(char32_t code)
{
    return glyphOf(code).metrics.cellIncX;
}

int CMessageBoxView::widthOf(const std::u32string& text)
{
    int total = 0;
    for (char32_t code : text)
        total += advanceOf(code);
    return total;
}

// Fills lines greedily up to MAX_TEXT_WIDTH. A carriage return is dropped, so CR LF makes one
// break, and a tab counts as one blank.
void CMessageBoxView::layOutText(const std::u32string& text)
{
    std::u32string line;
    int lineWidth = 0;
    auto endLine = [&] {
        // Blanks at the end of a line show nothing and only widen the box.
        while (!line.empty() && line.back() == U' ')
            line.pop_back();
        lines.push_back(line);
        line.clear();
        lineWidth = 0;
    };
    for (char32_t code : text) {
        // One line beyond the limit is let in on purpose: it shows that text was cut, and the rest
        // of a huge text need not be measured.
        if (lines.size() > maxLines)
            break;
        if (code == U'\r')
            continue;
        if (code == U'\n') {
            endLine();
            continue;
        }
        if (code == U'\t')
            code = U' ';
        const int advance = advanceOf(code);
        // The test for an empty line lets a character wider than the limit stand on a line alone
        // instead of leaving an empty line before it.
        if (lineWidth + advance > MAX_TEXT_WIDTH && !line.empty()) {
            // Words of Latin text move to the next line whole; Japanese text breaks anywhere.
            const size_t space = line.find_last_of(U' ');
            // When "e" overflows after "ab cd", "ab" ends the line and "cd" starts the next, which
            // becomes "cde". A blank that overflows means the last word is complete, so the line
            // ends whole and the blank is dropped.
            if (space != std::u32string::npos && space > 0 && code != U' ') {
                // The tail is copied first, because endLine clears the line and its width.
                std::u32string rest = line.substr(space + 1);
                line.resize(space);
                endLine();
                line = rest;
                lineWidth = widthOf(line);
            } else {
                endLine();
                if (code == U' ')
                    continue;
            }
        }
        line += code;
        lineWidth += advance;
    }
    // A final newline adds no blank line, while an empty text still yields one line.
    if (!line.empty() || lines.empty())
        endLine();
    if (lines.size() > maxLines) {
        lines.resize(maxLines);
        cutWithEllipsis(lines.back(), MAX_TEXT_WIDTH, [this](char32_t code) { return advanceOf(code); });
    }
}

void CMessageBoxView::drawText(uint32_t* pixels, int pitch, const std::u32string& text, int left, int top,
                               uint32_t colour)
{
    const int baseline = top + face.getMetrics().ascent;
    int pen = left;
    for (char32_t code : text) {
        const CGlyph& glyph = glyphOf(code);
        const SystemGlyphMetrics& m = glyph.metrics;
        // Rows are padded to four bytes: a glyph 5 pixels wide has rows of 8.
        const int rowBytes = (m.blackBoxX + 3) & ~3;
        if (!glyph.missing && !glyph.levels.empty()
            && static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(m.blackBoxY) <= glyph.levels.size()) {
            for (int y = 0; y < m.blackBoxY; ++y) {
                // originY is the height of the bitmap's top row above the baseline: with top 46,
                // ascent 12 and originY 10, the first row lands at 58 - 10 = 48.
                const int py = baseline - m.originY + y;
                if (py < 0 || py >= height)
                    continue;
                for (int x = 0; x < m.blackBoxX; ++x) {
                    const int px = pen + m.originX + x;
                    const int level = glyph.levels[static_cast<size_t>(y) * rowBytes + x];
                    if (px < 0 || px >= width || level == 0)
                        continue;
                    uint32_t& target = pixels[static_cast<ptrdiff_t>(py) * pitch + px];
                    // Blends with what is already there, so the background must be painted before
                    // the text.
                    target = blend(target, colour, std::min(level, 64));
                }
            }
        }
        // The pen also moves past glyphs that draw nothing, as widthOf counted them.
        pen += m.cellIncX;
    }
}

// Paints back to front. The 2 added to each text line is half of the 4 spare pixels in lineHeight.
void CMessageBoxView::paint(uint32_t* pixels, int pitch)
{
    fillRect(pixels, pitch, width, height, 0, 0, width, height, BACKGROUND);
    fillRect(pixels, pitch, width, height, 0, 0, width, titleHeight, TITLE_BACKGROUND);
    const int textHeight = face.getMetrics().ascent + face.getMetrics().descent;
    drawText(pixels, pitch, caption, MARGIN, (titleHeight - textHeight) / 2, TITLE_TEXT);
    for (size_t i = 0; i < lines.size(); ++i)
        drawText(pixels, pitch, lines[i], MARGIN, textTop + static_cast<int>(i) * lineHeight + 2, TEXT);
    for (const CButton& button : buttons) {
        const bool isDefault = button.answer == defaultAnswer;
        const int border = isDefault ? 2 : 1;
        // The border is a full rectangle in the border colour, with the smaller face laid over it.
        fillRect(pixels, pitch, width, height, button.left, button.top, button.width, button.height,
                 isDefault ? DEFAULT_BUTTON_BORDER : BUTTON_BORDER);
        fillRect(pixels, pitch, width, height, button.left + border, button.top + border, button.width - 2 * border,
                 button.height - 2 * border, BUTTON_FACE);
        const std::u32string label = decodeUtf8(button.label);
        drawText(pixels, pitch, label, button.left + (button.width - widthOf(label)) / 2,
                 button.top + (button.height - textHeight) / 2, TEXT);
    }
}

// Right and bottom edges are exclusive, matching the pixels fillRect paints, so a click in the gap
// between buttons gives 0.
int CMessageBoxView::answerAt(int x, int y) const
{
    for (const CButton& button : buttons)
        if (x >= button.left && x < button.left + button.width && y >= button.top && y < button.top + button.height)
            return button.answer;
    return 0;
}

// Cancel wins wherever it stands, then No, then the first button: Yes and No give IDNO, a lone OK
// gives IDOK.
int CMessageBoxView::answerForEscape() const
{
    int escape = buttons.front().answer;
    for (const CButton& button : buttons) {
        if (button.answer == IDCANCEL)
            return IDCANCEL;
        if (button.answer == IDNO)
            escape = IDNO;
    }
    return escape;
}

} // namespace quorvel
