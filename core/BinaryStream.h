// A growable byte stream written in chunks that at least double, read back from one contiguous block.
#pragma once

#include "core/Memory.h"

#include <cstdint>
#include <list>
#include <memory>

namespace quorvel {

class CBinaryStream {
public:
    CBinaryStream();
    explicit CBinaryStream(uint32_t minimumChunkSize);
    virtual ~CBinaryStream() = default;

    // Appends n bytes; a negative n writes nothing.
    void write(const void* bytes, int n);
    // The same for counts past an int. Positions are u32: bytes that would end past them are not
    // written and fail the stream.
    void append(const void* bytes, uint64_t n);
    // Joins every chunk into one new block, which becomes the read buffer; null when nothing was
    // written or the stream failed.
    std::shared_ptr<CMemory> flatten();
    // A write went past the positions a u32 reaches; until clear(), the stream's bytes are not whole.
    bool failed() const { return overflowed; }
    // Starts reading buffer from position 0; whatever was written is dropped.
    void attach(std::shared_ptr<CMemory> buffer);
    void clear();

    uint32_t getPosition() const { return position; }
    void setPosition(uint32_t newPosition) { position = newPosition; }
    uint32_t getMinimumChunkSize() const { return minimumChunkSize; }
    const std::list<std::shared_ptr<CMemory>>& getChunks() const { return chunks; }
    const std::shared_ptr<CMemory>& getReadBuffer() const { return readBuffer; }

    // Reading side: every read is checked against the bytes left in the read buffer.
    uint32_t getReadSize() const { return readBuffer ? readBuffer->getSize() : 0; }
    uint32_t remaining() const;
    // Copies n bytes and advances; false (nothing copied, position kept) when fewer remain.
    bool read(void* out, uint32_t n);
    // The bytes at the read position, valid for remaining() bytes.
    const char* current() const;

private:
    std::list<std::shared_ptr<CMemory>> chunks;
    std::shared_ptr<CMemory> readBuffer;
    uint32_t minimumChunkSize = 1024;
    uint32_t position = 0;
    uint32_t lastChunkUsed = 0;
    uint32_t lastChunkFree = 0;
    bool overflowed = false;
};

} // namespace quorvel
