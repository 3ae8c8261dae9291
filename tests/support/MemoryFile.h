// A read-only game file over bytes in memory, for decoders driven by tests, fuzz targets and
// benchmarks without touching the disk. Header-only, so fuzz targets can use it without the test
// support library. The bytes are copied and live as long as the file.
#pragma once

#include "core/File.h"

#include <cstdio>
#include <memory>
#include <string>

namespace quorvel {

class CMemoryFile : public CFile {
public:
    explicit CMemoryFile(std::string bytes, const std::string& fileName = "memory")
        : bytes(std::move(bytes))
    {
        // fmemopen refuses a null buffer; an empty file still needs a readable stream.
        if (this->bytes.empty())
            this->bytes.reserve(1);
        stream = fmemopen(this->bytes.data(), this->bytes.size(), "rb");
        name = fileName;
        path = fileName;
    }

private:
    std::string bytes;
};

inline std::shared_ptr<CFile> memoryFile(const std::string& bytes)
{
    return std::make_shared<CMemoryFile>(bytes);
}

} // namespace quorvel
