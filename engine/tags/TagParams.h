// How tag handlers read their parameters. Each handler keeps a table of the keys it reads and the
// text each reads as when the block lacks it, so that the defaults sit next to the handler in one
// place; keys outside the table follow the general rule (absent reads as the empty text).
#pragma once

#include "core/ScriptBlock.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// One parameter of a handler's table. absent is what the key reads as when the block lacks it;
// null means the handler tests for the key and "" is read.
struct CTagParam {
    const char* key;
    const char* absent;
};

class CTagParams {
public:
    CTagParams(const CScriptBlock& block, std::span<const CTagParam> table = {}) : block(block), table(table) {}

    bool has(std::string_view key) const { return block.params.contains(key); }
    std::string text(std::string_view key) const;
    // Decimal text read the way C's atoi reads it, as a 32-bit signed number; no digits give 0.
    int32_t number(std::string_view key) const;
    // False only for the exact text "0": "00", "false" and an absent flag without a default are true.
    bool flag(std::string_view key) const { return text(key) != "0"; }

private:
    const CScriptBlock& block;
    std::span<const CTagParam> table;
};

} // namespace quorvel
