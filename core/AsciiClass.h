// ASCII character classes for the engine's own text formats (scripts, expressions, settings).
// Locale-free and byte-wise: a lead or trail byte of a multibyte character is never in a class.
#pragma once

namespace quorvel {

constexpr bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool isAsciiHexDigit(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The blanks of scripts and settings files: tab, line feed, carriage return and space.
constexpr bool isAsciiBlank(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// The blanks the C library's isspace knows in the C locale: the above, vertical tab and form feed.
constexpr bool isAsciiCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace quorvel
