// Child processes: started from an argument vector (never through a shell), waited for, and
// always reaped, so no finished child is left behind as a zombie.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The exit code a process reports while it still runs, as scripts know it.
constexpr int kStillActive = 259;

// Starts argv[0] with the arguments argv; a name without '/' is looked up on PATH. Only the
// standard input, output and error are inherited; quiet sends them to /dev/null (a hidden
// child's output goes nowhere). True on failure: the program is missing or cannot be run.
bool spawnProcess(const std::vector<std::string>& argv, bool quiet, int& pid);

// Waits without a time limit for the process to end and reaps it. Its exit code; 128 plus the
// signal number when a signal ended it.
int waitProcess(int pid);

// Lets go of the process: its exit code when it has ended, else kStillActive, and it is reaped
// in the background when it ends.
int releaseProcess(int pid);

// Whether path is a program of this system (an ELF executable) rather than a document: decided by
// what the file holds, since execute bits are set on every file of some mounts and a "#!" text
// from a game is a document to open, not a script to run.
bool isProgramFile(const std::string& path);

// Hands a document, folder or URL to the desktop's opener (xdg-open); the opener is released at
// once. True on failure (no opener installed). target must not begin with '-'.
bool openWithDesktop(const std::string& target);

} // namespace quorvel
