/*
 * Drives CFps::wait() on a fake clock and checks how it paces frames to a budget of 1000/60 ms. A
 * table sets the pacer's fields directly, calls wait() once and compares what it slept and what it
 * left behind. A second test runs 60 frames in a row to show that the carried fractions add up.
 * The clock has to be installed before wait() is called, since the tests steer time through it.
 */
#include "core/Fps.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvel {
namespace {

constexpr float kFrame = 1000.0f / 60.0f;

struct WaitCase {
    const char* why;
    // pacer state before the call
    uint32_t frameStart;
    // Milliseconds added to this frame's budget: with 16.67 carried, a frame of 30 ms has 33.33 -
    // 30 = 3.33 left and sleeps 3.
    float carry;
    bool noWait;
    float frameTime;
    // clock
    uint32_t clockAtWait;
    // Extra milliseconds the fake clock moves on past the sleep asked for: 1010 + 6 + 1 gives the
    // start 1017.
    uint32_t oversleep;
    // expected
    std::optional<uint32_t> sleep;
    // A start of 0 means an unstarted pacer, which is why a frame that would start on tick 0 is
    // stored as 1.
    uint32_t frameStartAfter;
    float carryAfter;
    bool late;
};

TEST(FpsTest, WaitFollowsTheBudgetOfEachFrame)
{
    const WaitCase cases[] = {
        { "a 10 ms frame sleeps floor(6.67) and carries the fraction", 1000, 0, false, kFrame, 1010, 0, 6, 1016,
          kFrame - 16, false },
        { "an oversleep shows as a negative carry", 1000, 0, false, kFrame, 1010, 1, 6, 1017, kFrame - 17, false },
        { "a 20 ms frame is late, keeps its start and carries its whole budget", 1000, 0, false, kFrame, 1020, 0,
          std::nullopt, 1000, kFrame, true },
        { "the frame after a late one has two frame times from the same start", 1000, kFrame, false, kFrame, 1030, 0,
          3, 1033, 2 * kFrame - 33, false },
        { "less than a millisecond left: no sleep, the frame starts now", 1000, 0, false, kFrame, 1016, 0,
          std::nullopt, 1016, kFrame - 16, false },
        { "a gap of a second starts over without sleeping and recomputes the frame time", 1000, 5, false, 20.0f,
          2000, 0, std::nullopt, 2000, 0, false },
        { "a gap just under a second is still paced (and late)", 1000, 0, false, kFrame, 1999, 0, std::nullopt, 1000,
          kFrame, true },
        { "no wait clears the start and never sleeps", 1000, 3, true, kFrame, 1005, 0, std::nullopt, 0, 3, false },
        { "the first frame only takes its start", 0, 0, false, kFrame, 500, 0, std::nullopt, 500, 0, false },
        { "the clock wrapping in the middle of a frame", 0xFFFFFFF8u, 0, false, kFrame, 2, 0, 6, 8, kFrame - 16,
          false },
        { "a frame starting on tick 0 is not taken for an unstarted pacer", 0xFFFFFFF0u, 0, false, kFrame, 0, 0,
          std::nullopt, 1, kFrame - 16, false },
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.why);
        CFakeClock clock;
        CScopedClock installed(clock);
        clock.now = c.clockAtWait;
        clock.oversleep = c.oversleep;
        CFps fps;
        fps.frameStart = c.frameStart;
        fps.carry = c.carry;
        fps.noWait = c.noWait;
        fps.frameTime = c.frameTime;
        // Seeded with the opposite of the expected value, so a wait() that leaves the flag alone
        // fails the case.
        fps.late = !c.late;

        fps.wait();

        // The pacer keeps the reading taken before the sleep, even where frameStart moves on past
        // it.
        EXPECT_EQ(fps.now, c.clockAtWait);
        if (c.sleep) {
            ASSERT_EQ(clock.sleeps.size(), 1u);
            EXPECT_EQ(clock.sleeps[0], *c.sleep);
        } else {
            EXPECT_TRUE(clock.sleeps.empty());
        }
        EXPECT_EQ(fps.frameStart, c.frameStartAfter);
        EXPECT_NEAR(fps.carry, c.carryAfter, 1e-3);
        EXPECT_EQ(fps.late, c.late);
        // Only a restart recomputes the frame time, from the 60 frames a second.
        const bool restarted = c.clockAtWait - c.frameStart >= 1000 && c.frameStart != 0 && !c.noWait;
        EXPECT_NEAR(fps.frameTime, restarted ? kFrame : c.frameTime, 1e-4);
    }
}

TEST(FpsTest, CarryHoldsSixtyFramesToOneSecond)
{
    // Whole-millisecond sleeps alone would give 16 ms frames (62.5 a second); the carry must
    // bring 60 frames of 5 ms work to one second within a frame's rounding.
    CFakeClock clock;
    CScopedClock installed(clock);
    clock.now = 0xFFFFF000u; // run across the wrap of the clock as well
    CFps fps;
    fps.wait();
    const uint32_t start = clock.now;
    for (int frame = 0; frame < 60; ++frame) {
        // With 5 ms of work the budgets left are 11.67, 12.33 and about 12, so the sleeps run 11,
        // 12, 12 and three frames take 50 ms.
        clock.now += 5;
        fps.wait();
        EXPECT_FALSE(fps.late);
    }
    const uint32_t spent = clock.now - start;
    EXPECT_GE(spent, 999u);
    EXPECT_LE(spent, 1001u);
}

} // namespace
} // namespace quorvel
