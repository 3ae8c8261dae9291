// Slots of one size for objects made by the ten thousand and kept for long: a scenario's blocks and
// their parameters. On the heap each would carry a chunk header, and the first write to every 4 KiB
// page of them would cost a page fault of its own; here slots lie packed in runs that every pool of
// the process takes from one source. The source maps its first megabyte in small pages, made ahead
// a batch at a time in one call, so that a small game keeps a small footprint; past that it maps
// huge pages, where one fault makes 2 MiB that would otherwise take 512 (a long scenario's blocks
// and parameters fill a few of them). Slots given back are handed out again; the pages stay with
// the process. Thread-safe.
//
// Each thread keeps a few slots of every pool it uses: a batch taken from the pool under one lock,
// and the slots it gave back itself. Most slots are handed out and given back with no lock and no
// locked instruction, which were most of a slot's price while a long script loads. A thread's slots
// go back to their pools when it ends; those of a pool destroyed meanwhile are dropped, never handed
// out again.
//
// In an AddressSanitizer build the slots not handed out are poisoned: a slot used after its release
// is reported as a use after poison.
#pragma once

#include "platform/MemoryPoison.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// Blocks of blockSize bytes given back, to be handed out again: a stack linked through the blocks'
// own first bytes, which every block must have room for. A block lies poisoned while on the stack.
// Not thread-safe: its owner locks.
class CGivenBackBlocks {
public:
    explicit CGivenBackBlocks(std::size_t blockSize) : blockSize(blockSize) { }

    void push(void* block) noexcept
    {
        auto* link = static_cast<CLink*>(block);
        link->next = top;
        top = link;
        poisonMemory(block, blockSize);
    }
    // The block given back last, or null.
    void* pop() noexcept
    {
        CLink* block = top;
        if (block) {
            unpoisonMemory(block, blockSize);
            top = block->next;
        }
        return block;
    }

private:
    struct CLink {
        CLink* next;
    };
    const std::size_t blockSize;
    CLink* top = nullptr;
};

// A thread's slots of one pool (PosixSlotPool.cpp).
struct CThreadSlots;

class CSlotPool {
public:
    // slotSize is rounded up to a multiple of the alignment of a pointer, which every slot has.
    explicit CSlotPool(std::size_t slotSize);
    // Gives the pool's runs back to the source, for other pools: every slot must have been given back.
    ~CSlotPool();
    CSlotPool(const CSlotPool&) = delete;
    CSlotPool& operator=(const CSlotPool&) = delete;

    std::size_t getSlotSize() const { return slotSize; }
    // True when slots come from the heap, each on its own: they are too large for a run.
    bool slotsFromHeap() const { return onHeap; }
    // Uninitialised bytes; throws std::bad_alloc when there is no memory, as operator new does.
    void* allocate();
    void release(void* slot) noexcept;

    // Pages given up for good by their owner (the part of a long script's text that its parse has
    // passed), for the runs of every pool: taken before fresh memory, whose pages the kernel would
    // clear first. At most a few megabytes of them wait for the pools; pages past that are
    // unmapped, so that pages no pool takes cannot pile up.
    static void adoptPages(void* pages, std::size_t bytes) noexcept;

    // Whole runs, for a container that lays out objects of its own in them (a file's list of
    // blocks): WHOLE_RUN_BYTES each, aligned as a pointer is, from the source of the pools' runs.
    static constexpr std::size_t WHOLE_RUN_BYTES = std::size_t(16) << 10;
    static void* takeWholeRun();
    static void giveBackWholeRun(void* run) noexcept;

private:
    // The pool's runs, each beginning with the one taken before it.
    struct CRun {
        CRun* previous;
    };
    class CLock;
    void addRun();
    void* allocateSlowly(CThreadSlots& cached);
    void releaseSlowly(CThreadSlots& cached, void* slot) noexcept;
    // With the pool locked: a slot of its own, given back or never used.
    void* takeSlot();
    // The thread's slots back to the pool, under its lock.
    void takeBack(CThreadSlots& cached) noexcept;
    // Makes the thread's entry this pool's, once its slots of another pool went back; false when the
    // thread keeps no slots (it is ending, or its end could not be watched).
    bool claim(CThreadSlots& cached) noexcept;
    // Gives a thread's slots back to the pool that owns them, if it still lives, and empties the entry.
    static void returnToOwner(CThreadSlots& cached) noexcept;
    static void returnAllAtThreadEnd(void* cache) noexcept;

    // Held for a few instructions at a time, once for a batch of slots: a spin lock costs a
    // fraction of a mutex's lock and unlock.
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    const std::size_t slotSize;
    // Slots come from the heap when they are too large for a run.
    const bool onHeap;
    // Names the pool in the threads' caches. Never reused, so that slots a thread kept of a pool that
    // is gone are never taken for those of a pool made later, at the same address perhaps.
    const std::uint64_t serial;
    // Slots a thread takes from the pool at a time, and at most twice that it keeps.
    const std::uint32_t batchSlots;
    // Where the pool's entry lies in every thread's cache, in bytes: found with one addition.
    const std::uint32_t cacheOffset;
    CGivenBackBlocks freeSlots;
    CRun* runs = nullptr;
    // Never-used slots run from next to runEnd.
    char* next = nullptr;
    char* runEnd = nullptr;
};

} // namespace quorvel
