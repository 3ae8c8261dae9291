// Whether the process's address space has room left for more: under a limit on it (`ulimit -v`)
// a library that cannot cope with a failed allocation, or a large block that would take the last of
// the room, is not started without it.
#pragma once

#include <cstddef>

namespace quorvel {

// True when bytes more could be mapped now. Address space only is taken, and given back at once.
bool addressSpaceHasRoom(size_t bytes);

// True when a new thread's stack, and more bytes beside it, could be mapped now. A thread that fails
// to start where there is no room failed for want of memory; elsewhere, for a limit on the number of
// processes (both are told as EAGAIN). Near the limit a stack also takes the room the thread's own
// work, or the caller's, would need: more names that.
bool addressSpaceHasRoomForThread(size_t more = 0);

// True when a library and what it links could be mapped now. One that fails to load where there is
// no such room failed for want of memory (the loader gives no cause for a segment it could not map);
// elsewhere, it is missing or broken.
bool addressSpaceHasRoomForLibrary();

// Room held back for telling that memory ran out. The program holds it from its start; a box, and
// the end that running out forces, give it up first, so that the libraries that draw the box and
// write the exit save find room where the game's own use took the last of it. Holding is address
// space only, never memory. True from release when the room was held.
void holdRoomForFailures();
bool releaseRoomForFailures();

} // namespace quorvel
