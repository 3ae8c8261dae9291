// AddressSanitizer's view of memory the program hands out itself (the slot pools, bulk memory):
// bytes not handed out are poisoned, so that a use of a slot after its release, or a read past a
// block's end, is reported as the heap's would be; and a mapping that holds the only pointers to
// heap blocks is shown to the leak checker, which otherwise scans no anonymous mapping. Nothing in
// other builds.
#pragma once

#include "platform/LeakChecker.h"

#include <cstddef>

#ifdef QUORVEL_LEAK_CHECKER
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace quorvel {

inline void poisonMemory([[maybe_unused]] const void* bytes, [[maybe_unused]] std::size_t length)
{
#ifdef QUORVEL_LEAK_CHECKER
    ASAN_POISON_MEMORY_REGION(bytes, length);
#endif
}

inline void unpoisonMemory([[maybe_unused]] const void* bytes, [[maybe_unused]] std::size_t length)
{
#ifdef QUORVEL_LEAK_CHECKER
    ASAN_UNPOISON_MEMORY_REGION(bytes, length);
#endif
}

// For a mapping kept to the end of the process whose contents point into the heap.
inline void scanForLeaks([[maybe_unused]] const void* bytes, [[maybe_unused]] std::size_t length)
{
#ifdef QUORVEL_LEAK_CHECKER
    __lsan_register_root_region(bytes, length);
#endif
}

} // namespace quorvel
