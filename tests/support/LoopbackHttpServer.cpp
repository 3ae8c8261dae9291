/*
 * Serves canned HTTP replies from a background thread, one connection at a time. run accepts a
 * connection, readRequest cuts whole requests out of its bytes, and each is recorded and paired
 * with the front of the reply queue. The mutex guards the queue and the record, which the test's
 * thread also uses; stopping and accepted are atomics. Replies should be queued before the request
 * they answer arrives, because an empty queue closes the connection.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace quorvel {

namespace {

// Polls in short steps so that a stopping server is never held by a wait.
constexpr int POLL_STEP_MS = 20;
// No single request may take longer to arrive than this many steps (10 seconds).
constexpr int REQUEST_STEPS = 500;

} // namespace

CLoopbackHttpServer::CLoopbackHttpServer()
{
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0)
        std::abort();
    // Port 0 let the system pick a free one, and getsockname tells which.
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    listeningPort = ntohs(address.sin_port);
    // Started last, as run uses the listener at once. The socket already listens, so a client may
    // connect as soon as the constructor returns.
    thread = std::thread([this] { run(); });
}

CLoopbackHttpServer::~CLoopbackHttpServer()
{
    // The order matters: the flag lets run leave its loops, join waits for that, and only then may
    // the listener it polls be closed.
    stopping = true;
    thread.join();
    close(listener);
}

void CLoopbackHttpServer::addReply(CReply reply)
{
    std::lock_guard<std::mutex> lock(mutex);
    replies.push_back(std::move(reply));
}

std::vector<std::string> CLoopbackHttpServer::requests()
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

std::string CLoopbackHttpServer::response(int status, const std::string& body, const std::string& extraHeaders)
{
    // The last "\r\n" is the empty line that ends the head, so each line in extraHeaders must
    // bring its own line end.
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"
        + extraHeaders + "\r\n" + body;
}

// Bytes beyond the request stay in buffer for the next call. It also returns false when the steps
// run out; a round that receives data uses up a step just like one that times out.
bool CLoopbackHttpServer::readRequest(int fd, std::string& buffer, std::string& request)
{
    for (int step = 0; step < REQUEST_STEPS && !stopping; ++step) {
        const size_t headEnd = buffer.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            size_t length = 0;
            const std::string head = buffer.substr(0, headEnd);
            // Starts at the first line end, which skips the request line. The value begins 17
            // characters on: 2 for the line end and 15 for the field name; strtoul skips the
            // space.
            for (size_t line = head.find("\r\n"); line != std::string::npos; line = head.find("\r\n", line + 2))
                if (strncasecmp(head.c_str() + line + 2, "content-length:", 15) == 0)
                    length = std::strtoul(head.c_str() + line + 17, nullptr, 10);
            // With the head ending at 100 and a length of 5, 109 bytes are needed. If 120 are
            // there, 11 stay for the next request.
            if (buffer.size() >= headEnd + 4 + length) {
                request = buffer.substr(0, headEnd + 4 + length);
                buffer.erase(0, request.size());
                return true;
            }
        }
        pollfd entry { fd, POLLIN, 0 };
        if (poll(&entry, 1, POLL_STEP_MS) <= 0)
            continue;
        char chunk[65536];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(got));
    }
    return false;
}

void CLoopbackHttpServer::run()
{
    while (!stopping) {
        pollfd entry { listener, POLLIN, 0 };
        if (poll(&entry, 1, POLL_STEP_MS) <= 0)
            continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++accepted;
        // Lives as long as the connection, so that requests sent back to back are not lost between
        // calls of readRequest.
        std::string buffer;
        std::string request;
        while (!stopping && readRequest(fd, buffer, request)) {
            CReply reply;
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.push_back(request);
                // The request is on record by now, so a test can still see it although it gets no
                // answer.
                if (replies.empty())
                    break;
                // Taken out under the lock, so the slow sending below does not block addReply or
                // requests.
                reply = std::move(replies.front());
                replies.pop_front();
            }
            if (reply.stall) {
                while (!stopping)
                    poll(nullptr, 0, POLL_STEP_MS);
                break;
            }
            // The delay is rounded up to whole steps: 50 ms becomes three steps, 60 ms.
            for (int waited = 0; waited < reply.delayMs && !stopping; waited += POLL_STEP_MS)
                poll(nullptr, 0, POLL_STEP_MS);
            size_t sent = 0;
            while (sent < reply.bytes.size() && !stopping) {
                if (reply.trickleMs > 0)
                    poll(nullptr, 0, reply.trickleMs);
                const size_t size = reply.trickleMs > 0 ? 1 : reply.bytes.size() - sent;
                const ssize_t n = send(fd, reply.bytes.data() + sent, size, MSG_NOSIGNAL);
                // Leaves just the sending loop. Unless the reply asks for a close, the connection
                // goes on to readRequest.
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            if (reply.close)
                break;
        }
        close(fd);
    }
}

} // namespace quorvel
