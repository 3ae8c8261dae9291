/*
 * Converts between text and 32-bit script integers. Both parsers share scan, which gathers the
 * sign, magnitude and end position. Each then applies its own range rule to the result.
 */
#include "core/Number.h"

#include "core/AsciiClass.h"

#include <charconv>

namespace quorvel {

namespace {

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above the largest base, 36, so any other byte, the closing NUL included, ends the digit
    // loop.
    return 99;
}

struct Scanned {
    uint64_t magnitude = 0; // saturates just above 2^32, enough to tell every overflow
    bool negative = false;
    bool any = false;
    const char* end = nullptr;
};

Scanned scan(const char* text, int base)
{
    Scanned s;
    s.end = text;
    if (!text || base < 0 || base == 1 || base > 36)
        return s;
    const char* p = text;
    while (isAsciiCSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        s.negative = *p++ == '-';
    // "0x" counts as a prefix only when a hex digit follows; otherwise the "0" alone is the number.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 stays unread here and counts as a digit, so "0" alone still parses.
        base = *p == '0' ? 8 : 10;
    }
    for (int d; (d = digitValue(*p)) < base; ++p) {
        s.any = true;
        // Digits past the limit are still consumed, so end lands after them, while the magnitude
        // stays below 2^32 * 36.
        if (s.magnitude <= 0xFFFFFFFFull)
            s.magnitude = s.magnitude * base + d;
    }
    if (s.any)
        s.end = p;
    return s;
}

} // namespace

uint32_t parseUnsigned32(const char* text, int base, const char** end)
{
    const Scanned s = scan(text, base);
    if (end)
        *end = s.end;
    if (s.magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    const uint32_t value = static_cast<uint32_t>(s.magnitude);
    return s.negative ? 0u - value : value;
}

int32_t parseSigned32(const char* text, int base, const char** end)
{
    const Scanned s = scan(text, base);
    if (end)
        *end = s.end;
    // A magnitude of exactly 2^31 must take the INT32_MIN branch, as it does not fit int32_t
    // before negation.
    if (s.negative)
        return s.magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(s.magnitude);
    return s.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(s.magnitude);
}

std::string formatInt(int32_t value)
{
    // The longest value, "-2147483648", takes 11 characters; to_chars writes no NUL, so result.ptr
    // marks the end.
    char buffer[12];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace quorvel
