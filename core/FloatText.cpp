/*
 * Converts between double and text with from_chars and to_chars, which ignore the locale; blanks,
 * the sign and the "0x" prefix are handled here before from_chars sees the digits.
 */
#include "core/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quorvel {

double parseFloatText(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char* end = p + std::strlen(p);
    auto format = std::chars_format::general;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        format = std::chars_format::hex;
        // from_chars does not accept the prefix, even in hex format.
        p += 2;
    }
    // from_chars would accept a second sign where atof stops.
    if (p < end && (*p == '+' || *p == '-'))
        return 0;
    double result = 0;
    if (std::from_chars(p, end, result, format).ec != std::errc())
        return 0;
    return negative ? -result : result;
}

std::string formatFloatText(double value, int precision)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // At precision 9 the longest texts, such as "-1.23456789e-300", take 16 characters.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    return std::string(buffer, result.ptr);
}

} // namespace quorvel
