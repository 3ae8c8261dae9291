// Script numbers are 32-bit on every platform the engine runs on: these parse and print them
// the way the C library does where long has 32 bits, independent of the locale.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// strtoul with a 32-bit unsigned long: leading C-locale spaces, an optional sign (a "-" negates
// modulo 2^32), base 0 or 2..36 (base 16 and 0 accept "0x"); out of range gives 0xFFFFFFFF.
// end, when given, receives the first byte not used (text itself when no digit was read).
uint32_t parseUnsigned32(const char* text, int base, const char** end = nullptr);

// strtol with a 32-bit long: as parseUnsigned32, but out of range clamps to INT32_MIN or INT32_MAX.
int32_t parseSigned32(const char* text, int base, const char** end = nullptr);

// Decimal text of a script number ("-" for negatives).
std::string formatInt(int32_t value);

} // namespace quorvel
