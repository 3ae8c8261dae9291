// Where the program lives, the folders the engine may be asked for by special-folder number,
// and the system version scripts see.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Special-folder numbers as scripts and system.ini give them (the Win32 numbering). Numbers
// may carry flags in their high byte; only the low byte names the folder.
enum CSIDL : int {
    CSIDL_DESKTOP = 0x00,
    CSIDL_PROGRAMS = 0x02,
    CSIDL_PERSONAL = 0x05,
    CSIDL_STARTMENU = 0x0B,
    CSIDL_MYMUSIC = 0x0D,
    CSIDL_MYVIDEO = 0x0E,
    CSIDL_DESKTOPDIRECTORY = 0x10,
    CSIDL_FONTS = 0x14,
    CSIDL_TEMPLATES = 0x15,
    CSIDL_COMMON_STARTMENU = 0x16,
    CSIDL_COMMON_PROGRAMS = 0x17,
    CSIDL_COMMON_DESKTOPDIRECTORY = 0x19,
    CSIDL_APPDATA = 0x1A,
    CSIDL_LOCAL_APPDATA = 0x1C,
    CSIDL_INTERNET_CACHE = 0x20,
    CSIDL_COMMON_APPDATA = 0x23,
    CSIDL_MYPICTURES = 0x27,
    CSIDL_PROFILE = 0x28,
    CSIDL_COMMON_TEMPLATES = 0x2D,
    CSIDL_COMMON_DOCUMENTS = 0x2E,
    CSIDL_COMMON_MUSIC = 0x35,
    CSIDL_COMMON_PICTURES = 0x36,
    CSIDL_COMMON_VIDEO = 0x37,
};

// The full path of the running program file, UTF-8, at any length; "" when the system cannot
// tell it.
std::string getExecutablePath();

// The folder of the running program file, without a trailing '/'; "" as above.
std::string programFolder();

// The folder for a special-folder number, mapped to the user's XDG folders. Never empty: a
// number with no counterpart here (and every shared or system folder) is the user's data folder,
// so a save path built on it stays inside the user's own folders.
std::string getSpecialFolderPath(int csidl);

// The system version scripts see, one fixed value: the engine is written for 10.0. True on
// failure, which this system never reports.
bool getOSVersion(int& major, int& minor);

// The value of key (for instance "XDG_DESKTOP_DIR") in the text of a user-dirs.dirs file: a
// double-quoted absolute path or "$HOME/..." path; "" when the key is missing or its value is
// not one of those.
std::string userDirFromConfig(std::string_view config, std::string_view key, std::string_view home);

} // namespace quorvel
