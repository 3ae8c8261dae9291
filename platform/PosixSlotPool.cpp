#include "platform/SlotPool.h"

#include <new>
#include <thread>

#include <sys/mman.h>

namespace quorvel {

namespace {

// Address space taken at a time; its pages cost nothing until they are populated.
constexpr std::size_t CHUNK_BYTES = std::size_t(1) << 20;
// Pages mapped ahead in one call: what a few thousand blocks fill.
constexpr std::size_t POPULATE_BYTES = std::size_t(128) << 10;

// An AddressSanitizer build takes every slot from the heap, where a use after release is caught.
// (A ThreadSanitizer build keeps the pool, whose lock it then watches.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_SLOTS_ON_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QUORVEL_SLOTS_ON_HEAP)
constexpr bool SLOTS_ON_HEAP = true;
#else
constexpr bool SLOTS_ON_HEAP = false;
#endif

std::size_t roundedSlotSize(std::size_t size)
{
    constexpr std::size_t align = alignof(void*);
    const std::size_t atLeast = size < sizeof(void*) ? sizeof(void*) : size;
    return (atLeast + align - 1) & ~(align - 1);
}

} // namespace

class CSlotPool::CLock {
public:
    explicit CLock(std::atomic_flag& flag) : flag(flag)
    {
        while (flag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~CLock() { flag.clear(std::memory_order_release); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    std::atomic_flag& flag;
};

CSlotPool::CSlotPool(std::size_t size)
    : slotSize(roundedSlotSize(size))
    , onHeap(SLOTS_ON_HEAP || slotSize > CHUNK_BYTES / 64) // a slot that large gains nothing here
{
}

CSlotPool::~CSlotPool()
{
    while (chunks) {
        CChunk* previous = chunks->previous;
        munmap(chunks, CHUNK_BYTES);
        chunks = previous;
    }
}

void* CSlotPool::allocate()
{
    if (onHeap)
        return ::operator new(slotSize);
    CLock lock(busy);
    if (freeSlots) {
        CFreeSlot* slot = freeSlots;
        freeSlots = slot->next;
        return slot;
    }
    if (static_cast<std::size_t>(chunkEnd - next) < slotSize)
        addChunk();
    if (next + slotSize > populatedEnd) {
        char* end = populatedEnd + POPULATE_BYTES < chunkEnd ? populatedEnd + POPULATE_BYTES : chunkEnd;
        // Advice only: a kernel without it faults the pages in one by one as they are written.
        madvise(populatedEnd, static_cast<std::size_t>(end - populatedEnd), MADV_POPULATE_WRITE);
        populatedEnd = end;
    }
    void* slot = next;
    next += slotSize;
    return slot;
}

void CSlotPool::release(void* slot) noexcept
{
    if (!slot)
        return;
    if (onHeap) {
        ::operator delete(slot);
        return;
    }
    CLock lock(busy);
    auto* freed = static_cast<CFreeSlot*>(slot);
    freed->next = freeSlots;
    freeSlots = freed;
}

void CSlotPool::addChunk()
{
    void* block = mmap(nullptr, CHUNK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    auto* chunk = static_cast<CChunk*>(block);
    chunk->previous = chunks;
    chunks = chunk;
    // The chunk's head holds the link; slots follow it, aligned as a pointer is.
    next = static_cast<char*>(block) + roundedSlotSize(sizeof(CChunk));
    populatedEnd = static_cast<char*>(block);
    chunkEnd = static_cast<char*>(block) + CHUNK_BYTES;
}

} // namespace quorvel
