// The slot pool: slots that do not overlap across many chunks, slots given back and handed out
// again, and threads sharing one pool.
#include "platform/SlotPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <semaphore>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// Fills a slot with a pattern of its own, to find a slot another one wrote over.
void stamp(void* slot, std::size_t size, uint32_t value)
{
    for (std::size_t i = 0; i + 4 <= size; i += 4)
        std::memcpy(static_cast<char*>(slot) + i, &value, 4);
}

bool hasStamp(const void* slot, std::size_t size, uint32_t value)
{
    for (std::size_t i = 0; i + 4 <= size; i += 4)
        if (std::memcmp(static_cast<const char*>(slot) + i, &value, 4) != 0)
            return false;
    return true;
}

TEST(SlotPool, SlotsStayApartAcrossChunksAndAreHandedOutAgain)
{
    for (const std::size_t asked : { std::size_t(1), std::size_t(40), std::size_t(44), std::size_t(100000) }) {
        SCOPED_TRACE(asked);
        CSlotPool pool(asked);
        const std::size_t size = pool.getSlotSize();
        EXPECT_GE(size, asked);
        EXPECT_EQ(size % alignof(void*), 0u);
        // Some megabytes of slots: several chunks, each populated in several batches.
        const std::size_t count = std::max<std::size_t>(64, (std::size_t(5) << 20) / size);
        std::vector<void*> slots;
        for (std::size_t i = 0; i < count; ++i) {
            slots.push_back(pool.allocate());
            ASSERT_EQ(reinterpret_cast<uintptr_t>(slots.back()) % alignof(void*), 0u);
            stamp(slots.back(), size, static_cast<uint32_t>(i));
        }
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_TRUE(hasStamp(slots[i], size, static_cast<uint32_t>(i))) << "slot " << i << " was overwritten";

        pool.release(slots[3]);
        pool.release(slots[7]);
        pool.release(nullptr);
        void* again1 = pool.allocate();
        void* again2 = pool.allocate();
        if (!pool.slotsFromHeap()) {
            EXPECT_TRUE((again1 == slots[7] && again2 == slots[3]) || (again1 == slots[3] && again2 == slots[7]));
        }
        slots[3] = again1;
        slots[7] = again2;
        for (void* slot : slots)
            pool.release(slot);
    }
}

TEST(SlotPool, ThreadsShareOnePool)
{
    CSlotPool pool(48);
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 20000;
    std::vector<std::thread> threads;
    std::vector<int> failures(THREADS, 0);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&pool, &failures, t] {
            // Each slot held with the stamp written into it: another thread's slot over it breaks it.
            std::vector<std::pair<void*, uint32_t>> held;
            for (int i = 0; i < ROUNDS; ++i) {
                const auto value = static_cast<uint32_t>(t * ROUNDS + i);
                held.emplace_back(pool.allocate(), value);
                stamp(held.back().first, 48, value);
                if (i % 3 == 2) { // give some back while the others take theirs
                    pool.release(held[held.size() - 2].first);
                    held.erase(held.end() - 2);
                }
            }
            for (const auto& [slot, value] : held)
                if (!hasStamp(slot, 48, value))
                    ++failures[static_cast<std::size_t>(t)];
            for (const auto& entry : held)
                pool.release(entry.first);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0);
}

// Slots a thread gave back and kept go back to the pool when the thread ends, even one that never
// took a slot itself: otherwise they would be lost to every other thread.
TEST(SlotPool, SlotsAThreadKeptGoBackToThePoolWhenItEnds)
{
    constexpr std::size_t SIZE = 48;
    constexpr int COUNT = 300;
    CSlotPool pool(SIZE);
    std::vector<void*> given;
    for (int i = 0; i < COUNT; ++i)
        given.push_back(pool.allocate());
    std::thread([&] {
        for (void* slot : given)
            pool.release(slot);
    }).join();
    // Past the few never-used slots this thread holds, the pool hands out those given back.
    std::vector<void*> again;
    for (int i = 0; i < COUNT + 200; ++i)
        again.push_back(pool.allocate());
    const std::set<void*> handedOut(again.begin(), again.end());
    for (void* slot : given)
        EXPECT_TRUE(handedOut.count(slot)) << "a slot given back on a thread that ended was lost";
    for (void* slot : again)
        pool.release(slot);
}

// A thread keeps slots of the pools it uses. Those of a pool destroyed meanwhile must not come back
// from a pool made later, which takes the same run, may take the same address and, among enough of
// them, the gone pool's place in the thread's cache: they would be handed out twice.
TEST(SlotPool, SlotsAThreadKeptOfAPoolThatIsGoneAreNotHandedOutAgain)
{
    constexpr std::size_t SIZE = 48;
    constexpr int LATER_POOLS = 100;
    constexpr int COUNT = 400; // more than a run holds
    auto first = std::make_unique<CSlotPool>(SIZE);
    std::vector<std::unique_ptr<CSlotPool>> later;
    std::binary_semaphore keptByOther { 0 };
    std::binary_semaphore firstGone { 0 };
    std::vector<void*> fromOther;
    std::thread other([&] {
        void* a = first->allocate();
        void* b = first->allocate();
        first->release(a);
        first->release(b);
        keptByOther.release();
        firstGone.acquire();
        for (const auto& pool : later)
            for (int i = 0; i < 4; ++i)
                fromOther.push_back(pool->allocate());
    });
    keptByOther.acquire();
    first.reset();
    std::vector<void*> fromMain;
    for (int p = 0; p < LATER_POOLS; ++p) {
        later.push_back(std::make_unique<CSlotPool>(SIZE));
        for (int i = 0; i < COUNT; ++i)
            fromMain.push_back(later.back()->allocate());
    }
    firstGone.release();
    other.join();

    std::set<void*> distinct(fromMain.begin(), fromMain.end());
    distinct.insert(fromOther.begin(), fromOther.end());
    EXPECT_EQ(distinct.size(), fromMain.size() + fromOther.size()) << "a slot was handed out twice";
    for (std::size_t i = 0; i < fromMain.size(); ++i)
        later[i / COUNT]->release(fromMain[i]);
    for (std::size_t i = 0; i < fromOther.size(); ++i)
        later[i / 4]->release(fromOther[i]);
}

// The AddressSanitizer build reports a slot written after its release, and one of a pool that is gone.
TEST(SlotPool, ASlotUsedAfterItsReleaseIsReported)
{
#ifndef QUORVEL_LEAK_CHECKER
    GTEST_SKIP() << "only the AddressSanitizer build watches the slots";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto pool = std::make_unique<CSlotPool>(48);
    void* kept = pool->allocate();
    void* released = pool->allocate();
    pool->release(released);
    EXPECT_DEATH(static_cast<volatile char*>(released)[40] = 1, "use-after-poison");
    // The next slot of the run has not been handed out yet.
    EXPECT_DEATH(static_cast<volatile char*>(kept)[48 + 50] = 1, "use-after-poison");
    pool->release(kept);
    pool.reset();
    EXPECT_DEATH(static_cast<volatile char*>(kept)[8] = 1, "use-after-poison");
#endif
}

} // namespace
} // namespace quorvel
