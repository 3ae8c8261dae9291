#include "platform/AddressSpaceRoom.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>

namespace quorvel {

bool addressSpaceHasRoom(size_t bytes)
{
    void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, bytes);
    return true;
}

bool addressSpaceHasRoomForThread(size_t more)
{
    // The stack a thread started without attributes gets (the stack limit's size, 8 MB by default).
    size_t stack = size_t(8) << 20;
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) == 0) {
        size_t size = 0;
        if (pthread_attr_getstacksize(&defaults, &size) == 0 && size > 0)
            stack = size;
        pthread_attr_destroy(&defaults);
    }
    return addressSpaceHasRoom(stack + more);
}

bool addressSpaceHasRoomForLibrary()
{
    // More than the largest set the program loads late (the video module with its media libraries).
    return addressSpaceHasRoom(size_t(64) << 20);
}

namespace {

// Enough for a box's window surface, the glyphs of its text, and the exit save's compressor.
constexpr size_t ROOM_FOR_FAILURES = size_t(6) << 20;
std::atomic<void*> heldRoom { nullptr };

} // namespace

void holdRoomForFailures()
{
    if (heldRoom.load() != nullptr)
        return;
    void* room = mmap(nullptr, ROOM_FOR_FAILURES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return;
    void* none = nullptr;
    if (!heldRoom.compare_exchange_strong(none, room))
        munmap(room, ROOM_FOR_FAILURES);
}

bool releaseRoomForFailures()
{
    void* room = heldRoom.exchange(nullptr);
    if (room == nullptr)
        return false;
    munmap(room, ROOM_FOR_FAILURES);
    return true;
}

} // namespace quorvel
