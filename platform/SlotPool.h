// Slots of one size for objects made by the ten thousand and kept for long: a scenario's blocks.
// On the heap each would carry a chunk header, and the first write to every 4 KiB page of them
// would cost a page fault of its own; here slots lie packed, and their pages are mapped ahead a
// batch at a time, in one call per batch. Slots given back are handed out again; the pages stay
// with the pool. Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>

namespace quorvel {

class CSlotPool {
public:
    // slotSize is rounded up to a multiple of the alignment of a pointer, which every slot has.
    explicit CSlotPool(std::size_t slotSize);
    // Unmaps the pool's pages: every slot must have been given back.
    ~CSlotPool();
    CSlotPool(const CSlotPool&) = delete;
    CSlotPool& operator=(const CSlotPool&) = delete;

    std::size_t getSlotSize() const { return slotSize; }
    // True when slots come from the heap, each on its own (see onHeap).
    bool slotsFromHeap() const { return onHeap; }
    // Uninitialised bytes; throws std::bad_alloc when there is no memory, as operator new does.
    void* allocate();
    void release(void* slot) noexcept;

private:
    // A slot given back holds the next one given back.
    struct CFreeSlot {
        CFreeSlot* next;
    };
    // The mappings, each beginning with the one mapped before it.
    struct CChunk {
        CChunk* previous;
    };
    void addChunk();

    // Held for a few instructions at a time, by one thread nearly always (the one loading a script):
    // a spin lock costs a fraction of a mutex's lock and unlock, which were most of a slot's price.
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    class CLock;
    const std::size_t slotSize;
    // Slots come from the heap: in an AddressSanitizer build, or when they are too large for a chunk.
    const bool onHeap;
    CFreeSlot* freeSlots = nullptr;
    CChunk* chunks = nullptr;
    // Never-used slots run from next to chunkEnd; pages below populatedEnd are mapped already.
    char* next = nullptr;
    char* populatedEnd = nullptr;
    char* chunkEnd = nullptr;
};

} // namespace quorvel
