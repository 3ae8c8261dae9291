// Precompiled scripts are files of the game: read any bytes, then check that what was read is whole.
#include "engine/AsbReader.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so that a read past it is caught.
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    std::copy(data, data + size, bytes.get());
    quorvel::CScriptBlockList blocks;
    std::unordered_map<std::string, int> labels;
    size_t truncatedAt = 0;
    bool failed = quorvel::CAsbReader::read(bytes.get(), size, blocks, labels, truncatedAt);
    if (failed && (!blocks.empty() || truncatedAt >= size))
        std::abort();
    for (const auto& [name, index] : labels)
        if (index < 0 || static_cast<size_t>(index) > blocks.size())
            std::abort();
    return 0;
}
