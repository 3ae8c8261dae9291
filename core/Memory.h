// A view of bytes inside a shared block, so readers can hand out parts of a buffer without copying.
#pragma once

#include <cstdint>
#include <memory>

namespace quorvel {

class CMemory {
public:
    // A new block of size bytes; the contents are undefined until written.
    explicit CMemory(uint32_t size);
    // A new block holding a copy of the bytes.
    CMemory(const void* bytes, uint32_t size);
    // A view of part of an existing block; the block lives as long as any view of it.
    CMemory(std::shared_ptr<char[]> block, int offset, uint32_t size);
    virtual ~CMemory() = default;

    char* getData() const { return data.get() + offset; }
    uint32_t getSize() const { return size; }
    const std::shared_ptr<char[]>& getBlock() const { return data; }
    int getOffset() const { return offset; }

    // Shrinks the view; the stream cuts its last chunk to the bytes used before joining.
    void setSize(uint32_t newSize) { size = newSize; }

private:
    std::shared_ptr<char[]> data;
    int offset = 0;
    uint32_t size = 0;
};

} // namespace quorvel
