// The texts the library exchanges with scripts: parameters split and read as numbers, results
// handed out as blocks the caller gives back to Delete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvix {

// Every result block is this large; longer texts are cut to fit with their terminator.
constexpr size_t kResultBlockSize = 260;

// The parts of text between occurrences of separator, in order, the parts before the first and
// after the last included; an empty separator gives the whole text.
std::vector<std::string> splitParameter(std::string_view separator, std::string_view text);

// A number read as atoi reads one: leading blanks, an optional sign, decimal digits; anything
// else ends it and no digits give 0. Overlong numbers wrap in 32 bits instead of overflowing.
int parseNumber(std::string_view text);

// A new block of kResultBlockSize bytes from the C heap holding text.
char* makeResult(std::string_view text);

} // namespace zelvix
