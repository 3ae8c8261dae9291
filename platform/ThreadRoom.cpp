#include "platform/ThreadRoom.h"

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

} // namespace quorvel
