/*
 * Exercises the surface manager with a fake loader whose 40-byte surfaces make the budget sums
 * easy to follow. A surface is loaded on the calling thread or by a background worker, stays
 * active while its use count is above zero, and on its last release is cached or dropped according
 * to the budget. The threaded tests hold a name at the loader's gate before requesting it, wait
 * until the load has begun, act while the worker is stuck there, and then let the name go. This
 * fixes the order of events without relying on timing.
 */
#include "render/SurfaceManager.h"

#include "render/ImageLoaders.h"
#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/ThreadlessChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Stands in for the decoders: a name starting with "missing" fails, any other gives a 10 x 1 ARGB
// surface (40 bytes). Names can be held at a gate, so tests decide when a load finishes.
class FakeLoaders : public CImageLoaders {
public:
    FakeLoaders()
        : CImageLoaders(nullptr)
    {
    }

    // Runs on whichever thread does the loading, the worker's or a caller's. The result follows
    // the convention of ISurface::create: true means failure.
    bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name) override
    {
        std::unique_lock lock(mutex);
        // Recorded before the wait at the gate, so that waitForLoad can see a load that is held
        // and loadsOf also counts loads that fail later.
        loads.push_back(name);
        changed.notify_all();
        // Waiting gives up the mutex, so other threads can still call hold, letGo and loadsOf
        // meanwhile. The predicate is needed because the same condition variable also announces
        // new loads and the release of other names.
        changed.wait(lock, [&] { return !held.count(name); });
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        if (name.rfind("missing", 0) == 0)
            return true;
        // 10 x 1 pixels of 4 bytes give the 40 bytes on which the budget tests base their sums.
        return surface->create(10, 1, ISurface::FORMAT_ARGB32, 0);
    }

    // Has to come before the request for that name, since a load that has already passed the gate
    // is not called back.
    void hold(const std::string& name)
    {
        std::lock_guard lock(mutex);
        held.insert(name);
    }
    void letGo(const std::string& name)
    {
        std::lock_guard lock(mutex);
        held.erase(name);
        // Wakes every waiter, because loads of several names and a waitForLoad may be sleeping on
        // this one condition variable, and waking just one could pick the wrong one.
        changed.notify_all();
    }
    // Waits until a load of that name has begun.
    void waitForLoad(const std::string& name)
    {
        std::unique_lock lock(mutex);
        // The limit of 10 s turns a load that never starts into a failure instead of a hang. An
        // earlier load of the same name also satisfies the condition, so tests use this for the
        // first load of a name.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return std::count(loads.begin(), loads.end(), name) > 0; }));
    }
    int loadsOf(const std::string& name)
    {
        std::lock_guard lock(mutex);
        return int(std::count(loads.begin(), loads.end(), name));
    }

private:
    // Guards both loads and held, which the test thread and the loading threads touch at the same
    // time.
    std::mutex mutex;
    std::condition_variable changed;
    // Names in the order in which their loads began. Entries are never removed, so a repeated load
    // shows as a second entry.
    std::vector<std::string> loads;
    std::set<std::string> held;
};

// Bundles a manager with the fakes it needs. Members are built in the order of declaration and
// destroyed in reverse, so manager must stay last: it receives the other two when built and is
// gone before this struct lets go of them.
struct Manager {
    explicit Manager(int budget)
        : manager(renderer, loaders, budget)
    {
    }
    // Polls until the worker has emptied the queue.
    bool settle()
    {
        // 2000 rounds of 5 ms allow about 10 s, after which settle answers false rather than
        // waiting on.
        for (int i = 0; i < 2000 && manager.isLoading(); ++i)
            std::this_thread::sleep_for(5ms);
        return !manager.isLoading();
    }

    std::shared_ptr<CFakeRenderer> renderer = std::make_shared<CFakeRenderer>();
    std::shared_ptr<FakeLoaders> loaders = std::make_shared<FakeLoaders>();
    CSurfaceManager manager;
};

// Follows one surface through its life: two uses, two releases, into the cache and back out by a
// request, all with a single load. The budget of 1000 is far above the 40 bytes used, so eviction
// plays no part.
TEST(SurfaceManagerTest, UseCountsAndTheCacheWithinTheBudget)
{
    Manager m(1000);
    auto a = m.manager.getSurface("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(m.manager.getSurface("a"), a);
    EXPECT_EQ(m.manager.getUseCount(a.get()), 2);
    m.manager.releaseSurface(a.get());
    EXPECT_EQ(m.manager.getActiveSurfaces().count("a"), 1u) << "held once more";
    m.manager.releaseSurface(a.get());
    EXPECT_EQ(m.manager.getActiveSurfaces().count("a"), 0u);
    EXPECT_EQ(m.manager.getCachedSurfaces().at("a"), a);
    EXPECT_EQ(m.manager.getUseCount(a.get()), 0);

    // Even an asynchronous request answers with the surface if it is cached, and counts as a use:
    // the count goes from 0 to 1 here and to 2 with the next request.
    EXPECT_EQ(m.manager.requestSurface("a", CSurfaceManager::LOAD_MODE_ASYNC), a) << "a cached name comes back at once";
    EXPECT_EQ(m.manager.getUseCount(a.get()), 1);
    EXPECT_EQ(m.manager.requestSurface("a", CSurfaceManager::LOAD_MODE_ASYNC), a);
    EXPECT_EQ(m.manager.getUseCount(a.get()), 2);
    EXPECT_EQ(m.loaders->loadsOf("a"), 1);

    EXPECT_EQ(m.manager.getSurface("missing"), nullptr);
    EXPECT_EQ(m.manager.getActiveSurfaces().size(), 1u) << "a failed load records nothing";

    // Pointers the manager does not know change nothing.
    CSurface stranger;
    m.manager.releaseSurface(&stranger);
    m.manager.discardCached(&stranger);
    // The manager knows this surface, but it is active and not cached, so discarding must leave
    // its two uses alone.
    m.manager.discardCached(a.get());
    EXPECT_EQ(m.manager.getUseCount(a.get()), 2);
}

// The budget is consulted at two moments: on a last release, to decide between caching and
// dropping, and before a load, to evict cached surfaces. The steps below keep a running total to
// show both.
TEST(SurfaceManagerTest, BudgetDecidesWhatIsKeptAndWhatIsEvictedFirst)
{
    const struct {
        int budget;
        bool kept;
        const char* why;
    } budgets[] = {
        { 0, false, "a budget of 0 keeps nothing" },
        { -1, true, "a negative budget keeps everything" },
        { 40, true, "a surface that fits is kept" },
    };
    for (const auto& b : budgets) {
        SCOPED_TRACE(b.why);
        // A fresh manager for each row, so no bytes carry over. In the last row the surface is
        // exactly as large as the budget, which shows that the limit is inclusive.
        Manager m(b.budget);
        auto a = m.manager.getSurface("a");
        m.manager.releaseSurface(a.get());
        EXPECT_EQ(m.manager.getCachedSurfaces().count("a"), b.kept ? 1u : 0u);
    }

    // 100 bytes hold two 40-byte surfaces. a and b are released, a is taken and released again, so
    // b has waited longest and goes first.
    Manager m(100);
    auto a = m.manager.getSurface("a");
    auto b = m.manager.getSurface("b");
    m.manager.releaseSurface(a.get());
    m.manager.releaseSurface(b.get());
    // The result is not needed, but the call still takes a use and moves a out of the cache; the
    // release that follows puts it back as the most recent entry.
    m.manager.getSurface("a");
    m.manager.releaseSurface(a.get());
    auto c = m.manager.getSurface("c"); // 120 bytes held: nothing is evicted until the next load
    EXPECT_EQ(m.manager.getCachedSurfaces().size(), 2u);
    // This load finds 120 bytes held against a budget of 100 and evicts b, which brings the total
    // to 80. That is enough, so a stays, and d raises the total to 120 again.
    auto d = m.manager.getSurface("d");
    auto cached = m.manager.getCachedSurfaces();
    EXPECT_EQ(cached.count("b"), 0u);
    EXPECT_EQ(cached.count("a"), 1u);

    // Over budget, a last release drops the surface although the cache is empty.
    m.manager.clearCache();
    auto e = m.manager.getSurface("e");
    auto f = m.manager.getSurface("f"); // c, d, e, f: 160 bytes active
    // The total is what the manager holds, not what is alive: the local pointers keep f and e in
    // memory, yet releasing them brings the total from 160 down to 120 and then to 80.
    m.manager.releaseSurface(f.get());
    EXPECT_TRUE(m.manager.getCachedSurfaces().empty());
    m.manager.releaseSurface(e.get()); // 120 bytes, still over
    m.manager.releaseSurface(d.get()); // 80 bytes: fits, cached
    EXPECT_EQ(m.manager.getCachedSurfaces().count("d"), 1u);
    EXPECT_EQ(m.manager.getCachedSurfaces().count("e"), 0u);
    m.manager.discardCachedByName("d");
    EXPECT_TRUE(m.manager.getCachedSurfaces().empty());
}

// Requests that cannot be answered at once return null, and the surface turns up among the active
// ones later. A failed load leaves no trace that would block another attempt.
TEST(SurfaceManagerTest, WorkerServesRequestsOldestFirst)
{
    Manager m(-1);
    EXPECT_EQ(m.manager.requestSurface("x", CSurfaceManager::LOAD_MODE_ASYNC), nullptr);
    EXPECT_EQ(m.manager.requestSurface("y", CSurfaceManager::LOAD_MODE_ASYNC), nullptr);
    EXPECT_EQ(m.manager.requestSurface("missing", CSurfaceManager::LOAD_MODE_ASYNC), nullptr);
    // Nothing about the result may be checked before the queue has drained, because the worker
    // runs alongside this thread.
    ASSERT_TRUE(m.settle());
    auto active = m.manager.getActiveSurfaces();
    EXPECT_EQ(active.count("x") + active.count("y"), 2u);
    EXPECT_EQ(m.manager.getUseCount(active["x"].get()), 1) << "a loaded request counts as held once";
    EXPECT_EQ(active.count("missing"), 0u) << "a failed request leaves silently";
    EXPECT_EQ(m.manager.getSurface("missing"), nullptr);
    EXPECT_EQ(m.loaders->loadsOf("missing"), 2) << "and a later request tries again";
}

// With the worker stuck on front, behind cannot leave the queue by itself, so the test can tell
// the two ways in which getSurface treats a queued name.
TEST(SurfaceManagerTest, QueuedRequestsAndTheFrontOne)
{
    Manager m(-1);
    m.loaders->hold("front");
    m.manager.requestSurface("front", CSurfaceManager::LOAD_MODE_ASYNC);
    m.loaders->waitForLoad("front");
    m.manager.requestSurface("behind", CSurfaceManager::LOAD_MODE_ASYNC);
    // A repeated request for a queued name also answers null.
    EXPECT_EQ(m.manager.requestSurface("behind", CSurfaceManager::LOAD_MODE_ASYNC), nullptr);
    EXPECT_TRUE(m.manager.isQueued("front")) << "the request being loaded counts";
    EXPECT_TRUE(m.manager.isQueued("behind"));

    // Behind the front: withdrawn from the queue and loaded at once on this thread.
    auto behind = m.manager.getSurface("behind");
    // The worker is still held at the gate, so this surface can only have been loaded by the
    // calling thread.
    ASSERT_NE(behind, nullptr);
    EXPECT_FALSE(m.manager.isQueued("behind"));

    // At the front: waits for the worker and gets its surface.
    auto waiting = std::async(std::launch::async, [&] { return m.manager.getSurface("front"); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    m.loaders->letGo("front");
    auto front = waiting.get();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(m.loaders->loadsOf("front"), 1);
    EXPECT_EQ(m.manager.getUseCount(front.get()), 2) << "the worker's use and the caller's";
}

// Withdraws a request while its load is running, first by clearing the queue with a caller waiting
// on it, then by releasing the name.
TEST(SurfaceManagerTest, WithdrawnLoadsAreThrownAwayAndNobodyWaitsForEver)
{
    Manager m(-1);
    m.loaders->hold("a");
    m.manager.requestSurface("a", CSurfaceManager::LOAD_MODE_ASYNC);
    m.loaders->waitForLoad("a");
    auto waiting = std::async(std::launch::async, [&] { return m.manager.getSurface("a"); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    m.manager.clearLoadQueue();
    EXPECT_FALSE(m.manager.isLoading()) << "the queue is empty at once";
    m.loaders->letGo("a");
    // The waiting caller loads the file itself once the withdrawn load is over.
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    auto a = waiting.get();
    ASSERT_NE(a, nullptr);
    // Had the worker's result been kept, the count would be 2, as in the test before this one.
    EXPECT_EQ(m.manager.getUseCount(a.get()), 1) << "the worker's result was not recorded";

    // The same by name: the queued request is withdrawn, nothing is released.
    m.loaders->hold("b");
    m.manager.requestSurface("b", CSurfaceManager::LOAD_MODE_ASYNC);
    m.loaders->waitForLoad("b");
    m.manager.releaseSurfaceByName("b");
    // The gate is opened before the worker is stopped, since a stop that waits for the running
    // load could not finish while b is held.
    m.loaders->letGo("b");
    m.manager.stopWorker();
    EXPECT_EQ(m.manager.getActiveSurfaces().count("b"), 0u);
}

// Without a running worker the queue keeps its requests, but a direct call for a queued name must
// not wait for a worker that will not come.
TEST(SurfaceManagerTest, StoppedWorkerLeavesRequestsQueuedAndNowLoadsDirectly)
{
    Manager m(-1);
    m.manager.stopWorker();
    m.manager.requestSurface("a", CSurfaceManager::LOAD_MODE_ASYNC);
    m.manager.requestSurface("b", CSurfaceManager::LOAD_MODE_ASYNC);
    // Gives a worker that was wrongly still running time to take the request.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(m.manager.isQueued("a"));
    auto a = std::async(std::launch::async, [&] { return m.manager.getSurface("a"); });
    ASSERT_EQ(a.wait_for(10s), std::future_status::ready) << "a request at the front of a stopped queue";
    EXPECT_NE(a.get(), nullptr);
    m.manager.startWorker();
    ASSERT_TRUE(m.settle());
    EXPECT_EQ(m.manager.getActiveSurfaces().count("b"), 1u);
}

// Preloads are optional work: the bytes in use are compared with the budget when their turn comes.
// With 0 of 40 used the first is loaded, and with 40 of 40 the second is dropped before the loader
// sees it.
TEST(SurfaceManagerTest, PreloadsAreDroppedOnceTheBudgetIsReached)
{
    Manager m(40);
    m.manager.requestSurface("first", CSurfaceManager::LOAD_MODE_PRELOAD);
    ASSERT_TRUE(m.settle());
    EXPECT_EQ(m.manager.getActiveSurfaces().count("first"), 1u) << "0 bytes used of 40";
    m.manager.requestSurface("second", CSurfaceManager::LOAD_MODE_PRELOAD);
    ASSERT_TRUE(m.settle());
    EXPECT_EQ(m.loaders->loadsOf("second"), 0) << "40 bytes used: dropped unloaded";
}

// Under a process-count limit no worker can start: requests are loaded on the caller's thread with
// the worker's rules, never an abort and never a request left waiting for a worker that is not there.
TEST(SurfaceManagerWithoutThreads, RequestsAreLoadedOnTheCallersThread)
{
    // Lives outside both lambdas because prepare builds the manager and check goes on using it.
    std::optional<Manager> stopped;
    const auto prepare = [&]() -> std::string {
        stopped.emplace(-1);
        stopped->manager.stopWorker();
        stopped->manager.requestSurface("queued", CSurfaceManager::LOAD_MODE_ASYNC);
        return stopped->manager.isQueued("queued") ? "" : "the stopped worker took a request";
    };
    // Answers an empty string if all is well and otherwise the reason, so the result can be
    // reported as text by the final comparison.
    const auto check = [&]() -> std::string {
        // Starting the worker must load the waiting request before it returns; no settle is used,
        // since there would be no thread to wait for.
        stopped->manager.startWorker();
        if (stopped->manager.isLoading() || stopped->manager.getActiveSurfaces().count("queued") != 1)
            return "the request queued while the worker was stopped is not loaded";

        Manager m(40);
        // The caller still gets null although the surface is loaded by the time the call returns,
        // so callers see the same answer with and without a worker.
        if (m.manager.requestSurface("x", CSurfaceManager::LOAD_MODE_ASYNC) != nullptr)
            return "an asynchronous request answered a surface";
        const auto active = m.manager.getActiveSurfaces();
        if (m.manager.isLoading() || active.count("x") != 1 || m.manager.getUseCount(active.at("x").get()) != 1)
            return "an asynchronous request is not loaded at once and held once";
        m.manager.requestSurface("missing", CSurfaceManager::LOAD_MODE_ASYNC);
        if (m.manager.isQueued("missing") || m.manager.getActiveSurfaces().count("missing") != 0)
            return "a failed request stays";
        // x already fills the budget of 40 bytes, so the preload is dropped, while the direct load
        // of now further down still goes through.
        m.manager.requestSurface("more", CSurfaceManager::LOAD_MODE_PRELOAD);
        if (m.loaders->loadsOf("more") != 0)
            return "a preload over the budget was loaded";
        if (m.manager.getSurface("now") == nullptr)
            return "a load on the calling thread failed";
        return "";
    };
    EXPECT_EQ(test::failureWithoutThreads(check, prepare), "");
}

// Runs a reader against the worker and the releasing test thread at once. The maps must be handed
// out as copies, or the reader would walk a map that is being changed.
TEST(SurfaceManagerTest, ReadersOnOtherThreadsWalkCopiesWhileTheWorkerLoads)
{
    Manager m(-1);
    // Atomic because one thread writes it while another reads it in a loop.
    std::atomic<bool> done { false };
    std::thread reader([&] {
        while (!done) {
            size_t bytes = 0;
            for (const auto& [name, surface] : m.manager.getActiveSurfaces())
                bytes += name.size() + size_t(surface->getByteSize());
            for (const auto& [name, surface] : m.manager.getCachedSurfaces())
                bytes += name.size();
            (void)bytes;
        }
    });
    for (int i = 0; i < 200; ++i)
        m.manager.requestSurface("s" + std::to_string(i), CSurfaceManager::LOAD_MODE_ASYNC);
    EXPECT_TRUE(m.settle());
    // The last release of a surface takes its name out of the active map, so this loop too depends
    // on walking a copy.
    for (const auto& [name, surface] : m.manager.getActiveSurfaces())
        m.manager.releaseSurface(surface.get());
    // Must be set before join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    // With a negative budget nothing is evicted, so the 200 distinct names are all still cached.
    EXPECT_EQ(m.manager.getCachedSurfaces().size(), 200u);
}

} // namespace
} // namespace quorvel
