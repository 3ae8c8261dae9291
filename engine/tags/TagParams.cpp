/*
 * A key's text comes from the block, else the handler's table, and numbers are parsed from it.
 */
#include "engine/tags/TagParams.h"

#include "core/Number.h"

namespace quorvel {

std::string CTagParams::text(std::string_view key) const
{
    auto found = block.params.find(key);
    // A key present with empty text still overrides its default.
    if (found != block.params.end())
        return std::string(found->second);
    for (const CTagParam& param : table) {
        if (param.absent && key == param.key)
            return param.absent;
    }
    return {};
}

int32_t CTagParams::number(std::string_view key) const
{
    return parseSigned32(text(key).c_str(), 10);
}

} // namespace quorvel
