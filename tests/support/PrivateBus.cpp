/*
 * Starts a throwaway dbus-daemon and plays the login manager on it over three connections: one
 * that owns the name, one that emits spoofed signals and one that counts what arrives. Once the
 * constructor has started the thread, serve() alone drives these connections. lock() only queues a
 * request under the mutex, and the handlers report back through atomic counters that the test's
 * thread reads. The destructor therefore joins the thread before it closes the connections.
 */
#include "tests/support/PrivateBus.h"

#include "tests/support/ReadyServer.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel {

namespace {

const char* const SESSION_INTERFACE = "org.freedesktop.login1.Session";

// The encoder escapes what an object path label may not hold, a leading digit included: id "2"
// ends in "_32", while "c1" stays as it is. The result is malloc'ed, hence the free.
std::string sessionPath(const std::string& id)
{
    char* path = nullptr;
    if (sd_bus_path_encode("/org/freedesktop/login1/session", id.c_str(), &path) < 0)
        return {};
    std::string result = path;
    std::free(path);
    return result;
}

sd_bus* connect(const std::string& address)
{
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

} // namespace

// mkdtemp fills in the X's in place, so the template is a writable array. If it fails, pid stays 0
// and both strings stay empty, which leaves the destructor nothing to do.
CPrivateBus::CPrivateBus()
{
    char folder[] = "/tmp/quorvel-bus-XXXXXX";
    if (!mkdtemp(folder))
        return;
    socketFolder = folder;
    busAddress = startReadyServer({ "dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    "--address=unix:dir=" + socketFolder,
                                    "--print-address=" + std::to_string(SERVER_READY_FD) },
                                  15000, pid);
}

CPrivateBus::~CPrivateBus()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        // Reaps the daemon, so that it has exited before its socket folder is removed.
        waitpid(pid, &status, 0);
    }
    if (!socketFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(socketFolder, ignored);
    }
}

CFakeLoginManager::CFakeLoginManager(const std::string& busAddress, std::string sessionId_)
    : sessionId(std::move(sessionId_))
{
    owner = connect(busAddress);
    spoofer = connect(busAddress);
    listener = connect(busAddress);
    if (!owner || !spoofer || !listener)
        return;
    if (sd_bus_request_name(owner, "org.freedesktop.login1", 0) < 0)
        return;
    auto onGet = [](sd_bus_message* call, void* data, sd_bus_error*) -> int {
        auto* self = static_cast<CFakeLoginManager*>(data);
        // Returning 0 leaves other calls to sd-bus's further handling; a sent reply gives a
        // positive result, which ends it.
        if (!sd_bus_message_is_method_call(call, "org.freedesktop.DBus.Properties", "Get"))
            return 0;
        ++self->queries;
        return sd_bus_reply_method_return(call, "v", "s", self->sessionId.c_str());
    };
    if (sd_bus_add_object(owner, nullptr, "/org/freedesktop/login1/session/auto", onGet, this) < 0)
        return;
    auto onLock = [](sd_bus_message*, void* data, sd_bus_error*) -> int {
        ++static_cast<CFakeLoginManager*>(data)->locksSeen;
        return 0;
    };
    // No sender or path is given, so spoofed signals and those for other sessions count too.
    if (sd_bus_match_signal(listener, nullptr, nullptr, nullptr, SESSION_INTERFACE, "Lock", onLock, this) < 0)
        return;
    // Set only after every step above succeeded; an early return leaves ready() false and no
    // thread to join.
    serving = true;
    thread = std::thread([this] { serve(); });
}

CFakeLoginManager::~CFakeLoginManager()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    // After a failed constructor some of these may be null, which sd-bus accepts here.
    sd_bus_flush_close_unref(owner);
    sd_bus_flush_close_unref(spoofer);
    sd_bus_flush_close_unref(listener);
}

void CFakeLoginManager::lock(const std::string& id, bool spoofed)
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingLocks.emplace_back(id, spoofed);
}

// count is a total since construction, because locksSeen is never reset: after two delivered
// locks, waiting for the next one takes count 3.
bool CFakeLoginManager::waitForLocksDelivered(int count, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (locksSeen < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void CFakeLoginManager::serve()
{
    while (!stopping) {
        std::vector<std::pair<std::string, bool>> locks;
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            // Taking the whole queue at once frees the mutex before anything is sent, so lock()
            // never waits for the bus.
            locks.swap(pendingLocks);
        }
        for (const auto& [id, spoofed] : locks)
            sd_bus_emit_signal(spoofed ? spoofer : owner, sessionPath(id).c_str(), SESSION_INTERFACE, "Lock", "");
        bool busy = false;
        for (sd_bus* bus : { owner, spoofer, listener }) {
            // One call handles at most one message, so each connection is drained until it reports
            // 0 or an error.
            while (sd_bus_process(bus, nullptr) > 0)
                busy = true;
        }
        if (!busy)
            sd_bus_wait(owner, 5000); // 5 ms: the other two connections and the queue are looked at again
    }
}

} // namespace quorvel
