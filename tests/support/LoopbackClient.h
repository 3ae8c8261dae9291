// A test client of a server that the test itself polls (the engine's debug server): it connects to
// the loopback address, sends bytes, and reads replies while calling the test's poll between reads.
// Nothing sleeps: each wait is a bounded number of poll-and-read rounds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

class CLoopbackClient {
public:
    // Connects to 127.0.0.1 (or ::1) at port; connected() tells whether that worked.
    explicit CLoopbackClient(uint16_t port, bool ipv6 = false);
    ~CLoopbackClient();
    CLoopbackClient(const CLoopbackClient&) = delete;
    CLoopbackClient& operator=(const CLoopbackClient&) = delete;

    bool connected() const { return fd >= 0; }
    void send(const std::string& bytes);
    // Sends what the socket takes now without waiting; the count sent.
    size_t sendSome(const std::string& bytes);
    // Polls and reads until count whole replies (heads with a Content-Length and their bodies) have
    // come, or the server closed the connection, or the rounds run out; the bytes so far.
    std::string readReplies(const std::function<void()>& poll, int count = 1);
    // Polls and reads until at least size bytes have come in all; false when the rounds run out first.
    bool readBytes(const std::function<void()>& poll, size_t size);
    // Polls and reads until the server closes the connection; false when the rounds run out first.
    bool waitForClose(const std::function<void()>& poll);
    bool closedByPeer() const { return peerClosed; }
    // Everything received so far.
    const std::string& received() const { return bytes; }

    // Rounds of poll and read before a wait gives up.
    static constexpr int ROUNDS = 20000;

    // A port no one listens on now, on 127.0.0.1 and ::1, outside the range the system gives
    // outgoing connections.
    static uint16_t freePort();

    // The body of the reply in text (after the first empty line).
    static std::string bodyOf(const std::string& reply);

private:
    // Reads what has arrived; false when nothing did.
    bool readSome();
    // Whole replies in bytes.
    int completeReplies() const;

    int fd = -1;
    bool peerClosed = false;
    std::string bytes;
};

} // namespace quorvel
