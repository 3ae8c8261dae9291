// A connection that speaks HTTP/1.1 on the server side: it parses the requests that arrive, however
// the bytes are cut into receives and however many requests one receive holds, hands each GET and
// POST to the subclass, and formats the replies. Only GET and POST are understood; any other request,
// and any request over the size limits below, closes the connection without a reply.
#pragma once

#include "net/Actor.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CHttpActor : public CActor {
public:
    CHttpActor(int socket, std::string peerAddress);

    // Parses the bytes (a zero byte is an ordinary byte); true when the connection is to be closed.
    bool onReceive(const char* data, size_t length) override;

    // 200 with keep-alive.
    virtual void sendOk(const char* content, size_t length);
    // Queues one reply: the status line, a Date, Connection and Content-Length, the extra headers in
    // name order (Content-Type text/html unless one is given), then the body. The connection stays
    // open whatever Connection says: the client closes it.
    virtual void sendResponse(const char* status, const char* content, size_t length, bool keepAlive,
                              const std::map<std::string, std::string>& extraHeaders);
    // The same reply with the body read from the file as the socket takes it.
    void sendFileResponse(const char* status, std::unique_ptr<CFile> file, uint64_t length, bool keepAlive,
                          const std::map<std::string, std::string>& extraHeaders);
    virtual void sendBasicResponse(const char* status, const char* content, size_t length, bool keepAlive);

    // Limits that keep a client from making the game hold unbounded memory: the request line and
    // each header line (with its continuations), the whole head, the header count and a POST body.
    static constexpr size_t LINE_LIMIT = 8 * 1024;
    static constexpr size_t HEAD_LIMIT = 64 * 1024;
    static constexpr size_t HEADER_COUNT_LIMIT = 100;
    static constexpr size_t BODY_LIMIT = 1024 * 1024;

protected:
    virtual void onGet(const std::string& target) = 0;
    // content holds length bytes and a terminating zero.
    virtual void onPost(const std::string& target, const char* content, size_t length) = 0;

    // The value of a header of the current request by its lower-case name; null when absent.
    const std::string* findHeader(const std::string& lowerCaseName) const;

private:
    enum PARSE_STATE : int { STATE_START, STATE_METHOD, STATE_TARGET, STATE_VERSION, STATE_HEADERS, STATE_BODY };

    void clearRequest();
    // The status line and headers of a reply with a body of length bytes.
    static std::string formatHead(const char* status, uint64_t length, bool keepAlive,
                                  const std::map<std::string, std::string>& extraHeaders);
    // A header line (or the version line) ended at a carriage return: the next byte must be a line
    // feed. False when the request is malformed.
    bool endHeaderLine();
    // The empty line: the header lines become headers and the request is handed on, or its body
    // awaited. False when the request is malformed.
    bool endHead();

    int state = STATE_START;
    std::string method;
    bool isPost = false;
    std::string target;
    std::string version;
    std::string currentLine;
    bool carriageReturn = false;
    std::vector<std::string> headerLines;
    std::map<std::string, std::string> headers;
    size_t contentLength = 0;
    std::string body;
    // Bytes of the current request's head so far.
    size_t headBytes = 0;
};

} // namespace quorvel
