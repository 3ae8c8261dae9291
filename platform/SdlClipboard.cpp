#include "platform/Clipboard.h"

#include <SDL.h>

namespace quorvel {

bool setClipboardText(const std::string& utf8Text)
{
    // SDL takes a C string: the text ends at its first NUL, as the clipboard's text would.
    return SDL_SetClipboardText(utf8Text.c_str()) != 0;
}

} // namespace quorvel
