// A message bus of its own for a test (dbus-daemon with the session configuration, which lets any
// client own any name), listening on a socket in a fresh folder, with a login manager stand-in
// that answers which session a client has and signals Lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct sd_bus sd_bus;

namespace quorvel {

class CPrivateBus {
public:
    CPrivateBus();
    ~CPrivateBus();
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;

    // The address clients connect to; "" when the daemon could not be started.
    const std::string& address() const { return busAddress; }

private:
    int pid = 0;
    std::string socketFolder;
    std::string busAddress;
};

// Owns the login manager's name on a bus and serves, on its own thread, the "Id" property of the
// "auto" session: the session every client is told it belongs to.
class CFakeLoginManager {
public:
    CFakeLoginManager(const std::string& busAddress, std::string sessionId);
    ~CFakeLoginManager();
    CFakeLoginManager(const CFakeLoginManager&) = delete;
    CFakeLoginManager& operator=(const CFakeLoginManager&) = delete;

    // The name is owned and the thread serves it.
    bool ready() const { return serving; }
    // How many clients asked for their session so far.
    int sessionQueries() const { return queries; }
    // Sends Lock for the session with that id, from the login manager's name, or, spoofed, from a
    // client that does not own it.
    void lock(const std::string& sessionId, bool spoofed = false);
    // Waits until a client that listens to every Lock has received count of them: by then every
    // other client of the bus has been sent them too. False after timeoutMs.
    bool waitForLocksDelivered(int count, int timeoutMs = 10000);

private:
    void serve();

    std::string sessionId;
    sd_bus* owner = nullptr;
    sd_bus* spoofer = nullptr;
    sd_bus* listener = nullptr;
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::atomic<bool> serving { false };
    std::atomic<int> queries { 0 };
    std::atomic<int> locksSeen { 0 };
    std::mutex pendingMutex;
    std::vector<std::pair<std::string, bool>> pendingLocks;
};

} // namespace quorvel
