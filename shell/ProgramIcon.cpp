/*
 * Paints the main icon pixel by pixel from geometric tests, so no image data is loaded. The
 * picture is made on the first request for number 1, and later requests share it.
 */
#include "shell/ProgramIcon.h"

#include <cstddef>

namespace quorvel {

namespace {

constexpr int ICON_SIZE = 32;

// A speech balloon with two lines of text on a rounded blue square, drawn once.
IconImage drawMainIcon()
{
    IconImage icon;
    icon.width = ICON_SIZE;
    icon.height = ICON_SIZE;
    icon.pixels.resize(ICON_SIZE * ICON_SIZE, 0);
    // Clamps the point to the nearest corner centre, so only corners can fail: (0,0) gives 36 + 36
    // = 72 > 36, outside.
    auto inRoundedSquare = [](int x, int y) {
        const int radius = 6;
        const int cx = x < radius ? radius : x >= ICON_SIZE - radius ? ICON_SIZE - 1 - radius : x;
        const int cy = y < radius ? radius : y >= ICON_SIZE - radius ? ICON_SIZE - 1 - radius : y;
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
    auto inBalloon = [](int x, int y) {
        const double dx = (x + 0.5 - 16) / 12.5;
        const double dy = (y + 0.5 - 14) / 9.0;
        // The tail narrows from 8 pixels in row 20 to one in row 27.
        const bool tail = y >= 20 && y < 28 && x >= 8 && x < 8 + (28 - y);
        return dx * dx + dy * dy <= 1.0 || tail;
    };
    auto inText = [](int x, int y) {
        return ((y >= 10 && y < 12) || (y >= 15 && y < 17)) && x >= 9 && x < 23 - (y >= 15 ? 4 : 0);
    };
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            uint32_t pixel = 0;
            // The topmost shape is tested first; reversed, the square would hide the balloon and
            // text. Pixels in no shape stay 0, fully transparent.
            if (inText(x, y)) {
                pixel = 0xFF2A3F5Au;
            } else if (inBalloon(x, y)) {
                pixel = 0xFFFFFFFFu;
            } else if (inRoundedSquare(x, y)) {
                // Lighter at the top.
                const uint32_t green = 0x70 - static_cast<uint32_t>(y) * 2;
                const uint32_t blue = 0xC0 - static_cast<uint32_t>(y) * 2;
                pixel = 0xFF000000u | 0x30u << 16 | green << 8 | blue;
            }
            icon.pixels[static_cast<std::size_t>(y) * ICON_SIZE + x] = pixel;
        }
    }
    return icon;
}

} // namespace

HICON loadProgramIcon(int number)
{
    if (number != 1)
        return nullptr;
    // Static because callers get its address, which must outlive this call.
    static const IconImage mainIcon = drawMainIcon();
    return &mainIcon;
}

} // namespace quorvel
