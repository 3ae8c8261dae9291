// Writes pre-rendered font files (.rft) for tests and fuzz seeds, from the format's own tables
// rather than the engine's reader: a magic, one (offset, length) entry per code of the format's
// ranges, then the records.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quorvel {

struct RftFile {
    std::string magic = "rft1";       // "rft0" to "rft3"
    bool unicodeRanges = false;        // "rft3" whose header says CHARSET=UTF-8
    std::map<uint32_t, std::string> records; // by code; code 0 is the "rft3" header text
    // Index entries written; the rest of the index is cut off (0: all), for small fuzz seeds.
    uint32_t maxEntries = 0;
};

std::string writeRft(const RftFile& file);

} // namespace quorvel
