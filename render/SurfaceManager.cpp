/*
 * Moves surfaces between two maps, active while they have uses and cached after the last is given
 * back, with used as the byte total of both. A request looks in active, then in cached, and on a
 * miss either loads under the lock or joins requests. The worker decodes the front request with
 * the mutex released and takes it again to record the result. One mutex guards the maps, the queue
 * and the flags, and wakeUp signals both new work and queue changes.
 */
#include "render/SurfaceManager.h"

#include "render/IGraphicsRenderer.h"
#include "render/ISurface.h"
#include "render/ImageLoaders.h"

#include <exception>
#include <new>

namespace quorvel {

using Lock = std::unique_lock<std::recursive_mutex>;

CSurfaceManager::CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> loaders,
    int budget)
    : renderer(std::move(renderer))
    , loaders(std::move(loaders))
    // Widened with its sign and compared unsigned: a negative setting is an unlimited budget.
    , budget(static_cast<uint64_t>(static_cast<int64_t>(budget)))
{
    startWorker();
}

CSurfaceManager::~CSurfaceManager()
{
    // The worker uses the members, so it must end before they are destroyed; destroying a
    // std::thread that is still joinable would also end the program.
    stopWorker();
}

// The size is read again at each add and subtract, so used stays right as long as a tracked
// surface keeps its byte size.
uint64_t CSurfaceManager::bytesOf(const ISurface& surface)
{
    return static_cast<uint64_t>(static_cast<int64_t>(surface.getByteSize()));
}

long CSurfaceManager::findRequest(const std::string& name) const
{
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].name == name)
            return static_cast<long>(i);
    }
    return -1;
}

// A background load also starts at one use, so the first later request for that name makes it two.
void CSurfaceManager::recordLoaded(const std::string& name, const std::shared_ptr<ISurface>& surface)
{
    active[name] = surface;
    names[surface.get()] = name;
    useCounts[surface.get()] = 1;
    used += bytesOf(*surface);
}

std::shared_ptr<ISurface> CSurfaceManager::getSurface(const std::string& name)
{
    return requestSurface(name, LOAD_MODE_NOW);
}

std::shared_ptr<ISurface> CSurfaceManager::requestSurface(const std::string& name, int mode)
{
    Lock lock(mutex);
    for (;;) {
        if (auto found = active.find(name); found != active.end()) {
            ++useCounts[found->second.get()];
            return found->second;
        }
        if (auto found = cached.find(name); found != cached.end()) {
            std::shared_ptr<ISurface> surface = found->second.surface;
            // The bytes stay counted, as used covers both maps. The place in the release order
            // goes first, while the entry holding its iterator still exists.
            releaseOrder.erase(found->second.order);
            cached.erase(found);
            active[name] = surface;
            names[surface.get()] = name;
            useCounts[surface.get()] = 1;
            return surface;
        }
        evict();
        const long queued = findRequest(name);
        if (mode != LOAD_MODE_NOW) {
            // A name already queued is not queued twice, and the waiting request keeps its first
            // preload setting.
            if (queued < 0 && renderer) {
                requests.push_back({ name, renderer->createSurface(), mode == LOAD_MODE_PRELOAD });
                if (noWorkerThread)
                    loadRequestsHere();
                else
                    wakeUp.notify_all();
            }
            return nullptr;
        }
        if (queued == 0) {
            // The worker may be decoding it: wait until it leaves the front. A stopped worker will
            // not take it, so then the request is withdrawn and the file loaded here.
            if (!stopRequested || workerLoading) {
                // The wait gives up one level of the recursive mutex, so a caller that already
                // holds it would block the worker. Afterwards the lookup starts over, since the
                // surface may now be active, or the request failed or withdrawn.
                wakeUp.wait(lock);
                continue;
            }
        }
        // A request further back is taken out, or the worker would decode the same file a second
        // time.
        if (queued >= 0)
            requests.erase(requests.begin() + queued);
        break;
    }
    if (!renderer || !loaders)
        return nullptr;
    std::shared_ptr<ISurface> surface = renderer->createSurface();
    if (!surface || loaders->loadFile(surface, name))
        return nullptr;
    recordLoaded(name, surface);
    return surface;
}

void CSurfaceManager::releaseSurfaceByName(const std::string& name)
{
    Lock lock(mutex);
    if (const long queued = findRequest(name); queued >= 0) {
        // This may be the entry the worker is decoding; it works on its own copy and drops the
        // result when the front name no longer matches.
        requests.erase(requests.begin() + queued);
        return;
    }
    if (auto found = active.find(name); found != active.end())
        releaseSurface(found->second.get());
}

void CSurfaceManager::releaseSurface(const ISurface* surface)
{
    Lock lock(mutex);
    auto named = names.find(surface);
    if (named == names.end())
        return;
    if (--useCounts[surface] > 0)
        return;
    // Copied, because erasing from names destroys the string; held likewise keeps the surface
    // alive for bytesOf.
    const std::string name = named->second;
    auto found = active.find(name);
    std::shared_ptr<ISurface> held = found->second;
    active.erase(found);
    names.erase(named);
    useCounts.erase(surface);
    // With a budget of 100 and used at 130, giving back a 40-byte surface drops it and leaves 90;
    // with used at exactly 100 it would be cached.
    if (used > budget) {
        used -= bytesOf(*held);
        return;
    }
    releaseOrder.push_back(name);
    cached[name] = { held, std::prev(releaseOrder.end()) };
}

void CSurfaceManager::dropCached(const std::string& name)
{
    auto found = cached.find(name);
    used -= bytesOf(*found->second.surface);
    releaseOrder.erase(found->second.order);
    cached.erase(found);
}

void CSurfaceManager::discardCachedByName(const std::string& name)
{
    Lock lock(mutex);
    if (cached.count(name))
        dropCached(name);
}

void CSurfaceManager::discardCached(const ISurface* surface)
{
    Lock lock(mutex);
    for (const auto& [name, entry] : cached) {
        if (entry.surface.get() == surface) {
            dropCached(std::string(name));
            return;
        }
    }
}

void CSurfaceManager::clearCache()
{
    Lock lock(mutex);
    for (const auto& [name, entry] : cached)
        used -= bytesOf(*entry.surface);
    cached.clear();
    releaseOrder.clear();
}

// With a budget of 100, used at 130 and cached sizes 20 then 30 in release order, both go: 110 is
// still over, 80 is not. Active surfaces are not touched, so used can stay above the budget.
void CSurfaceManager::evict()
{
    while (used > budget && !releaseOrder.empty()) {
        auto found = cached.find(releaseOrder.front());
        used -= bytesOf(*found->second.surface);
        cached.erase(found);
        releaseOrder.pop_front();
    }
}

void CSurfaceManager::startWorker()
{
    Lock lock(mutex);
    if (worker.joinable())
        return;
    stopRequested = false;
    try {
        worker = std::thread(&CSurfaceManager::workerLoop, this);
        noWorkerThread = false;
    } catch (const std::exception&) {
        // No thread to be had (std::system_error at a process-count or address-space limit,
        // std::bad_alloc): requests are loaded on the callers' thread, as loads that are asked for
        // now are. The next start tries for a thread again.
        noWorkerThread = true;
        // With this set, a NOW request does not wait for a worker that does not exist.
        stopRequested = true;
        loadRequestsHere();
        return;
    }
    if (!requests.empty())
        wakeUp.notify_all();
}

void CSurfaceManager::stopWorker()
{
    {
        Lock lock(mutex);
        // Set under the lock so the worker cannot miss it between testing its condition and going
        // to sleep. The lock is released before the join, because the worker needs it to finish.
        stopRequested = true;
        wakeUp.notify_all();
    }
    // Joining from the worker itself throws the dead-lock error rather than hanging.
    if (worker.joinable())
        worker.join();
}

void CSurfaceManager::clearLoadQueue()
{
    Lock lock(mutex);
    requests.clear();
}

bool CSurfaceManager::isQueued(const std::string& name)
{
    Lock lock(mutex);
    return findRequest(name) >= 0;
}

bool CSurfaceManager::isLoading()
{
    Lock lock(mutex);
    return !requests.empty();
}

int CSurfaceManager::getUseCount(const ISurface* surface)
{
    Lock lock(mutex);
    auto found = useCounts.find(surface);
    return found == useCounts.end() ? 0 : found->second;
}

CSurfaceManager::SurfaceMap CSurfaceManager::getActiveSurfaces()
{
    Lock lock(mutex);
    return active;
}

CSurfaceManager::SurfaceMap CSurfaceManager::getCachedSurfaces()
{
    Lock lock(mutex);
    SurfaceMap copy;
    for (const auto& [name, entry] : cached)
        copy.emplace(name, entry.surface);
    return copy;
}

void CSurfaceManager::loadRequestsHere()
{
    while (!requests.empty()) {
        const LoadRequest request = requests.front();
        requests.pop_front();
        if (request.preload && used >= budget)
            continue;
        if (request.surface && loaders && !loaders->loadFile(request.surface, request.name))
            recordLoaded(request.name, request.surface);
    }
    wakeUp.notify_all();
}

void CSurfaceManager::workerLoop()
{
    Lock lock(mutex);
    while (!stopRequested) {
        wakeUp.wait(lock, [this] { return stopRequested || !requests.empty(); });
        while (!requests.empty() && !stopRequested) {
            // The request stays at the front while it is decoded, so isQueued reports it and a NOW
            // request finds it at index 0. The copy outlives a withdrawal during the unlocked
            // decode.
            const LoadRequest request = requests.front();
            if (request.preload && used >= budget) {
                requests.pop_front();
                wakeUp.notify_all();
                continue;
            }
            workerLoading = true;
            lock.unlock();
            bool failed = true;
            try {
                failed = !request.surface || !loaders || loaders->loadFile(request.surface, request.name);
            } catch (const std::bad_alloc&) {
                // A picture that finds no memory on this thread fails as any other; an exception
                // leaving the thread would end the program.
            }
            lock.lock();
            workerLoading = false;
            // An empty queue or another name in front means the request was withdrawn during the
            // decode, so the result is discarded.
            if (!requests.empty() && requests.front().name == request.name) {
                requests.pop_front();
                if (!failed)
                    recordLoaded(request.name, request.surface);
            }
            // Also after a result thrown away: a NOW request may be waiting on a request that was
            // withdrawn meanwhile, and must look again rather than wait for ever.
            wakeUp.notify_all();
        }
    }
}

} // namespace quorvel
