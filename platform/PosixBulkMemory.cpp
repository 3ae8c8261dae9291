#include "platform/BulkMemory.h"

#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The size of a huge page on x86-64; a block below it gains nothing from one.
constexpr size_t BULK_HUGE_PAGE = size_t(2) << 20;
// A zeroed block from this size on gets a mapping of its own; a smaller one is cleared on the
// heap, where its few pages are likely touched already.
constexpr size_t BULK_ZERO_MAPPING = size_t(64) << 10;
// A heap block from this size on has its pages made in one call before it is written: the heap
// maps a block this large afresh, and a page made ahead costs a fraction of a fault.
constexpr size_t BULK_POPULATE = size_t(256) << 10;
// A short-lived block from this size on takes huge pages.
constexpr size_t BULK_SHORT_LIVED_HUGE = size_t(256) << 10;

// A sanitizer build keeps every block on the heap, where reads past its end are caught.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_BULK_MEMORY_ON_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QUORVEL_BULK_MEMORY_ON_HEAP)
constexpr bool BULK_MAPPING_ALLOWED = false;
#else
constexpr bool BULK_MAPPING_ALLOWED = true;
#endif

} // namespace

CBulkMemory::CBulkMemory(size_t length)
{
    if (!BULK_MAPPING_ALLOWED || length < BULK_HUGE_PAGE) {
        allocateOnHeap(length);
        return;
    }
    map(length, true);
}

CBulkMemory CBulkMemory::shortLived(size_t length)
{
    CBulkMemory memory;
    if (!BULK_MAPPING_ALLOWED || length < BULK_SHORT_LIVED_HUGE)
        memory.allocateOnHeap(length);
    else
        memory.map(length, true);
    return memory;
}

void CBulkMemory::allocateOnHeap(size_t length)
{
    bytes = new uint8_t[length];
    if (!BULK_MAPPING_ALLOWED || length < BULK_POPULATE)
        return;
#ifdef MADV_POPULATE_WRITE
    // Only the pages wholly inside the block: its neighbours' bytes are not ours to touch. Advice
    // only; a kernel without it faults the pages in as they are written.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + length) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

CBulkMemory CBulkMemory::zeroed(size_t length)
{
    CBulkMemory memory;
    if (!BULK_MAPPING_ALLOWED || length < BULK_ZERO_MAPPING)
        memory.bytes = new uint8_t[length]();
    else
        memory.map(length, length >= BULK_HUGE_PAGE); // a fresh anonymous mapping reads as zero
    return memory;
}

void CBulkMemory::map(size_t length, bool hugePages)
{
    if (!hugePages) {
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        mapping = block;
        mappedLength = length;
        bytes = static_cast<uint8_t*>(block);
        return;
    }
    // Whole huge pages, aligned to one: the mapping is one page larger so that an aligned start
    // lies inside it. The unused head and tail are address space only, never touched.
    const size_t rounded = (length + BULK_HUGE_PAGE - 1) & ~(BULK_HUGE_PAGE - 1);
    const size_t total = rounded + BULK_HUGE_PAGE;
    void* block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    mapping = block;
    mappedLength = total;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + BULK_HUGE_PAGE - 1) & ~uintptr_t(BULK_HUGE_PAGE - 1);
    bytes = reinterpret_cast<uint8_t*>(start);
    // Advice only: where the system has no huge pages to give, the block stays in small ones.
    madvise(bytes, rounded, MADV_HUGEPAGE);
}

CBulkMemory::~CBulkMemory()
{
    release();
}

CBulkMemory::CBulkMemory(CBulkMemory&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr))
    , mapping(std::exchange(other.mapping, nullptr))
    , mappedLength(std::exchange(other.mappedLength, 0))
{
}

CBulkMemory& CBulkMemory::operator=(CBulkMemory&& other) noexcept
{
    if (this != &other) {
        release();
        bytes = std::exchange(other.bytes, nullptr);
        mapping = std::exchange(other.mapping, nullptr);
        mappedLength = std::exchange(other.mappedLength, 0);
    }
    return *this;
}

void CBulkMemory::release()
{
    if (mapping)
        munmap(mapping, mappedLength);
    else
        delete[] bytes;
    bytes = nullptr;
    mapping = nullptr;
    mappedLength = 0;
}

} // namespace quorvel
