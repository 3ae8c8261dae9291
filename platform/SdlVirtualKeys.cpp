// SDL key codes and scan codes to virtual keys.
#include "platform/VirtualKeys.h"

#include <SDL2/SDL_keyboard.h>

#include <unordered_map>

namespace quorvel {

namespace {

// Keys a Japanese board adds: SDL names them only by position, and their key codes vary by layout.
int virtualKeyFromScancode(int scancode)
{
    switch (scancode) {
    case SDL_SCANCODE_INTERNATIONAL1: return VK_OEM_102;  // ro
    case SDL_SCANCODE_INTERNATIONAL2: return VK_OEM_COPY; // katakana/hiragana
    case SDL_SCANCODE_INTERNATIONAL3: return VK_OEM_5;    // yen
    case SDL_SCANCODE_INTERNATIONAL4: return VK_CONVERT;  // henkan
    case SDL_SCANCODE_INTERNATIONAL5: return VK_NONCONVERT; // muhenkan
    case SDL_SCANCODE_LANG5: return VK_OEM_AUTO;          // hankaku/zenkaku
    case SDL_SCANCODE_LANG3: return VK_KANA;
    // Zero means the position is not one of these keys, and the caller goes on to the key code.
    default: return 0;
    }
}

// Holds the keys whose codes follow no common run; letters, digits, function keys and keypad
// digits are worked out by range in virtualKeyFromSdl and would be missed by a lookup here alone.
const std::unordered_map<int, int>& keycodeTable()
{
    // Built on the first call and shared by later ones. Several SDL keys may give one virtual key:
    // both Return codes and the keypad's Enter all become VK_RETURN.
    static const std::unordered_map<int, int> table = {
        { SDLK_BACKSPACE, VK_BACK }, { SDLK_TAB, VK_TAB }, { SDLK_CLEAR, VK_CLEAR }, { SDLK_RETURN, VK_RETURN },
        { SDLK_RETURN2, VK_RETURN }, { SDLK_PAUSE, VK_PAUSE }, { SDLK_CAPSLOCK, VK_CAPITAL },
        { SDLK_ESCAPE, VK_ESCAPE }, { SDLK_SPACE, VK_SPACE }, { SDLK_PAGEUP, VK_PRIOR },
        { SDLK_PAGEDOWN, VK_NEXT }, { SDLK_END, VK_END }, { SDLK_HOME, VK_HOME }, { SDLK_LEFT, VK_LEFT },
        { SDLK_UP, VK_UP }, { SDLK_RIGHT, VK_RIGHT }, { SDLK_DOWN, VK_DOWN }, { SDLK_SELECT, VK_SELECT },
        { SDLK_EXECUTE, VK_EXECUTE }, { SDLK_PRINTSCREEN, VK_SNAPSHOT }, { SDLK_INSERT, VK_INSERT },
        { SDLK_DELETE, VK_DELETE }, { SDLK_HELP, VK_HELP }, { SDLK_LGUI, VK_LWIN }, { SDLK_RGUI, VK_RWIN },
        { SDLK_APPLICATION, VK_APPS }, { SDLK_MENU, VK_APPS }, { SDLK_SLEEP, VK_SLEEP },
        { SDLK_KP_MULTIPLY, VK_MULTIPLY }, { SDLK_KP_PLUS, VK_ADD }, { SDLK_KP_MINUS, VK_SUBTRACT },
        { SDLK_KP_PERIOD, VK_DECIMAL }, { SDLK_KP_DECIMAL, VK_DECIMAL }, { SDLK_KP_DIVIDE, VK_DIVIDE },
        { SDLK_KP_ENTER, VK_RETURN }, { SDLK_KP_COMMA, VK_SEPARATOR }, { SDLK_NUMLOCKCLEAR, VK_NUMLOCK },
        { SDLK_SCROLLLOCK, VK_SCROLL }, { SDLK_LSHIFT, VK_LSHIFT }, { SDLK_RSHIFT, VK_RSHIFT },
        { SDLK_LCTRL, VK_LCONTROL }, { SDLK_RCTRL, VK_RCONTROL }, { SDLK_LALT, VK_LMENU },
        { SDLK_RALT, VK_RMENU }, { SDLK_MUTE, VK_VOLUME_MUTE }, { SDLK_VOLUMEDOWN, VK_VOLUME_DOWN },
        { SDLK_VOLUMEUP, VK_VOLUME_UP }, { SDLK_SEMICOLON, VK_OEM_1 }, { SDLK_EQUALS, VK_OEM_PLUS },
        { SDLK_COMMA, VK_OEM_COMMA }, { SDLK_MINUS, VK_OEM_MINUS }, { SDLK_PERIOD, VK_OEM_PERIOD },
        { SDLK_SLASH, VK_OEM_2 }, { SDLK_BACKQUOTE, VK_OEM_3 }, { SDLK_LEFTBRACKET, VK_OEM_4 },
        { SDLK_BACKSLASH, VK_OEM_5 }, { SDLK_RIGHTBRACKET, VK_OEM_6 }, { SDLK_QUOTE, VK_OEM_7 },
    };
    return table;
}

} // namespace

// Tries the position first, then the runs of key codes, then the table; 0 means the key has no
// virtual key here.
int virtualKeyFromSdl(int keycode, int scancode)
{
    // The position has to win: where a layout gives the ro key a backslash as its key code, the
    // table would answer VK_OEM_5, the yen key's value, instead of VK_OEM_102.
    if (int vk = virtualKeyFromScancode(scancode))
        return vk;
    // SDL's letter codes are the lower-case characters, so they are moved by offset: SDLK_d is 3
    // past SDLK_a and gives VK_A + 3.
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return VK_A + (keycode - SDLK_a);
    if (keycode >= SDLK_0 && keycode <= SDLK_9)
        return VK_0 + (keycode - SDLK_0);
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12)
        return VK_F1 + (keycode - SDLK_F1);
    // SDL's codes for F13 to F24 do not follow on from F12, while the virtual keys run on without
    // a gap: SDLK_F15 gives VK_F1 + 12 + 2.
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24)
        return VK_F1 + 12 + (keycode - SDLK_F13);
    // SDL puts the keypad's 0 after its 9, the virtual keys put it before 1, so 0 is handled
    // apart. SDLK_KP_5 gives VK_NUMPAD0 + 1 + 4.
    if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9)
        return VK_NUMPAD0 + 1 + (keycode - SDLK_KP_1);
    if (keycode == SDLK_KP_0)
        return VK_NUMPAD0;
    const auto& table = keycodeTable();
    auto found = table.find(keycode);
    return found == table.end() ? 0 : found->second;
}

// Tells apart keys that share a virtual key: the keypad's Enter is extended, the main one is not,
// though both are VK_RETURN.
bool isExtendedSdlKey(int keycode)
{
    switch (keycode) {
    case SDLK_RCTRL: case SDLK_RALT: case SDLK_INSERT: case SDLK_DELETE: case SDLK_HOME: case SDLK_END:
    case SDLK_PAGEUP: case SDLK_PAGEDOWN: case SDLK_LEFT: case SDLK_RIGHT: case SDLK_UP: case SDLK_DOWN:
    case SDLK_KP_ENTER: case SDLK_KP_DIVIDE: case SDLK_NUMLOCKCLEAR: case SDLK_PRINTSCREEN:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_APPLICATION:
        return true;
    default:
        return false;
    }
}

} // namespace quorvel
