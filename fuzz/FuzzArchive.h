// Shared prologue of the fuzz targets that read the serialisation archive: the first input
// byte picks the layout (0 current, 1 legacy, 2 raw), the rest is the archive's bytes.
#pragma once

#include "core/Memory.h"
#include "core/Serializer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel {

// Prepares reader over the input; false for an empty input, which carries no layout byte.
inline bool beginFuzzArchiveRead(CSerializer& reader, const uint8_t* data, size_t size)
{
    if (size == 0)
        return false;
    const int mode = data[0] % 3;
    auto buffer = std::make_shared<CMemory>(data + 1, static_cast<uint32_t>(size - 1));
    reader.setRaw(mode == 2);
    reader.beginRead(buffer, mode == 1 ? CSerializer::LAYOUT_LEGACY : CSerializer::LAYOUT_CURRENT);
    return true;
}

} // namespace quorvel
