#include "platform/Ellipsis.h"

namespace quorvel {

void cutWithEllipsis(std::u32string& text, int maxWidth, const std::function<int(char32_t)>& advanceOf)
{
    // One walk from the front, as a caption may be megabytes long.
    const int room = maxWidth - advanceOf(U'…');
    int used = 0;
    size_t kept = 0;
    while (kept < text.size()) {
        const int advance = advanceOf(text[kept]);
        if (used + advance > room)
            break;
        used += advance;
        ++kept;
    }
    text.resize(kept);
    text += U'…';
}

} // namespace quorvel
