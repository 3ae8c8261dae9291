/*
 * Plain text helpers with no shared state: two take parameters apart, and one copies a result into
 * a zeroed heap block.
 */
#include "zelvix/TextParameter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zelvix {

// The result has at least one part, even for empty text, so parts[0] exists; "1,,2" split at ","
// gives "1", "" and "2".
std::vector<std::string> splitParameter(std::string_view separator, std::string_view text)
{
    std::vector<std::string> parts;
    if (separator.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    size_t start = 0;
    for (;;) {
        const size_t found = text.find(separator, start);
        if (found == std::string_view::npos)
            break;
        parts.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

int parseNumber(std::string_view text)
{
    size_t i = 0;
    // The blanks isspace knows in the C locale.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be:
    // "4294967297" gives 1, and "-12px" gives -12.
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

// Returns null when memory runs out. At most 259 bytes are copied, so the last zero from calloc
// remains as the terminator.
char* makeResult(std::string_view text)
{
    char* block = static_cast<char*>(std::calloc(kResultBlockSize, 1));
    if (block == nullptr)
        return nullptr;
    const size_t length = text.size() < kResultBlockSize ? text.size() : kResultBlockSize - 1;
    if (length > 0) // an empty view may hold no pointer at all
        std::memcpy(block, text.data(), length);
    return block;
}

} // namespace zelvix
