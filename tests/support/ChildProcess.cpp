/*
 * Runs a program with two pipes as its standard input and output, and reads its answers by line or
 * up to the end. start fills pid, input and output, which the other methods and the destructor
 * rely on. A read may bring more than one line, so the surplus waits in pending, which readLine
 * and readToEnd both use up before reading again.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorvel {

std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        // An entry without an equals sign counts as a name as a whole.
        const std::string name(*entry, equals ? static_cast<size_t>(equals - *entry) : std::strlen(*entry));
        bool changed = false;
        for (const auto& change : changes)
            changed = changed || change.first == name;
        // The old entry is left out even when a new value follows below, so the two do not stand
        // side by side.
        if (!changed)
            entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty())
            entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> entryPointers(std::vector<std::string>& entries)
{
    // The pointers lead into the strings of entries, so the caller must keep that vector alive and
    // unchanged while they are in use.
    std::vector<char*> pointers;
    for (std::string& entry : entries)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

CChildProcess::~CChildProcess()
{
    // Closed before the wait, because a child that reads until the end of its input ends only once
    // this pipe is closed.
    if (input >= 0)
        close(input);
    if (pid > 0) {
        int status = 0;
        bool ended = false;
        // 100 tries of 20 ms give the child about two seconds.
        for (int tries = 0; tries < 100 && !ended; ++tries) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            // A killed child still has to be waited for, or it stays behind as a zombie.
            waitpid(pid, &status, 0);
        }
    }
    if (output >= 0)
        close(output);
}

bool CChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    int toChild[2], fromChild[2];
    // Close-on-exec keeps our ends of the pipes out of the child. Otherwise it would hold the
    // writing end of its own input and not see that input end.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return true;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return true;
    }
    std::vector<std::pair<std::string, std::string>> changes;
    for (const std::string& entry : environment) {
        const size_t equals = entry.find('=');
        // Splits at the first equals sign, so "A=b=c" sets A to "b=c". An entry without one gets
        // an empty value, which removes the variable.
        changes.emplace_back(entry.substr(0, equals), equals == std::string::npos ? "" : entry.substr(equals + 1));
    }
    std::vector<std::string> entries = childEnvironment(changes);
    std::vector<char*> envp = entryPointers(entries);
    std::vector<std::string> arguments = argv;
    std::vector<char*> args = entryPointers(arguments);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit close-on-exec, so descriptors 0 and 1 stay open in
    // the new program.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    pid_t child = 0;
    const int error = posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // With our copy of the writing end open, reading would not reach the end of the output after
    // the child exits.
    close(fromChild[1]);
    if (error != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return true;
    }
    pid = child;
    input = toChild[1];
    output = fromChild[0];
    return false;
}

std::string CChildProcess::readLine(int timeoutMs)
{
    // One deadline covers the whole line, however many reads it takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd ready { output, POLLIN, 0 };
        if (output < 0 || left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0)
            return "";
        char buffer[4096];
        const ssize_t got = read(output, buffer, sizeof buffer);
        // An unfinished line stays in pending, where a later readToEnd still returns it.
        if (got <= 0)
            return "";
        pending.append(buffer, static_cast<size_t>(got));
    }
}

std::string CChildProcess::readToEnd(int timeoutMs)
{
    std::string all = std::move(pending);
    pending.clear();
    for (;;) {
        pollfd ready { output, POLLIN, 0 };
        // The timeout starts again at each pass, so it limits the silence between two pieces of
        // output and not the total time.
        const int polled = output < 0 ? 0 : poll(&ready, 1, timeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return all;
        char buffer[4096];
        const ssize_t got = read(output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return all;
        all.append(buffer, static_cast<size_t>(got));
    }
}

std::string CChildProcess::request(const std::string& line, int timeoutMs)
{
    const std::string text = line + "\n";
    // A write of only part of the line counts as a failure too.
    if (input < 0 || write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "";
    return readLine(timeoutMs);
}

} // namespace quorvel
