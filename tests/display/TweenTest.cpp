// Tweens, tween queues and the process-wide registry, on hand-fed millisecond ticks.
#include "display/Tween.h"
#include "display/TweenQueue.h"
#include "display/TweenRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// Checks the timing of tweens and queues by feeding them chosen ticks and comparing what their
// setters and finished callbacks receive. The first tests drive a TTween directly and collect its
// values in local variables. The later ones hand heap-allocated tweens to the process-wide
// registry, advance them with updateTweens and compare a text log kept by the fixture. The first
// update fixes a tween's start tick, so the tests make that call before they measure progress.
struct Step {
    unsigned now;
    float value; // what the setter receives
    bool ended; // what update returns
};

// One row of the timeline table. The steps run in order on one tween, so each expectation depends
// on the updates before it. The last step must be the one that ends the tween.
struct Timeline {
    const char* why;
    unsigned start;
    std::function<void(TTween<float>&)> configure;
    std::vector<Step> steps;
};

TEST(Tween, TimelinesOfPassesRepeatsAndPauses)
{
    // Adding 500 gives tick 0, so the row's later steps have ticks 0, 250 and 500, all smaller
    // than the start. Elapsed time must come from unsigned subtraction, since comparing raw ticks
    // would go wrong here.
    const unsigned nearWrap = 0xFFFFFFFFu - 499; // 500 ms before the tick counter wraps
    const Timeline timelines[] = {
        { "first update gives from, then linear values, ending at to", 5000, nullptr,
            { { 5000, 0, false }, { 5500, 50, false }, { 6000, 100, true } } },
        { "a delay holds the start value", 5000, [](TTween<float>& t) { t.delay = 200; },
            { { 5000, 0, false }, { 5100, 0, false }, { 5700, 50, false }, { 6200, 100, true } } },
        { "tick 0 is a real start tick", 0, [](TTween<float>& t) { t.repeatCount = 1; },
            { { 0, 0, false }, { 500, 50, false }, { 1000, 0, false }, { 1500, 50, false }, { 2000, 100, true } } },
        { "a yoyo pass runs back to the first from", 0, [](TTween<float>& t) { t.yoyoCount = 1; },
            { { 0, 0, false }, { 1000, 100, false }, { 1500, 50, false }, { 2000, 0, true } } },
        { "the loop delay holds the next pass's start value", 0,
            [](TTween<float>& t) {
                // One repeat means two passes. The first ends at 1000 and already delivers the
                // next start value, 0; the second starts at 1000 + 300 = 1300, so 1800 is its
                // middle and 2300 its end.
                t.repeatCount = 1;
                t.loopDelay = 300;
            },
            { { 0, 0, false }, { 1000, 0, false }, { 1200, 0, false }, { 1800, 50, false }, { 2300, 100, true } } },
        { "a short overshoot is carried into the next pass", 0, [](TTween<float>& t) { t.repeatCount = 1; },
            { { 0, 0, false }, { 1200, 20, false }, { 2000, 100, true } } },
        { "an overshoot of 2.5 passes starts the next pass after now", 0,
            [](TTween<float>& t) {
                // The update at 3500 comes 2500 ms after the first pass ended, too late to carry
                // over. The next pass is timed from that update: it starts at 3500 + 300 = 3800,
                // reaches 50 at 4300 and ends at 4800.
                t.repeatCount = 1;
                t.loopDelay = 300;
            },
            { { 0, 0, false }, { 3500, 0, false }, { 4300, 50, false }, { 4800, 100, true } } },
        { "repeats are used before yoyo passes", 0,
            [](TTween<float>& t) {
                // The pass from 0 to 1000 is followed by the repeat, so 1000 gives 0 again. The
                // yoyo pass begins at 2000 from 100 and runs down, giving 50 at 2500 and 0 at
                // 3000.
                t.repeatCount = 1;
                t.yoyoCount = 1;
            },
            { { 0, 0, false }, { 1000, 0, false }, { 2000, 100, false }, { 2500, 50, false }, { 3000, 0, true } } },
        { "a pass across the wrap of the tick counter", nearWrap, nullptr,
            { { nearWrap, 0, false }, { nearWrap + 500, 50, false }, { nearWrap + 750, 75, false },
                { nearWrap + 1000, 100, true } } },
        { "easing shapes the values between the ends", 0, [](TTween<float>& t) { t.easeType = ITween::EASE_IN_QUAD; },
            { { 0, 0, false }, { 500, 25, false }, { 1000, 100, true } } },
    };
    for (const Timeline& timeline : timelines) {
        std::vector<float> values;
        int callbacks = 0;
        TTween<float> tween([&](float v) { values.push_back(v); }, 0, 100, 1000, 0);
        tween.setFinishedCallback([&] { ++callbacks; });
        // Rows that use the default settings have a null configure, and calling an empty
        // std::function would throw.
        if (timeline.configure)
            timeline.configure(tween);
        for (const Step& step : timeline.steps) {
            // Emptied before each update, so that the size check below proves the setter ran
            // exactly once in this step.
            values.clear();
            EXPECT_EQ(tween.update(step.now), step.ended) << timeline.why << " at " << step.now;
            // An ASSERT, because the next line reads values[0], which does not exist if the setter
            // was not called.
            ASSERT_EQ(values.size(), 1u) << timeline.why << " at " << step.now;
            EXPECT_FLOAT_EQ(values[0], step.value) << timeline.why << " at " << step.now;
        }
        EXPECT_EQ(callbacks, 1) << timeline.why;
        values.clear();
        // A late update of an ended tween must still report the end, without running the setter or
        // the callback again.
        EXPECT_TRUE(tween.update(timeline.steps.back().now + 5000)) << timeline.why;
        EXPECT_TRUE(values.empty()) << timeline.why << ": an ended tween sets nothing more";
        EXPECT_EQ(callbacks, 1) << timeline.why;
    }
}

TEST(Tween, EndlessRepeatsNeverEnd)
{
    TTween<float> tween([](float) {}, 0, 1, 100, 0);
    tween.repeatCount = -1;
    // A step of 70 against a pass of 100 makes updates fall at changing places in a pass and often
    // overshoot its end, over about a thousand passes.
    for (unsigned now = 0; now < 100000; now += 70)
        ASSERT_FALSE(tween.update(now)) << now;
}

TEST(Tween, IntTweensTruncateAndFloatTweensKeepTheFraction)
{
    // Starts outside the tween's range, so a setter that is never called cannot pass for a correct
    // value.
    int intValue = -1;
    float floatValue = -1;
    TTween<int> intTween([&](int v) { intValue = v; }, 0, 10, 1000);
    TTween<float> floatTween([&](float v) { floatValue = v; }, 0, 10, 1000, 0);
    intTween.update(0);
    floatTween.update(0);
    // 550 of 1000 ms on a range of 10 is 5.5. The int setter must get 5, which also tells
    // truncation from rounding up to 6.
    intTween.update(550);
    floatTween.update(550);
    EXPECT_EQ(intValue, 5);
    EXPECT_FLOAT_EQ(floatValue, 5.5f);
}

// Values out of the setter's range (an extreme overshoot parameter) saturate instead of wrapping.
TEST(Tween, IntValuesBeyondRangeSaturate)
{
    int value = 0;
    TTween<int> tween([&](int v) { value = v; }, 0, 1000000, 1000);
    tween.easeType = ITween::EASE_IN_BACK;
    // Back easing first moves away from the target. With this parameter, a tenth of the way in,
    // the result is around -9e15, far below what an int holds.
    tween.easeParam1 = 1e12;
    tween.update(0);
    tween.update(100);
    EXPECT_EQ(value, INT32_MIN);
}

TEST(Tween, FinishAndCancel)
{
    struct Case {
        const char* why;
        int yoyoCount;
        bool cancel;
        std::vector<float> values; // what finish or cancel delivers during the first pass
        int callbacks;
    };
    // A yoyo pass reverses the direction, so the end value depends on the count: one gives 0 to
    // 100 to 0, two end at 100 again. Finish delivers only that last value, not the ends of the
    // passes between.
    const Case cases[] = {
        { "finish jumps to to", 0, false, { 100 }, 1 },
        { "finish of a single yoyo tween ends where it started", 1, false, { 0 }, 1 },
        { "finish of two yoyo passes ends at to", 2, false, { 100 }, 1 },
        { "cancel delivers nothing and calls nothing", 1, true, {}, 0 },
    };
    for (const Case& c : cases) {
        std::vector<float> values;
        int callbacks = 0;
        TTween<float> tween([&](float v) { values.push_back(v); }, 0, 100, 1000, 0);
        tween.yoyoCount = c.yoyoCount;
        tween.setFinishedCallback([&] { ++callbacks; });
        tween.update(0);
        tween.update(400);
        // Drops the values of the two updates, leaving the tween 400 ms into its first pass with
        // an empty record.
        values.clear();
        if (c.cancel)
            tween.cancel();
        else
            tween.finish();
        tween.finish(); // a second finish does nothing
        EXPECT_EQ(values, c.values) << c.why;
        EXPECT_EQ(callbacks, c.callbacks) << c.why;
        // Finished or cancelled, the tween reports its end at the next update; the registry tests
        // below see both kinds removed by the next pass.
        EXPECT_TRUE(tween.update(500)) << c.why;
    }
}

// Each test starts and ends with an empty registry, as an engine does.
class TweenRegistry : public ::testing::Test {
protected:
    void SetUp() override { clearTweens(); }
    // The lambdas of makeTween hold a pointer to this fixture, so a tween left registered would
    // write to a destroyed log in a later test.
    void TearDown() override { clearTweens(); }

    // A float tween from 0 to 100 over 1000 ms that logs "name=value" and "name done".
    TTween<float>* makeTween(const std::string& name, int duration = 1000)
    {
        // The name is captured by value because the lambda outlives this call. Values are cut to
        // whole numbers to keep the log text short and exact.
        auto* tween = new TTween<float>(
            [this, name](float v) { log.push_back(name + "=" + std::to_string(int(v))); }, 0, 100, duration, 0);
        tween->setFinishedCallback([this, name] { log.push_back(name + " done"); });
        return tween;
    }

    // Returns the entries since the last call and leaves the log empty, so each check covers only
    // what happened in between.
    std::vector<std::string> takeLog() { return std::exchange(log, {}); }

    std::vector<std::string> log;
};

TEST_F(TweenRegistry, RunsTweensUntilTheyEnd)
{
    unsigned a = registerTween(makeTween("a"));
    unsigned b = registerTween(makeTween("b"));
    EXPECT_EQ(b, a + 1);
    // 0 is what registering a null tween returns, as the end of this test checks, so a real tween
    // must not get it.
    EXPECT_NE(a, 0u);
    updateTweens(5000);
    updateTweens(5500);
    EXPECT_NE(findTween(a), nullptr);
    updateTweens(6000);
    EXPECT_EQ(findTween(a), nullptr) << "an ended tween is destroyed by the pass that ends it";
    std::vector<std::string> got = takeLog();
    // Sorted because this test does not fix the order in which one pass updates its tweens.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string> { "a done", "a=0", "a=100", "a=50", "b done", "b=0", "b=100", "b=50" }));
    EXPECT_EQ(registerTween(nullptr), 0u);
}

TEST_F(TweenRegistry, CancelFinishAndUnknownNumbers)
{
    unsigned cancelled = registerTween(makeTween("c"));
    unsigned finished = registerTween(makeTween("f"));
    updateTweens(0);
    takeLog();
    cancelTween(cancelled);
    finishTween(finished);
    finishTween(finished);
    cancelTween(999999);
    finishTween(999999);
    EXPECT_EQ(findTween(999999), nullptr);
    // Both entries are there before any further pass: finishTween acts at once, and its second
    // call adds nothing.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "f=100", "f done" }));
    EXPECT_NE(findTween(cancelled), nullptr) << "stays registered until the next pass";
    updateTweens(100);
    EXPECT_EQ(findTween(cancelled), nullptr);
    EXPECT_EQ(findTween(finished), nullptr);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(TweenRegistry, ATweenRegisteredDuringAPassStartsInTheNextOne)
{
    unsigned first = registerTween(makeTween("a", 100));
    unsigned second = 0;
    // The cast holds because makeTween created this object as a TTween<float>. The new callback
    // replaces the logging one, which is why no "a done" appears below.
    static_cast<TTween<float>*>(findTween(first))->setFinishedCallback([&] {
        second = registerTween(makeTween("b"));
        EXPECT_NE(findTween(second), nullptr) << "found while pending";
    });
    updateTweens(0);
    updateTweens(100);
    EXPECT_EQ(second, first + 1);
    // The pass at 100 registered "b" but did not update it. Its first value comes at 200, which
    // becomes its start tick.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "a=0", "a=100" }));
    updateTweens(200);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "b=0" }));
}

TEST_F(TweenRegistry, ClearingDestroysWithoutValuesAndKeepsNumbering)
{
    unsigned before = registerTween(makeTween("a"));
    updateTweens(0);
    takeLog();
    clearTweens();
    EXPECT_EQ(findTween(before), nullptr);
    EXPECT_TRUE(takeLog().empty()) << "no setter, no callback";
    unsigned after = registerTween(makeTween("b"));
    EXPECT_GT(after, before) << "numbers are not reused, so an old engine's number finds nothing";
}

// A callback that clears the registry (an engine going away from inside a frame) must not destroy
// the tween that is running it; tweens registered after the clear stay.
TEST_F(TweenRegistry, ClearingFromInsideAPass)
{
    // Surrounds the clearing tween with others that are still running, so the pass has entries
    // left to deal with when the registry is emptied under it.
    for (int i = 0; i < 8; ++i)
        registerTween(makeTween("x" + std::to_string(i)));
    unsigned clearing = registerTween(makeTween("clearing", 100));
    unsigned late = 0;
    static_cast<TTween<float>*>(findTween(clearing))->setFinishedCallback([&] {
        clearTweens();
        late = registerTween(makeTween("late"));
    });
    updateTweens(0);
    updateTweens(100);
    EXPECT_EQ(findTween(clearing), nullptr);
    ASSERT_NE(findTween(late), nullptr);
    // Throws away what the eight tweens logged, since how many of them ran before the clear
    // depends on the order of the pass.
    takeLog();
    updateTweens(200);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "late=0" }));
}

TEST_F(TweenRegistry, AQueuePlaysItsTweensInTurn)
{
    auto* queue = new CTweenQueue();
    queue->push(makeTween("a", 500));
    queue->push(makeTween("b", 500));
    // A null entry is ignored; the queue still ends with "b".
    queue->push(nullptr);
    unsigned id = registerTween(queue);
    updateTweens(10000);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "a=0" }));
    updateTweens(10600);
    // "b" begins in the same update that ends "a", but at 0: the 100 ms by which "a" overshot are
    // not carried over, unlike between the passes of one tween.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "a=100", "a done", "b=0" }));
    EXPECT_NE(findTween(id), nullptr);
    updateTweens(11200);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "b=100", "b done" }));
    EXPECT_EQ(findTween(id), nullptr);
}

TEST_F(TweenRegistry, FinishingAQueueEndsEachTweenInOrder)
{
    auto* queue = new CTweenQueue();
    queue->push(makeTween("a"));
    queue->push(makeTween("b"));
    unsigned id = registerTween(queue);
    updateTweens(0);
    takeLog();
    finishTween(id);
    // "b" had not started, yet it gets its end value and its callback, without a "b=0" first.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "a=100", "a done", "b=100", "b done" }));
    updateTweens(10);
    EXPECT_EQ(findTween(id), nullptr);
}

// The finished callback of a queued tween that cancels or finishes its own queue runs inside the
// queue's update; the queue must not touch the entries that call removed.
TEST_F(TweenRegistry, AQueuedCallbackThatEndsItsOwnQueue)
{
    for (bool finish : { false, true }) {
        auto* queue = new CTweenQueue();
        TTween<float>* first = makeTween("a", 100);
        queue->push(first);
        queue->push(makeTween("b"));
        queue->push(makeTween("c"));
        unsigned id = registerTween(queue);
        // Set only now because the callback needs the queue's number, which registerTween has just
        // returned. The pointer stays usable because the queue keeps the tween.
        first->setFinishedCallback([&, id, finish] {
            log.push_back("a done");
            if (finish)
                finishTween(id);
            else
                cancelTween(id);
        });
        updateTweens(0);
        updateTweens(100);
        if (finish)
            EXPECT_EQ(takeLog(),
                (std::vector<std::string> { "a=0", "a=100", "a done", "b=100", "b done", "c=100", "c done" }));
        else
            EXPECT_EQ(takeLog(), (std::vector<std::string> { "a=0", "a=100", "a done" }));
        EXPECT_EQ(findTween(id), nullptr) << "the queue ended in that pass";
        // One more pass shows that neither way of ending leaves an entry of the queue behind to
        // run.
        updateTweens(200);
        EXPECT_TRUE(takeLog().empty());
    }
}

} // namespace
} // namespace quorvel
