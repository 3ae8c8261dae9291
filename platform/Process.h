// Child processes: started from an argument vector (never through a shell), waited for, and
// always reaped, so no finished child is left behind as a zombie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// The exit code a process reports while it still runs, as scripts know it.
constexpr int kStillActive = 259;

// Starts argv[0] with the arguments argv; a name without '/' is looked up on PATH. Only the
// standard input, output and error are inherited; quiet sends them to /dev/null (a hidden
// child's output goes nowhere). True on failure: the program is missing or cannot be run, or no
// process can be made (a process-count limit: EAGAIN); errno says which.
bool spawnProcess(const std::vector<std::string>& argv, bool quiet, int& pid);

// Waits without a time limit for the process to end and reaps it. Its exit code; 128 plus the
// signal number when a signal ended it.
int waitProcess(int pid);

// Lets go of the process: its exit code when it has ended, else kStillActive, and it is reaped
// in the background when it ends (where no thread can be started for that, by a later start or
// release).
int releaseProcess(int pid);

// Whether path is a program of this system (an ELF executable) rather than a document: decided by
// what the file holds, since execute bits are set on every file of some mounts and a "#!" text
// from a game is a document to open, not a script to run.
bool isProgramFile(const std::string& path);

// What runIsolated brought back from its child.
struct TIsolatedRun {
    enum class EOutcome {
        Finished,   // the work returned; output holds what it returned
        Crashed,    // the child ended without handing over its whole result (a signal, an abort, a throw)
        TimedOut,   // the child was killed at the clock's limit (it waited, or the machine gave it no time)
        OverWorked, // the child was killed when it had used its processor time
        Oversized,  // the child's result grew past the limit and was thrown away
        NotStarted, // no child could be made
    };
    EOutcome outcome = EOutcome::NotStarted;
    int signal = 0; // the signal that ended a crashed child, 0 when none did
    std::string output;
};

// How long runIsolated's child may take and how much it may hand back.
struct TIsolatedLimits {
    // The child's own processor time: work that never ends is stopped here, however busy the machine
    // is. A child that has the processor for a small share of the time is not cut short for that.
    uint32_t workMilliseconds = 0;
    // Time on the clock: a child that waits and does no work (a lock it will never get) is stopped here.
    uint32_t waitMilliseconds = 0;
    size_t outputBytes = 0;
};

// Runs work in a forked copy of this process and hands back the text it returns, so that code
// which may crash or never finish on some input (a third-party compiler fed a script's text)
// cannot take the program with it. The child runs only work and ends with _exit: no exit
// handlers, no destructors, nothing of the parent's windows, sound or GL. It is killed when it
// passes either time limit or returns more than outputBytes bytes, and always reaped.
// Only the calling thread lives on in the child, so work must not need a lock another thread of
// the program could be holding: it should touch nothing the program has used before.
TIsolatedRun runIsolated(const std::function<std::string()>& work, const TIsolatedLimits& limits);

// Hands a document, folder or URL to the desktop's opener (xdg-open); the opener is released at
// once. True on failure (no opener installed, or no process to run it), errno saying why. target
// must not begin with '-'.
bool openWithDesktop(const std::string& target);

} // namespace quorvel
