#include "platform/ThreadRoom.h"

#include "platform/AddressSpaceRoom.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel {

bool threadsCanStart(unsigned count)
{
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::vector<std::thread> started;
    started.reserve(count);
    try {
        while (started.size() < count)
            started.emplace_back([&] {
                std::unique_lock<std::mutex> hold(lock);
                released.wait(hold, [&] { return release; });
            });
    } catch (const std::exception&) {
        // std::system_error at a process-count limit, std::bad_alloc for a thread's own state.
    }
    const bool all = started.size() == count;
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    released.notify_all();
    for (std::thread& thread : started)
        thread.join();
    return all;
}

bool threadStackLeavesRoom(size_t bytes)
{
    // The stack a new thread gets: the process-wide default, which the stack limit set at the start.
    size_t stack = size_t(8) << 20;
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) == 0) {
        size_t set = 0;
        if (pthread_attr_getstacksize(&defaults, &set) == 0 && set != 0)
            stack = set;
        pthread_attr_destroy(&defaults);
    }
    return addressSpaceHasRoom(stack + bytes);
}

bool threadStackFindsNoRoom()
{
    return !threadStackLeavesRoom(0);
}

} // namespace quorvel
