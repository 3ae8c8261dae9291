/*
 * Builds the line one UTF-16 unit at a time, holding a high surrogate back until its low half
 * arrives, so that text receives the pair whole.
 */
#include "ui/TypedText.h"

#include "platform/VirtualKeys.h"

namespace quorvel {

void CTypedText::type(char16_t unit)
{
    if (unit == VK_BACK) {
        if (!text.empty()) {
            // A trailing D83D DE00 pair loses both units, a plain letter one.
            const bool pair = text.size() >= 2 && text.back() >= 0xDC00 && text.back() <= 0xDFFF
                && text[text.size() - 2] >= 0xD800 && text[text.size() - 2] <= 0xDBFF;
            text.resize(text.size() - (pair ? 2 : 1));
        }
        return;
    }
    if (unit < 0x20 || unit == 0x7F)
        return;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        pendingHighSurrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // A low half alone is no character.
        if (pendingHighSurrogate) {
            text += pendingHighSurrogate;
            text += unit;
        }
        pendingHighSurrogate = 0;
        return;
    }
    // An ordinary character drops a high half still waiting.
    pendingHighSurrogate = 0;
    text += unit;
}

} // namespace quorvel
