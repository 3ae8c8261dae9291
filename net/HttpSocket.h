// HTTP/1.1 over a client socket: writes one request (GET, or POST with a body), then reads the
// response one receive per call into a status code, lower-cased headers and a body held in memory
// or written to a file. GET requests follow redirects; the connection stays open unless the
// server asks to close it, and bytes of a next response already received are kept for it.
#pragma once

#include "net/ClientSocket.h"
#include "net/HttpResponseParser.h"
#include "platform/AtomicFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace quorvel {

class CFolderWall;

class CHttpSocket : public CClientSocket {
public:
    // Step codes of this layer besides the parser's (the socket error is 0 unless noted).
    enum STEP : int {
        // The request line or a header would carry a CR, LF or NUL byte: nothing is sent.
        STEP_REFUSED_REQUEST = 150,
        // The output file could not be made, or not put in place of the old one, or the answer to a
        // download had no body at all.
        STEP_OUTPUT_FILE = 522,
        // A user's bound on the wait for the server was reached (socket error WSAETIMEDOUT).
        STEP_TIMED_OUT = 600,
    };
    static constexpr int REDIRECT_LIMIT = 10;
    // Downloads to a file may be larger than bodies kept in memory, but not without end.
    static constexpr uint64_t FILE_BODY_LIMIT = 4ull << 30;

    // Port 0 means 80.
    CHttpSocket(std::string host, int port);
    ~CHttpSocket() override;

    int getCharset() const { return charset; }
    void setCharset(int value) { charset = value; }
    // Extra header lines sent with every request, in key order.
    void setRequestHeaders(std::map<std::string, std::string> headers) { requestHeaders = std::move(headers); }
    void setUserAgent(std::string agent) { userAgent = std::move(agent); }
    // The body of the next response goes to this file: a native name beneath folder (missing folders
    // are made). It is written to a temporary file of its own through the door of
    // platform/AtomicFile.h and takes the name only when complete, so a failed download keeps the
    // file that was there. An answer without a body byte (other than an empty body of chunks) fails
    // and makes no file. Without a folder the download fails.
    void setOutputFile(std::string name, std::shared_ptr<const CFolderWall> folder)
    {
        outputName = std::move(name);
        outputFolder = std::move(folder);
    }
    // A download answered with a status outside 2xx completes without touching the file.
    void setKeepOnlySuccessfulDownload(bool on) { keepOnlySuccessfulDownload = on; }

    // Builds and queues the request and flushes once; no body means GET. True on failure.
    bool startRequest(const std::string& path, const std::string* body);
    bool startGet(const std::string& path) { return startRequest(path, nullptr); }
    // One step of reading the response; true on failure (the step code is in the error step). When
    // the response is complete, complete is set, and a body kept in memory is moved into body; a
    // body written to a file has been put in place and the output file name is cleared.
    bool receiveResponse(std::string& body, bool& complete);

    // Blocking forms, for tools and tests; the engine itself polls. Each starts the request, then
    // sends and reads as the polled forms do, sleeping 1 ms between steps, within the time limits
    // of CRequestTimer; true on failure (the step code is in the error step), while a success leaves
    // no error. The socket is made non-blocking first, so that no step can wait past the limits.
    // request and get deliver the whole body in data (untouched for a download to a file, which is
    // in place when they return); getText and post deliver it as text, up to its first zero byte.
    bool request(const std::string& path, const std::string* body, std::string& data);
    bool get(const std::string& path, std::string& data) { return request(path, nullptr, data); }
    bool getText(const std::string& path, std::string& text);
    bool post(const std::string& path, const std::string& body, std::string& text);

    int getStatusCode() const { return parser.getStatusCode(); }
    std::map<std::string, std::string> getResponseHeaders() const { return parser.getHeaders(); }
    uint64_t getBodySize() const { return parser.getBodyReceived(); }
    int getRedirectCount() const { return redirects; }
    // Every byte received so far, so that users can tell a slow server from a stalled one.
    uint64_t getBytesReceived() const { return bytesReceived; }

    static constexpr const char* DEFAULT_USER_AGENT = "CHttpSocket/1.0 (Windows) Quorvel Framework";

private:
    // Drops the response being read; an unfinished download file is removed.
    void resetResponse();
    // Follows a redirect answer when it may be followed; true when a new request was started.
    bool followRedirect(bool& failed);
    size_t writeToFile(const char* data, size_t n);
    void discardOutputFile();
    bool finishOutputFile();

    int charset;
    std::map<std::string, std::string> requestHeaders;
    std::string userAgent = DEFAULT_USER_AGENT;
    bool lastRequestWasPost = false;
    bool reading = false;
    bool keepOnlySuccessfulDownload = false;
    uint64_t bytesReceived = 0;
    int redirects = 0;
    CHttpResponseParser parser;
    // Received bytes not parsed yet: the rest of this response or the start of the next.
    std::string pending;
    std::string received;
    std::string outputName;
    std::shared_ptr<const CFolderWall> outputFolder;
    // Open from the first body byte until the response ends.
    CAtomicFile outputFile;
};

} // namespace quorvel
