// A child program driven through its standard input and output, one line out, one line back.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// Our environment with each named variable set to its value, or taken away by an empty value, as
// "NAME=value" entries for a child. Made before the child starts: between fork and exec, a child of
// a process with threads may only make system calls, since a lock that another thread held at the
// fork (the allocator's, under the sanitizers) stays held in the child for ever.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& changes);

// The entries' texts and a null pointer after them, as exec and posix_spawn take them.
std::vector<char*> entryPointers(std::vector<std::string>& entries);

class CChildProcess {
public:
    CChildProcess() = default;
    // Closes the child's input, waits a little for it to end, then kills it.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts argv with environment entries ("NAME=value") added to ours; true on failure.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    // The next line of the child's output without its line feed; "" after timeoutMs or at its end.
    std::string readLine(int timeoutMs = 10000);
    // Sends one line and reads the answer line.
    std::string request(const std::string& line, int timeoutMs = 10000);
    // Everything the child writes until it closes its output, empty lines included: a child under a
    // sanitizer on a busy machine may be slow to write its first line without being done. One that
    // writes nothing for timeoutMs is taken to hang, and what came so far is returned.
    std::string readToEnd(int timeoutMs = 120000);

private:
    int pid = 0;
    int input = -1;  // the child's standard input
    int output = -1; // the child's standard output
    std::string pending;
};

} // namespace quorvel
