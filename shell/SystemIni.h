// system.ini: the game's configuration, copied once at start-up into the settings store under
// "ini." keys, before any window exists. Every reader takes its setting from the store afterwards.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

class CIni;

// Writes the defaults, reads "system.ini" (a loose file first, else the pack archive's entry) and
// lets its WINDOWS section replace them, then sets currentCharset from ini.Charset. A missing or
// unreadable file is no error: the defaults stand.
void loadSystemIni();

// Applies the WINDOWS keys of a parsed file to the store, key by key, over what the store holds.
void applySystemIniSection(const CIni& ini);

// Upper-cases a to z and copies every multibyte character of the given charset unchanged; a
// character cut short by the end of the text ends the copy there.
std::string toUpperMultibyte(std::string_view text, int charset);

// The file is read as UTF-8 when it starts with a byte-order mark, or when it is valid UTF-8 that
// holds at least one multibyte sequence (plain ASCII reads the same either way).
bool isUtf8Text(std::string_view text);

} // namespace quorvel
