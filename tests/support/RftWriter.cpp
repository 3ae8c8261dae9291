/*
 * Builds the whole file in one string: the index is first reserved as zeros, then each record is
 * appended and its entry filled in. An entry's place follows from the order in which rangesOf
 * lists the codes, so changing a range moves all entries after it.
 */
#include "tests/support/RftWriter.h"

#include <vector>

namespace quorvel {

namespace {

// Both ends are included.
struct Range {
    uint32_t first, last;
};

std::vector<Range> rangesOf(const RftFile& file)
{
    if (file.magic == "rft3" && file.unicodeRanges)
        return {{0, 0}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};
    std::vector<Range> ranges;
    if (file.magic == "rft3")
        ranges.push_back({0, 0});
    ranges.push_back({0x21, 0x7E});
    ranges.push_back({0xA1, 0xDF});
    ranges.push_back({file.magic == "rft0" ? 0x8141u : 0x8140u, 0x9FFC});
    ranges.push_back({0xE040, 0xEAA4});
    ranges.push_back({0xF040, 0xF9FC});
    return ranges;
}

// Overwrites four existing bytes, lowest first; the string must already reach past them.
void putU32(std::string& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string writeRft(const RftFile& file)
{
    std::vector<uint32_t> codes;
    for (const Range& range : rangesOf(file))
        for (uint32_t code = range.first; code <= range.last; ++code)
            codes.push_back(code);
    // Cutting before the index is sized makes the records start right after the shortened index;
    // those of dropped codes are not written.
    if (file.maxEntries != 0 && codes.size() > file.maxEntries)
        codes.resize(file.maxEntries);
    std::string out = file.magic.substr(0, 4);
    out.resize(4 + 8 * codes.size(), '\0');
    for (size_t i = 0; i < codes.size(); ++i) {
        auto record = file.records.find(codes[i]);
        if (record == file.records.end())
            continue;
        // The offset counts from the file's start and must be taken before the record is appended.
        // With two entries the index ends at 20, so records of 5 and 3 bytes get (20, 5) and (25,
        // 3).
        putU32(out, 4 + 8 * i, static_cast<uint32_t>(out.size()));
        putU32(out, 8 + 8 * i, static_cast<uint32_t>(record->second.size()));
        out += record->second;
    }
    return out;
}

} // namespace quorvel
