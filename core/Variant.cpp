/*
 * Holds a value in the form last set and converts it to the other on first demand. stringSet tells
 * which form was set, and cacheValid whether the other one is up to date.
 */
#include "core/Variant.h"

#include "core/AsciiClass.h"
#include "core/Number.h"

namespace quorvel {

namespace {

bool hasHexPrefix(const std::string& s)
{
    return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

} // namespace

const std::string& CVariant::textRef() const
{
    if (!stringSet && !cacheValid) {
        text = formatInt(value);
        cacheValid = true;
    }
    // The reference is to the member itself, so its contents change with a later setString.
    return text;
}

std::string CVariant::getString() const
{
    return textRef();
}

int CVariant::getInt() const
{
    // Until this parse runs, value still holds a number from before setString.
    if (stringSet && !cacheValid) {
        value = static_cast<int>(parseUnsigned32(text.c_str(), hasHexPrefix(text) ? 16 : 10));
        cacheValid = true;
    }
    return value;
}

void CVariant::setString(const std::string& newText)
{
    text = newText;
    stringSet = true;
    cacheValid = false;
}

void CVariant::setInt(int newValue)
{
    value = newValue;
    stringSet = false;
    cacheValid = false;
}

bool CVariant::isNumeric() const
{
    if (!stringSet)
        return true;
    if (text.empty())
        return false;
    size_t i = 0;
    bool (*digit)(char) = isAsciiDigit;
    // Prefix and sign exclude each other: 0x1F passes, but -0x1F fails at the x.
    if (hasHexPrefix(text)) {
        i = 2;
        digit = isAsciiHexDigit;
    } else if (text[0] == '-') {
        i = 1;
    }
    for (; i < text.size(); ++i)
        if (!digit(text[i]))
            return false;
    return true;
}

} // namespace quorvel
