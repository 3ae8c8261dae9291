// Whether the process may still start threads: a process-count limit (`ulimit -u`) counts them, and a
// library that starts its own may not cope with being refused some.
#pragma once

#include <cstddef>

namespace quorvel {

// True when count threads can run at once now. They are started, held until all have started (or one
// could not be), and joined before this returns.
bool threadsCanStart(unsigned count);

// True when the address space has no room left for a new thread's stack (`ulimit -v`): a thread just
// refused was refused for memory, not for the process count, and is told so.
bool threadStackFindsNoRoom();

// True when a new thread's stack and bytes more fit in the address space now: near its limit a stack
// takes the room the thread's own work, or the caller's, would need.
bool threadStackLeavesRoom(size_t bytes);

} // namespace quorvel
