// The process's peak resident memory, so a test can show that refusing an outside file cost no
// more than a few megabytes (each test of a suite runs in a process of its own).
#pragma once

#include <sys/resource.h>

namespace quorvel::test {

inline long peakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024; // kilobytes on Linux
}

} // namespace quorvel::test
