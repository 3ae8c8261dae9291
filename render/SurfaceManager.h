// Hands out image surfaces by file name: each file is decoded once, its holders are counted, released
// surfaces are kept for reuse within a byte budget, and one worker thread loads files in the
// background on request. Where no thread can be started, requests are loaded on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace quorvel {

class CImageLoaders;
class IGraphicsRenderer;
class ISurface;

class CSurfaceManager {
public:
    enum LOAD_MODE : int {
        LOAD_MODE_NOW = 0, // decode on the calling thread
        LOAD_MODE_ASYNC = 1, // queue for the worker
        LOAD_MODE_PRELOAD = 2, // queue for the worker, dropped unloaded while the budget is used up
    };

    struct LoadRequest {
        std::string name;
        std::shared_ptr<ISurface> surface; // empty until the worker fills it
        bool preload = false;
    };

    using SurfaceMap = std::unordered_map<std::string, std::shared_ptr<ISurface>>;

    // budget is the cache size setting in bytes; a negative one means no limit. Starts the worker.
    CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> loaders, int budget);
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;
    virtual ~CSurfaceManager();

    // The surface of that file, held once more; null when no loader reads it.
    virtual std::shared_ptr<ISurface> getSurface(const std::string& name);
    // An active or cached surface at once (held once more); otherwise loads now or queues a request
    // for the worker (the result is then null).
    virtual std::shared_ptr<ISurface> requestSurface(const std::string& name, int mode);
    // Withdraws a queued request of that name, or else gives back one use of its active surface.
    virtual void releaseSurfaceByName(const std::string& name);
    // Gives back one use; at the last one the surface is cached, or dropped when over budget.
    virtual void releaseSurface(const ISurface* surface);
    virtual void discardCachedByName(const std::string& name);
    virtual void discardCached(const ISurface* surface);
    virtual void clearCache();
    // Only while no worker runs (the constructor starts one). Without a thread to be had, the queued
    // requests and every later one are loaded on the calling thread until a start succeeds.
    virtual void startWorker();
    // Waits for the worker to finish its current load and end; queued requests stay queued.
    virtual void stopWorker();
    // Withdraws every queued request; a load under way finishes and its result is thrown away.
    virtual void clearLoadQueue();
    // A request of that name is queued or being loaded.
    virtual bool isQueued(const std::string& name);
    virtual bool isLoading();
    // 0 for a surface that is not active.
    virtual int getUseCount(const ISurface* surface);
    // Copies taken under the lock: readers on other threads (the debug server) walk them while the
    // worker adds surfaces.
    virtual SurfaceMap getActiveSurfaces();
    virtual SurfaceMap getCachedSurfaces();

protected:
    // Drops the longest-released cached surfaces until the bytes held fit the budget. The caller
    // holds the lock.
    virtual void evict();

private:
    static uint64_t bytesOf(const ISurface& surface);
    void workerLoop();
    // Serves every queued request on the calling thread, as the worker would; for a process that
    // could start no worker. The caller holds the lock.
    void loadRequestsHere();
    // Makes a loaded surface active with one use. The caller holds the lock.
    void recordLoaded(const std::string& name, const std::shared_ptr<ISurface>& surface);
    void dropCached(const std::string& name);
    // Index of the queued request of that name, or -1.
    long findRequest(const std::string& name) const;

    std::shared_ptr<IGraphicsRenderer> renderer;
    std::shared_ptr<CImageLoaders> loaders;
    const uint64_t budget;
    uint64_t used = 0;
    SurfaceMap active;
    std::unordered_map<const ISurface*, std::string> names;
    std::unordered_map<const ISurface*, int> useCounts;
    // A cached surface keeps its place in the release order, so taking it back needs no search.
    struct CachedEntry {
        std::shared_ptr<ISurface> surface;
        std::list<std::string>::iterator order;
    };
    std::unordered_map<std::string, CachedEntry> cached;
    std::list<std::string> releaseOrder; // earliest release at the front
    std::deque<LoadRequest> requests; // served from the front

    std::recursive_mutex mutex;
    std::condition_variable_any wakeUp;
    std::thread worker;
    bool stopRequested = false;
    // The last start found no thread to be had: requests are served by their callers.
    bool noWorkerThread = false;
    // The worker is decoding the front request outside the lock.
    bool workerLoading = false;
};

} // namespace quorvel
