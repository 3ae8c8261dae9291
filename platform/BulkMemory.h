// Memory for large blocks: a picture's pixels, a script's text while it is parsed. A block of a
// few megabytes (a full-screen picture or the screen itself) is mapped in huge pages where the
// system allows it: in small pages, the first touch of every 4 KiB of such a block costs a page
// fault, and at start-up those faults took about as much CPU time as decoding and drawing the
// first screen. A smaller block that is about to be written whole has its pages made in one call.
//
// A block asked for zeroed (a glyph page, drawn into a little at a time) is mapped fresh from a
// size where the system hands out zero pages that are not touched until written: clearing such a
// page by hand would fault in every 4 KiB of it at once.
//
// Where the address space has no room for a huge page's alignment (a process limit near), a block
// takes small pages. In the AddressSanitizer build what lies past a mapped block is poisoned.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

class CBulkMemory {
public:
    CBulkMemory() = default;
    // Uninitialised bytes, to be written whole; throws std::bad_alloc when there is no memory, as
    // new[] does.
    explicit CBulkMemory(size_t bytes);
    // Bytes that read as zero; throws std::bad_alloc as above.
    static CBulkMemory zeroed(size_t bytes);
    // Uninitialised bytes for a block released again within moments (a file read to be parsed):
    // huge pages from a smaller size, since the rest of the last huge page is not kept for long.
    // Moments may still be frames: a long script's text is kept until the rest of its parse, put
    // off past the first frame, is done.
    static CBulkMemory shortLived(size_t bytes);
    ~CBulkMemory();
    CBulkMemory(CBulkMemory&& other) noexcept;
    CBulkMemory& operator=(CBulkMemory&& other) noexcept;
    CBulkMemory(const CBulkMemory&) = delete;
    CBulkMemory& operator=(const CBulkMemory&) = delete;

    uint8_t* data() const { return bytes; }
    // For a block read once from front to back (a long script's text behind its parse): the whole
    // huge pages of the block below end are not read again, and go to the slot pools for their runs
    // (CSlotPool::adoptPages), made already. A block on the heap keeps its pages.
    void passToSlotPools(const uint8_t* end);

private:
    // Maps whole pages of at least length bytes, advised to use huge pages when hugePages is true and
    // the address space has room for their alignment. The bytes around the block are poisoned.
    void map(size_t length, bool hugePages);
    // Heap bytes whose pages are made at once where the block spans many of them.
    void allocateOnHeap(size_t length);
    void release();

    uint8_t* bytes = nullptr;
    // The mapping holding bytes; zero when bytes came from new[].
    void* mapping = nullptr;
    size_t mappedLength = 0;
    // The block's pages from bytes up to here belong to the slot pools.
    uint8_t* passedEnd = nullptr;
};

} // namespace quorvel
