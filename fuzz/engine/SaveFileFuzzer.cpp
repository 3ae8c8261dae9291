// Save files from the player's disk or the save exchange: the container must refuse or read any
// bytes without reading past them or allocating by a forged length.
#include "engine/SaveFileFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorvel::SaveFileFormat::Contents contents;
    std::string why;
    if (!quorvel::SaveFileFormat::decode(data, size, contents, why) &&
        contents.body.size() > quorvel::SaveFileFormat::kMaxBodySize)
        std::abort();
    return 0;
}
