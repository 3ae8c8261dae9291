// A line of text typed as the window layer delivers it: WM_CHAR units of UTF-16, a character beyond
// U+FFFF in two halves, Backspace taking back one whole character.
#pragma once

#include <string>

namespace quorvel {

class CTypedText {
public:
    // Adds or, for Backspace, removes a character; other control characters are no text.
    void type(char16_t unit);

    std::u16string text;

private:
    char16_t pendingHighSurrogate = 0;
};

} // namespace quorvel
