// Whether the process's address space has room left for more: under a limit on it (`ulimit -v`)
// a library that cannot cope with a failed allocation, or a large block that would take the last of
// the room, is not started without it.
#pragma once

#include <cstddef>

namespace quorvel {

// True when bytes more could be mapped now. Address space only is taken, and given back at once.
bool addressSpaceHasRoom(size_t bytes);

} // namespace quorvel
