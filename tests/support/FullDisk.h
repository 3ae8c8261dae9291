// Stands for a full disk while it lives: the process may write no byte to a regular file, so the
// kernel refuses every write (EFBIG, as a full disk refuses with ENOSPC) while files can still be
// made, renamed and removed. Unlike a read-only folder, this fails for a user who may write
// anywhere, root included. Pipes and terminals are not files: the test's output still flows.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace quorvel {

class CFullDisk {
public:
    CFullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Past the limit the kernel also sends SIGXFSZ, which would end the process.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none { 0, saved.rlim_max };
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~CFullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    CFullDisk(const CFullDisk&) = delete;
    CFullDisk& operator=(const CFullDisk&) = delete;

private:
    rlimit saved {};
    void (*previousHandler)(int) = SIG_DFL;
};

// Limits the size of the files the process writes (ulimit -f) while it lives. What the kernel does
// past the limit, the signal included, is left as the process has it.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        const rlimit limit { bytes, saved.rlim_max };
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit saved {};
};

} // namespace quorvel
