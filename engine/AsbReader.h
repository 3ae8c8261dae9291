// Reads the precompiled script form: "ASB", one free byte, a zero byte, a 32-bit record count, then
// block and label records. Integers are 32-bit little-endian.
#pragma once

#include "core/ScriptBlockList.h"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace quorvel {

class CAsbReader {
public:
    // The first five bytes mark the form.
    static bool isPrecompiled(const char* data, std::size_t size);
    // Appends the blocks and the labels. A count larger than the records
    // present stops at the end of the data; a record cut off inside fails the read: true, with
    // truncatedAt the offset of the record that was cut and no blocks appended.
    static bool read(const char* data, std::size_t size, CScriptBlockList& blocks,
                     std::unordered_map<std::string, int>& labels, std::size_t& truncatedAt);
};

} // namespace quorvel
