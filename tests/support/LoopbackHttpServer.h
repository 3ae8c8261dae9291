// A scripted HTTP server on 127.0.0.1 for network tests: it runs on a thread of its own, takes the
// requests that come in order, records them, and answers each with the next canned reply. Every
// wait is bounded, and the server stops when the object goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {

class CLoopbackHttpServer {
public:
    struct CReply {
        // Sent as they are, after the whole request has arrived.
        std::string bytes;
        // The connection is closed after the bytes.
        bool close = false;
        // Nothing is sent and the connection is held open until the server stops.
        bool stall = false;
        // When not 0, the bytes go out one at a time with this pause before each.
        int trickleMs = 0;
        // When not 0, nothing goes out for this long after the request has arrived: a slow server.
        int delayMs = 0;
    };

    CLoopbackHttpServer();
    ~CLoopbackHttpServer();
    CLoopbackHttpServer(const CLoopbackHttpServer&) = delete;
    CLoopbackHttpServer& operator=(const CLoopbackHttpServer&) = delete;

    uint16_t port() const { return listeningPort; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
    void addReply(CReply reply);
    void addReply(const std::string& bytes, bool close = false) { addReply(CReply { bytes, close, false }); }
    // The requests so far, each the head and body as received.
    std::vector<std::string> requests();
    int connections() const { return accepted; }

    // A whole response with a Content-Length.
    static std::string response(int status, const std::string& body, const std::string& extraHeaders = "");

private:
    void run();
    // Reads one request; false when the peer closed or the server stops first.
    bool readRequest(int fd, std::string& buffer, std::string& request);

    int listener = -1;
    uint16_t listeningPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 };
    std::mutex mutex;
    std::deque<CReply> replies;
    std::vector<std::string> received;
    std::thread thread;
};

} // namespace quorvel
