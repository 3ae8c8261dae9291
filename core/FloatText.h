// Floating-point numbers in script texts, read and written the same way on every machine and
// under every locale: the decimal separator is always '.'.
#pragma once

#include <string>

namespace quorvel {

// atof: C-locale spaces, an optional sign, then the longest decimal or hexadecimal ("0x")
// floating-point text, "inf" and "nan" included; 0 when nothing is read.
double parseFloatText(const char* text);

// printf's "%.*g" with the given precision (9 keeps every float exact); "nan", "inf" and "-inf"
// for values that are not finite.
std::string formatFloatText(double value, int precision = 9);

} // namespace quorvel
