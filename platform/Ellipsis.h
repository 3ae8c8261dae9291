// Text cut short with an ellipsis: a caption or a last line that does not fit its room.
#pragma once

#include <functional>
#include <string>

namespace quorvel {

// Drops characters from the end until the text and an ellipsis fit the width, then adds it. Whole
// code points are kept, so no character is left half; advanceOf gives the width of each.
void cutWithEllipsis(std::u32string& text, int maxWidth, const std::function<int(char32_t)>& advanceOf);

} // namespace quorvel
