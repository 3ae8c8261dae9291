#include "platform/BulkMemory.h"

#include "platform/MemoryPoison.h"
#include "platform/SlotPool.h"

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

void* mapAnonymous(size_t length)
{
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

} // namespace

CBulkMemory::CBulkMemory(size_t length)
{
    if (length < BULK_HUGE_PAGE) {
        allocateOnHeap(length);
        return;
    }
    map(length, true);
}

CBulkMemory CBulkMemory::shortLived(size_t length)
{
    CBulkMemory memory;
    if (length < BULK_SHORT_LIVED_HUGE)
        memory.allocateOnHeap(length);
    else
        memory.map(length, true);
    return memory;
}

void CBulkMemory::allocateOnHeap(size_t length)
{
    bytes = new uint8_t[length];
    if (length < BULK_POPULATE)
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
    if (length < BULK_ZERO_MAPPING)
        memory.bytes = new uint8_t[length]();
    else
        memory.map(length, length >= BULK_HUGE_PAGE); // a fresh anonymous mapping reads as zero
    return memory;
}

void CBulkMemory::map(size_t length, bool hugePages)
{
    // Whole huge pages, aligned to one: the mapping is one page larger so that an aligned start
    // lies inside it. The unused head and tail are address space only, never touched.
    const size_t rounded = (length + BULK_HUGE_PAGE - 1) & ~(BULK_HUGE_PAGE - 1);
    void* block = hugePages ? mapAnonymous(rounded + BULK_HUGE_PAGE) : MAP_FAILED;
    if (block != MAP_FAILED) {
        mapping = block;
        mappedLength = rounded + BULK_HUGE_PAGE;
        const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + BULK_HUGE_PAGE - 1) & ~uintptr_t(BULK_HUGE_PAGE - 1);
        bytes = reinterpret_cast<uint8_t*>(start);
        // Advice only: where the system has no huge pages to give, the block stays in small ones.
        madvise(bytes, rounded, MADV_HUGEPAGE);
    } else {
        // Small pages, also where the address space has no room for the huge pages' alignment (a
        // process limit near): the block needs no more than its length.
        block = mapAnonymous(length);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        mapping = block;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mappedLength = (length + page - 1) & ~(page - 1);
        bytes = static_cast<uint8_t*>(block);
    }
    // What lies around the block is not the block's: a read or write there is reported.
    poisonMemory(mapping, static_cast<size_t>(bytes - static_cast<uint8_t*>(mapping)));
    poisonMemory(bytes + length, static_cast<size_t>(static_cast<uint8_t*>(mapping) + mappedLength - (bytes + length)));
}

void CBulkMemory::passToSlotPools(const uint8_t* end)
{
    if (!mapping || end <= bytes || end > static_cast<uint8_t*>(mapping) + mappedLength)
        return;
    // Whole huge pages, where the block may lie in them: passing part of one would split it.
    uint8_t* const start = passedEnd ? passedEnd : bytes;
    auto* const stop = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(end) & ~uintptr_t(BULK_HUGE_PAGE - 1));
    if (stop <= start)
        return;
    CSlotPool::adoptPages(start, static_cast<size_t>(stop - start));
    passedEnd = stop;
}

CBulkMemory::~CBulkMemory()
{
    release();
}

CBulkMemory::CBulkMemory(CBulkMemory&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr))
    , mapping(std::exchange(other.mapping, nullptr))
    , mappedLength(std::exchange(other.mappedLength, 0))
    , passedEnd(std::exchange(other.passedEnd, nullptr))
{
}

CBulkMemory& CBulkMemory::operator=(CBulkMemory&& other) noexcept
{
    if (this != &other) {
        release();
        bytes = std::exchange(other.bytes, nullptr);
        mapping = std::exchange(other.mapping, nullptr);
        mappedLength = std::exchange(other.mappedLength, 0);
        passedEnd = std::exchange(other.passedEnd, nullptr);
    }
    return *this;
}

void CBulkMemory::release()
{
    if (mapping) {
        // The addresses may be mapped again for another block, which must not find them poisoned.
        // Pages passed to the slot pools are theirs now: the mapping is unmapped around them.
        auto* const begin = static_cast<uint8_t*>(mapping);
        uint8_t* const keptFrom = passedEnd ? passedEnd : begin;
        const size_t keptLength = mappedLength - static_cast<size_t>(keptFrom - begin);
        if (passedEnd && bytes > begin) {
            unpoisonMemory(begin, static_cast<size_t>(bytes - begin));
            munmap(begin, static_cast<size_t>(bytes - begin));
        }
        unpoisonMemory(keptFrom, keptLength);
        if (keptLength > 0)
            munmap(keptFrom, keptLength);
    }
    else
        delete[] bytes;
    bytes = nullptr;
    mapping = nullptr;
    mappedLength = 0;
    passedEnd = nullptr;
}

} // namespace quorvel
