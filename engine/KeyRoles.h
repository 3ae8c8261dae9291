// The roles the engine tests each frame, numbered as key-configuration records store them. One
// table for the engine object and the shell's key configuration, so their numbers never drift.
#pragma once

namespace quorvel {

struct CKeyRoles {
    enum KEY_ROLE : int {
        KEY_ROLE_ADVANCE = 0,
        KEY_ROLE_MENU = 1,
        KEY_ROLE_MENU_LEAVE = 2,
        KEY_ROLE_HIDE = 3,
        KEY_ROLE_SHOW = 4,
        KEY_ROLE_BACKLOG = 5,
        KEY_ROLE_BACKLOG_LEAVE = 6,
        KEY_ROLE_BACKLOG_SCROLL_1 = 7,
        KEY_ROLE_BACKLOG_SCROLL_2 = 8,
        KEY_ROLE_AUTOMODE_ON = 9,
        KEY_ROLE_AUTOMODE_OFF_BY_CLICK = 10,
        KEY_ROLE_AUTOMODE_OFF = 11,
        KEY_ROLE_COMMANDSKIP_ON = 12,
        KEY_ROLE_COMMANDSKIP_OFF = 13,
        KEY_ROLE_CONTROLSKIP = 14,
        KEY_ROLE_AVOID_ON = 15,
        KEY_ROLE_AVOID_OFF = 16,
        KEY_ROLE_COUNT = 17,
    };
};

} // namespace quorvel
