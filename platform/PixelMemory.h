// Memory for a picture's pixels. A block of a few megabytes (a full-screen picture or the screen
// itself) is mapped in huge pages where the system allows it: in small pages, the first touch of
// every 4 KiB of such a block costs a page fault, and at start-up those faults took about as much
// CPU time as decoding and drawing the first screen.
//
// A block asked for zeroed (a glyph page, drawn into a little at a time) is mapped fresh from a
// size where the system hands out zero pages that are not touched until written: clearing such a
// page by hand would fault in every 4 KiB of it at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

class CPixelMemory {
public:
    CPixelMemory() = default;
    // Uninitialised bytes; throws std::bad_alloc when there is no memory, as new[] does.
    explicit CPixelMemory(size_t bytes);
    // Bytes that read as zero; throws std::bad_alloc as above.
    static CPixelMemory zeroed(size_t bytes);
    ~CPixelMemory();
    CPixelMemory(CPixelMemory&& other) noexcept;
    CPixelMemory& operator=(CPixelMemory&& other) noexcept;
    CPixelMemory(const CPixelMemory&) = delete;
    CPixelMemory& operator=(const CPixelMemory&) = delete;

    uint8_t* data() const { return bytes; }

private:
    // Maps whole pages of at least length bytes, advised to use huge pages when hugePages is true.
    void map(size_t length, bool hugePages);
    void release();

    uint8_t* bytes = nullptr;
    // The mapping holding bytes; zero when bytes came from new[].
    void* mapping = nullptr;
    size_t mappedLength = 0;
};

} // namespace quorvel
