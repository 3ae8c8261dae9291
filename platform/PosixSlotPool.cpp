#include "platform/SlotPool.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include <pthread.h>
#include <sys/mman.h>

namespace quorvel {

namespace {

// What a pool takes from the source at a time.
constexpr std::size_t RUN_BYTES = std::size_t(16) << 10;
// The source's first region, in small pages.
constexpr std::size_t FIRST_REGION_BYTES = std::size_t(1) << 20;
// Each later region: one huge page of x86-64.
constexpr std::size_t HUGE_REGION_BYTES = std::size_t(2) << 20;
// Small pages made ahead in one call: what a few thousand blocks fill.
constexpr std::size_t POPULATE_BYTES = std::size_t(128) << 10;

std::size_t roundedSlotSize(std::size_t size)
{
    constexpr std::size_t align = alignof(void*);
    const std::size_t atLeast = size < sizeof(void*) ? sizeof(void*) : size;
    return (atLeast + align - 1) & ~(align - 1);
}

// Hands out runs to every pool of the process, and takes back the runs of a pool that goes.
// Regions are never unmapped: the pools' slots are kept for the whole session.
class CRunSource {
public:
    void* take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (void* run = givenBack.pop())
            return run;
        if (static_cast<std::size_t>(regionEnd - next) < RUN_BYTES && !takeAdopted())
            addRegion();
        if (next + RUN_BYTES > populatedEnd) {
            char* end = populatedEnd + POPULATE_BYTES < regionEnd ? populatedEnd + POPULATE_BYTES : regionEnd;
            // Advice only: a kernel without it faults the pages in one by one as they are written. In
            // a huge-page region the first call makes the whole region and the later ones find it made.
            madvise(populatedEnd, static_cast<std::size_t>(end - populatedEnd), MADV_POPULATE_WRITE);
            populatedEnd = end;
        }
        void* run = next;
        next += RUN_BYTES;
        unpoisonMemory(run, RUN_BYTES); // adopted pages wait poisoned
        return run;
    }

    void giveBack(void* run) noexcept
    {
        std::lock_guard<std::mutex> lock(mutex);
        givenBack.push(run);
    }

    void adopt(char* pages, std::size_t bytes) noexcept
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Held back from the pools until handed out as runs, as fresh regions are.
        poisonMemory(pages, bytes);
        std::size_t keep = bytes < ADOPTED_LIMIT - adoptedBytes ? bytes : ADOPTED_LIMIT - adoptedBytes;
        if (keep < RUN_BYTES || adoptedCount == adopted.size())
            keep = 0;
        if (keep > 0) {
            adopted[adoptedCount++] = { pages, keep };
            adoptedBytes += keep;
        }
        // What waits beyond the limit goes back to the system: no pool may ever want it.
        if (keep < bytes) {
            unpoisonMemory(pages + keep, bytes - keep);
            munmap(pages + keep, bytes - keep);
        }
    }

private:
    // Pages that wait adopted, made already, at most this much: more than a long script's parse
    // takes between two steps that adopt its text.
    static constexpr std::size_t ADOPTED_LIMIT = std::size_t(8) << 20;

    struct CAdopted {
        char* pages;
        std::size_t bytes;
    };

    // Makes the oldest adopted pages the region runs come from; false when none wait.
    bool takeAdopted()
    {
        if (adoptedCount == 0)
            return false;
        const CAdopted taken = adopted[0];
        for (std::size_t i = 1; i < adoptedCount; ++i)
            adopted[i - 1] = adopted[i];
        --adoptedCount;
        adoptedBytes -= taken.bytes;
        next = taken.pages;
        regionEnd = taken.pages + taken.bytes;
        populatedEnd = regionEnd;
        scanForLeaks(taken.pages, taken.bytes);
        return true;
    }

    void addRegion()
    {
        const std::size_t bytes = regions == 0 ? FIRST_REGION_BYTES : HUGE_REGION_BYTES;
        char* region = regions == 0 ? mapSmallPages() : mapHugePage();
        ++regions;
        next = region;
        populatedEnd = region;
        regionEnd = region + bytes;
        // Slots hold the only pointers to heap blocks of theirs (a long parameter list, say).
        scanForLeaks(region, bytes);
    }

    static char* mapSmallPages()
    {
        void* block = mmap(nullptr, FIRST_REGION_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<char*>(block);
    }

    // One huge page's worth, aligned to one: twice that is mapped, and the rest around the aligned
    // part is unmapped again. Where the address space has no room for twice that (a process limit
    // near), one huge page's worth in small pages.
    static char* mapHugePage()
    {
        const std::size_t total = 2 * HUGE_REGION_BYTES;
        void* block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            block = mmap(nullptr, HUGE_REGION_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                throw std::bad_alloc();
            return static_cast<char*>(block);
        }
        const auto begin = reinterpret_cast<uintptr_t>(block);
        const uintptr_t aligned = (begin + HUGE_REGION_BYTES - 1) & ~uintptr_t(HUGE_REGION_BYTES - 1);
        if (aligned > begin)
            munmap(block, aligned - begin);
        const uintptr_t end = aligned + HUGE_REGION_BYTES;
        if (begin + total > end)
            munmap(reinterpret_cast<void*>(end), begin + total - end);
        // Advice only: where the system has no huge page to give, the region stays in small ones.
        madvise(reinterpret_cast<void*>(aligned), HUGE_REGION_BYTES, MADV_HUGEPAGE);
        return reinterpret_cast<char*>(aligned);
    }

    std::mutex mutex;
    CGivenBackBlocks givenBack { RUN_BYTES };
    std::array<CAdopted, 8> adopted {};
    std::size_t adoptedCount = 0;
    std::size_t adoptedBytes = 0;
    int regions = 0;
    // Runs not yet handed out lie from next to regionEnd; pages below populatedEnd are made already.
    char* next = nullptr;
    char* populatedEnd = nullptr;
    char* regionEnd = nullptr;
};

// Never destroyed: pools held by static objects may give their runs back after main returns.
CRunSource& runSource()
{
    static CRunSource* source = new CRunSource();
    return *source;
}

// What a thread takes from a pool at a time: one lock for dozens of small slots.
constexpr std::size_t BATCH_BYTES = std::size_t(2) << 10;

// The pools that live, by serial: a thread that ends, or that needs the cache entry another pool
// holds, gives its slots back only to a pool still here.
struct CLivePools {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, CSlotPool*> bySerial;
    std::uint64_t lastSerial = 0;
};

// Never destroyed, as the run source.
CLivePools& livePools()
{
    static CLivePools* pools = new CLivePools();
    return *pools;
}

std::uint64_t registerPool(CSlotPool* pool, bool onHeap)
{
    CLivePools& live = livePools();
    std::lock_guard<std::mutex> lock(live.mutex);
    const std::uint64_t serial = ++live.lastSerial;
    if (!onHeap)
        live.bySerial.emplace(serial, pool);
    return serial;
}

} // namespace

// One thread's slots of one pool: those it gave back, linked through their first bytes and
// poisoned, and never-used ones of a run of the pool.
struct CThreadSlots {
    std::uint64_t serial; // of the pool; 0 for none
    void* top;
    std::uint32_t count; // slots linked from top
    char* next; // never-used slots lie from next to end
    char* end;
};

namespace {

// Entries by a pool's serial modulo the count: a process has a few dozen pools.
constexpr std::size_t CACHED_POOLS = 64;

// Plain data, so that a thread reaches its own without a call; the pthread key below gives the
// slots back when the thread ends.
struct CThreadCache {
    std::array<CThreadSlots, CACHED_POOLS> pools;
    bool exitHookSet;
    // Set once its slots went back at the thread's end: what runs after uses the pools' lock.
    bool closed;
};

// initial-exec: the program links the pools, so a thread reaches its cache at a fixed offset, not
// through a call to the dynamic linker's lookup.
thread_local CThreadCache threadCache __attribute__((tls_model("initial-exec")));

// The entry of the pool at that offset in this thread's cache.
CThreadSlots& threadSlots(std::uint32_t cacheOffset)
{
    static_assert(offsetof(CThreadCache, pools) == 0);
    return *reinterpret_cast<CThreadSlots*>(reinterpret_cast<char*>(&threadCache) + cacheOffset);
}

void pushSlot(CThreadSlots& cached, void* slot, std::size_t size) noexcept
{
    *static_cast<void**>(slot) = cached.top;
    cached.top = slot;
    ++cached.count;
    poisonMemory(slot, size);
}

void* popSlot(CThreadSlots& cached, std::size_t size) noexcept
{
    void* slot = cached.top;
    unpoisonMemory(slot, size);
    cached.top = *static_cast<void**>(slot);
    --cached.count;
    return slot;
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
    , onHeap(slotSize > RUN_BYTES / 16) // a slot that large gains nothing here
    , serial(registerPool(this, onHeap))
    , batchSlots(static_cast<std::uint32_t>(BATCH_BYTES / slotSize))
    , cacheOffset(static_cast<std::uint32_t>(serial % CACHED_POOLS * sizeof(CThreadSlots)))
    , freeSlots(slotSize)
{
}

CSlotPool::~CSlotPool()
{
    if (onHeap)
        return;
    {
        CLivePools& live = livePools();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.bySerial.erase(serial);
    }
    // This thread's slots go with the runs; other threads drop theirs when they next look.
    CThreadSlots& cached = threadSlots(cacheOffset);
    if (cached.serial == serial)
        cached = CThreadSlots {};
    while (runs) {
        CRun* previous = runs->previous;
        runSource().giveBack(runs);
        runs = previous;
    }
}

void* CSlotPool::allocate()
{
    if (onHeap)
        return ::operator new(slotSize);
    CThreadSlots& cached = threadSlots(cacheOffset);
    if (cached.serial == serial) {
        if (cached.top)
            return popSlot(cached, slotSize);
        if (cached.next != cached.end) {
            void* slot = cached.next;
            cached.next += slotSize;
            unpoisonMemory(slot, slotSize);
            return slot;
        }
    }
    return allocateSlowly(cached);
}

void CSlotPool::release(void* slot) noexcept
{
    if (!slot)
        return;
    if (onHeap) {
        ::operator delete(slot);
        return;
    }
    CThreadSlots& cached = threadSlots(cacheOffset);
    if (cached.serial == serial && cached.count < 2 * batchSlots) {
        pushSlot(cached, slot, slotSize);
        return;
    }
    releaseSlowly(cached, slot);
}

void* CSlotPool::allocateSlowly(CThreadSlots& cached)
{
    if (cached.serial != serial && !claim(cached)) {
        CLock lock(busy);
        return takeSlot();
    }
    CLock lock(busy);
    // Slots given back first, then never-used ones: their pages may not have been made yet.
    while (cached.count < batchSlots) {
        void* slot = freeSlots.pop();
        if (!slot)
            break;
        pushSlot(cached, slot, slotSize);
    }
    if (cached.top)
        return popSlot(cached, slotSize);
    if (static_cast<std::size_t>(runEnd - next) < slotSize)
        addRun();
    const std::size_t left = static_cast<std::size_t>(runEnd - next) / slotSize;
    void* slot = next;
    cached.next = next + slotSize;
    cached.end = next + (left < batchSlots ? left : batchSlots) * slotSize;
    next = cached.end;
    unpoisonMemory(slot, slotSize);
    return slot;
}

void CSlotPool::releaseSlowly(CThreadSlots& cached, void* slot) noexcept
{
    if (cached.serial != serial && !claim(cached)) {
        CLock lock(busy);
        freeSlots.push(slot);
        return;
    }
    if (cached.count >= 2 * batchSlots) {
        // A batch goes back, so that slots given back on one thread serve the others.
        CLock lock(busy);
        for (std::uint32_t i = 0; i < batchSlots; ++i)
            freeSlots.push(popSlot(cached, slotSize));
    }
    pushSlot(cached, slot, slotSize);
}

bool CSlotPool::claim(CThreadSlots& cached) noexcept
{
    if (threadCache.closed)
        return false;
    if (!threadCache.exitHookSet) {
        // Once per thread: the key's destructor runs when the thread ends.
        static pthread_key_t exitKey;
        static const bool keyMade = pthread_key_create(&exitKey, &CSlotPool::returnAllAtThreadEnd) == 0;
        if (!keyMade || pthread_setspecific(exitKey, &threadCache) != 0)
            return false;
        threadCache.exitHookSet = true;
    }
    returnToOwner(cached);
    cached.serial = serial;
    return true;
}

void* CSlotPool::takeSlot()
{
    if (void* slot = freeSlots.pop())
        return slot;
    if (static_cast<std::size_t>(runEnd - next) < slotSize)
        addRun();
    void* slot = next;
    next += slotSize;
    unpoisonMemory(slot, slotSize);
    return slot;
}

void CSlotPool::takeBack(CThreadSlots& cached) noexcept
{
    CLock lock(busy);
    while (cached.top)
        freeSlots.push(popSlot(cached, slotSize));
    if (cached.end == next) {
        next = cached.next; // the pool handed out nothing after the thread's batch
    } else {
        for (char* slot = cached.next; slot != cached.end; slot += slotSize) {
            unpoisonMemory(slot, slotSize); // never-used slots lie poisoned
            freeSlots.push(slot);
        }
    }
}

void CSlotPool::returnToOwner(CThreadSlots& cached) noexcept
{
    if (cached.serial != 0) {
        CLivePools& live = livePools();
        std::lock_guard<std::mutex> lock(live.mutex);
        // A pool that is gone took its runs with it: its slots are dropped.
        auto found = live.bySerial.find(cached.serial);
        if (found != live.bySerial.end())
            found->second->takeBack(cached);
    }
    cached = CThreadSlots {};
}

void CSlotPool::returnAllAtThreadEnd(void* cache) noexcept
{
    auto* slots = static_cast<CThreadCache*>(cache);
    slots->closed = true;
    for (CThreadSlots& cached : slots->pools)
        returnToOwner(cached);
}

void CSlotPool::adoptPages(void* pages, std::size_t bytes) noexcept
{
    if (pages && bytes > 0)
        runSource().adopt(static_cast<char*>(pages), bytes);
}

void CSlotPool::addRun()
{
    auto* run = static_cast<CRun*>(runSource().take());
    run->previous = runs;
    runs = run;
    // The run's head holds the link; slots follow it, aligned as a pointer is.
    next = reinterpret_cast<char*>(run) + roundedSlotSize(sizeof(CRun));
    runEnd = reinterpret_cast<char*>(run) + RUN_BYTES;
    poisonMemory(next, static_cast<std::size_t>(runEnd - next));
}

void* CSlotPool::takeWholeRun()
{
    static_assert(WHOLE_RUN_BYTES == RUN_BYTES, "whole runs are the pools' runs");
    return runSource().take();
}

void CSlotPool::giveBackWholeRun(void* run) noexcept
{
    if (run)
        runSource().giveBack(run);
}

} // namespace quorvel
