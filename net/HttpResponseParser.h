// The incremental parser of one HTTP/1.1 response: bytes go in as they arrive, in pieces of any
// size, and come out as a status code, lower-cased headers and a body framed by Content-Length or
// by chunked transfer coding. Bytes behind a complete response are left for the next one on the
// same connection. Every count the server sends is checked against caps before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace quorvel {

class CHttpResponseParser {
public:
    // Step codes of the failures, as scripts see them in error texts (the socket error is 0).
    enum STEP : int {
        STEP_PEER_CLOSED = 165,
        STEP_BAD_STATUS_LINE = 235,
        STEP_HEAD_TOO_LONG = 236,
        STEP_BAD_HEADER_NAME = 255,
        STEP_BAD_HEADER_VALUE = 269,
        STEP_BAD_TRANSFER_ENCODING = 323,
        STEP_BAD_CHUNK_LINE = 324,
        STEP_NO_LENGTH = 333,
        STEP_BAD_CONTENT_LENGTH = 343,
        STEP_BODY_TOO_LARGE = 345,
        STEP_WRITE_LENGTH_PART = 353,
        STEP_WRITE_LENGTH_ALL = 368,
        STEP_WRITE_CHUNK_PART = 426,
        STEP_WRITE_CHUNK_ALL = 441,
    };
    enum class EResult {
        NEED_MORE, // every byte given was taken; the response goes on
        HEAD,      // the head has just been read (status and headers are set); call again for the body
        COMPLETE,  // the response is whole; consumed tells where the next one begins
        FAILED,    // see getFailStep(); the parser must be reset
    };

    // The head (status line and header lines) is refused beyond this.
    static constexpr size_t HEAD_LIMIT = 64 * 1024;
    // A chunk-size line with an extension is refused beyond this.
    static constexpr size_t CHUNK_LINE_LIMIT = 4096;
    // Bodies held in memory end up in a script variable.
    static constexpr uint64_t MEMORY_BODY_LIMIT = 64ull << 20;

    CHttpResponseParser() = default;

    // Takes bytes from data; consumed receives how many were used. HEAD and COMPLETE may leave
    // bytes unused.
    EResult parse(const char* data, size_t size, size_t& consumed);
    // The connection closed: an unfinished response fails with STEP_PEER_CLOSED. True when that
    // happened; a response not yet begun (no byte of it seen) is not failed either.
    bool onPeerClosed();
    // Forgets the response; the next byte begins a new one.
    void reset();

    // Body bytes go to the sink instead of memory when it is set; it returns how many it wrote.
    std::function<size_t(const char*, size_t)> bodySink;
    // The largest body accepted (a larger Content-Length or chunk total fails).
    uint64_t bodyLimit = MEMORY_BODY_LIMIT;

    bool hasBegun() const { return state != STATE_HEAD || !headText.empty(); }
    int getStatusCode() const { return statusCode; }
    int getFailStep() const { return failStep; }
    const std::map<std::string, std::string>& getHeaders() const { return headers; }
    const std::string& getBody() const { return body; }
    std::string& takeBody() { return body; }
    uint64_t getBodyReceived() const { return bodyTotal; }
    // The body comes in chunks (rather than by a length, or not at all).
    bool isChunked() const { return chunked; }
    // The server asked to close the connection after this response.
    bool wantsClose() const;

private:
    enum STATE { STATE_HEAD, STATE_LENGTH_BODY, STATE_CHUNK_LINE, STATE_CHUNK_DATA, STATE_CHUNK_END, STATE_TRAILER,
                 STATE_COMPLETE, STATE_FAILED };

    EResult fail(int step);
    // Splits the head into status and headers and chooses the body framing; 0 or a step code.
    int parseHead();
    // Hands n body bytes on; 0 or the step code of a failed write.
    int writeBody(const char* data, size_t n, int partStep, int allStep);
    // Collects a line ended by CR LF into line; true when it is complete (the line end not kept).
    bool takeLine(const char*& p, const char* end, std::string& line, size_t limit, bool& tooLong);

    STATE state = STATE_HEAD;
    std::string headText;
    // The line-end detector of the head: counts the bytes of "\r\n\r\n" seen in a row.
    int headEndMatched = 0;
    int statusCode = 0;
    std::map<std::string, std::string> headers;
    uint64_t contentLength = 0;
    // Bytes of the current length body or chunk so far, and of the whole body.
    uint64_t partReceived = 0;
    uint64_t bodyTotal = 0;
    uint64_t chunkSize = 0;
    bool chunked = false;
    std::string line;
    std::string body;
    int failStep = 0;
};

} // namespace quorvel
