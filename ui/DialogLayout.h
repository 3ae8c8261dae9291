// Where the parts of a dialog go: its client size from the message lines, the font and the area it
// is shown in, the scroll bars of a message that does not fit, and the text box and button rectangles.
// No part lies over another: in an area too small for them the margins and the message's box give
// way first, and what still does not fit goes past the area's edges, the text box staying in view
// (the caption goes past the top, the buttons past the right and bottom; Enter and Escape answer).
#pragma once

#include "platform/Messages.h"

#include <vector>

namespace quorvel {

struct CDialogLayout {
    // Sizes at scale 1.
    static constexpr int MARGIN = 12;
    static constexpr int BUTTON_WIDTH = 96;
    static constexpr int BUTTON_HEIGHT = 32;
    // The room between a button's label and its edges, beside and above the label, at scale 1.
    static constexpr int BUTTON_PAD_X = 12;
    static constexpr int BUTTON_PAD_Y = 6;
    static constexpr int DEFAULT_FONT_HEIGHT = 20;
    static constexpr int DEFAULT_MIN_WIDTH = 240;
    // The thickness of the text box's scroll bars at scale 1.
    static constexpr int SCROLL_BAR_SIZE = 17;
    // The text box's frame, and the gaps between it and the text, in pixels at any scale.
    static constexpr int TEXT_FRAME = 1;
    static constexpr int TEXT_GAP_X = 2;
    static constexpr int TEXT_GAP_Y = 1;

    // The height of the font the dialog draws with.
    static int scaledFontHeight(int fontHeight, double scale);

    // What the layout starts from. lineWidths are the message lines measured in the font the dialog
    // draws with (scaledFontHeight); an input dialog passes no widths, only its one line.
    struct CInput {
        int lineCount = 1;
        std::vector<int> lineWidths;
        bool inputMode = false;
        bool withCancel = false;
        int fontHeight = DEFAULT_FONT_HEIGHT;
        // The rows a line of the drawn font takes with all its ink (ascent and descent); 0: the font height.
        int lineHeight = 0;
        // The widest button label in the drawn font.
        int labelWidth = 0;
        int minWidth = DEFAULT_MIN_WIDTH;
        double scale = 1.0;
        int areaWidth = 0;
        int areaHeight = 0;
        // The caption and border around the client, as the thickness of each side; the whole dialog
        // stays inside an area that has room for it.
        RECT frame {};
    };

    // False when the area is empty: there is nowhere to show a dialog. Any other area takes one.
    static bool compute(const CInput& input, CDialogLayout& out);

    int fontHeight = 0;
    // The distance from one message line to the next.
    int lineHeight = 0;
    int margin = 0;
    int buttonWidth = 0;
    int buttonHeight = 0;
    // The client size, and its top-left in the area (centred; above the area's top when the caption
    // goes past it).
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    bool verticalScrollBar = false;
    bool horizontalScrollBar = false;
    // The message with its gaps, the whole of what the text box scrolls over.
    int contentWidth = 0;
    int contentHeight = 0;
    // In client pixels; cancel and a missing bar are empty. The text shows in textView, inside the box's
    // frame and beside its scroll bars.
    RECT textBox {};
    RECT textView {};
    RECT verticalBar {};
    RECT horizontalBar {};
    RECT ok {};
    RECT cancel {};
};

} // namespace quorvel
