#include "engine/AsbReader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace quorvel {

namespace {

class CCursor {
public:
    CCursor(const char* data, std::size_t size, std::size_t position) : data(data), size(size), position(position) { }

    bool atEnd() const { return position >= size; }
    std::size_t offset() const { return position; }

    // False when the data ends first.
    bool u32(uint32_t& out)
    {
        if (size - position < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(data + position);
        out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        position += 4;
        return true;
    }

    // A length, then that many bytes and a terminating zero; the text ends at its first zero.
    bool text(std::string_view& out)
    {
        uint32_t length;
        if (!u32(length))
            return false;
        // length + 1 in 64 bits: a length of 0xFFFFFFFF must not wrap to 0.
        uint64_t stored = uint64_t(length) + 1;
        if (stored > size - position)
            return false;
        const char* start = data + position;
        // The byte after the length is meant to be the zero; the text is never longer than length.
        const void* zero = std::memchr(start, 0, length);
        out = std::string_view(start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : length);
        position += static_cast<std::size_t>(stored);
        return true;
    }

private:
    const char* data;
    std::size_t size;
    std::size_t position;
};

const std::size_t HEADER_SIZE = 9;

} // namespace

bool CAsbReader::isPrecompiled(const char* data, std::size_t size)
{
    return size >= 5 && std::memcmp(data, "ASB", 3) == 0 && data[4] == 0;
}

bool CAsbReader::read(const char* data, std::size_t size, CScriptBlockList& blocks,
                      std::unordered_map<std::string, int>& labels, std::size_t& truncatedAt)
{
    // A file too short for its count holds no records.
    if (size < HEADER_SIZE)
        return false;
    CCursor cursor(data, size, 5);
    uint32_t rawCount = 0;
    cursor.u32(rawCount);
    int32_t count = static_cast<int32_t>(rawCount);

    CScriptBlockList read;
    std::unordered_map<std::string, int> readLabels;
    // Each record takes at least nine bytes, so the count bounds nothing that the data does not.
    for (int32_t i = 0; i < count && !cursor.atEnd(); ++i) {
        std::size_t start = cursor.offset();
        uint32_t kind;
        std::string_view name;
        bool whole = cursor.u32(kind) && cursor.text(name);
        if (whole && kind == 0) {
            uint32_t line = 0;
            uint32_t rawParams = 0;
            whole = cursor.u32(line) && cursor.u32(rawParams);
            std::vector<CParamMap::value_type> pairs;
            int32_t params = static_cast<int32_t>(rawParams);
            for (int32_t p = 0; whole && p < params; ++p) {
                std::string_view key;
                std::string_view value;
                whole = cursor.text(key) && cursor.text(value);
                if (whole)
                    pairs.emplace_back(key, value);
            }
            if (whole) {
                // A repeated key keeps its first value: keep the first of each key before assign,
                // which lets a later pair win.
                CParamMap map;
                for (const auto& [key, value] : pairs)
                    map.insert(key, value);
                read.emplace_back(CInternedText(name), std::move(map), static_cast<int32_t>(line));
            }
        } else if (whole && kind == 1) {
            readLabels[std::string(name)] = static_cast<int>(read.size());
        }
        if (!whole) {
            truncatedAt = start;
            return true;
        }
    }
    if (blocks.empty())
        blocks.swap(read);
    else
        for (CScriptBlock& block : read)
            blocks.emplace_back(std::move(block));
    for (auto& [name, index] : readLabels)
        labels[name] = index;
    return false;
}

} // namespace quorvel
