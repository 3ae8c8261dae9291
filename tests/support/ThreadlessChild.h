// Runs a test's check in a forked child that can start no thread, as under a player's process-count
// limit (`ulimit -u`, a crowded account): std::thread's constructor then throws std::system_error.
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace quorvel::test {

// Root is not held to the process-count limit, so a child of root becomes this user before the cap;
// files it must write are handed to it in prepare.
constexpr uid_t THREADLESS_USER = 4321;

// What went wrong in the child, or "" when check passed: check's own answer, what it threw, or the
// signal that ended it. prepare runs first, still with the test's own rights (a failure answer
// stops there); check runs under the cap, once a thread is seen to fail to start. Nothing else runs
// in the child: it ends with _exit, so gtest does not go on with the other tests in it.
std::string failureWithoutThreads(
    const std::function<std::string()>& check, const std::function<std::string()>& prepare = nullptr);

// The same with room for room processes or threads more than the child has when check starts (as a
// player's `prlimit --nproc` just above what the program runs with).
std::string failureWithRoomForProcesses(
    int room, const std::function<std::string()>& check, const std::function<std::string()>& prepare = nullptr);

} // namespace quorvel::test
