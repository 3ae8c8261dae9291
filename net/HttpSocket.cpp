#include "net/HttpSocket.h"

#include "core/Charset.h"
#include "net/RequestTimer.h"
#include "net/Url.h"
#include "platform/Clock.h"
#include "platform/FolderWall.h"

namespace quorvel {

namespace {

bool hasLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    return toLower(a, CHARSET_UTF_8) == toLower(b, CHARSET_UTF_8);
}

} // namespace

CHttpSocket::CHttpSocket(std::string host, int port)
    : CClientSocket(std::move(host), port == 0 ? 80 : port)
    , charset(currentCharset)
{
}

CHttpSocket::~CHttpSocket()
{
    discardOutputFile();
}

bool CHttpSocket::startRequest(const std::string& path, const std::string* body)
{
    const std::string target = !path.empty() && path[0] == '/' ? path : "/" + path;
    // Player text can reach the target and the headers: a line break would start a request or
    // header of its own.
    bool refused = hasLineBreakOrNul(target) || hasLineBreakOrNul(getHost()) || hasLineBreakOrNul(userAgent);
    std::string headerLines;
    for (const auto& [name, value] : requestHeaders) {
        refused = refused || name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value);
        headerLines += name + ": " + value + "\r\n";
    }
    if (refused) {
        setError(STEP_REFUSED_REQUEST, 0);
        return true;
    }
    // An IPv6 literal stands in brackets, and a port other than 80 is named, as servers expect.
    std::string hostField = getHost().find(':') != std::string::npos ? "[" + getHost() + "]" : getHost();
    if (getPort() != 80)
        hostField += ":" + std::to_string(getPort());

    std::string request = (body ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: " + hostField
        + "\r\nUser-Agent: " + userAgent + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    if (body)
        request += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    request += headerLines + "\r\n";
    if (body)
        request += *body;
    resetResponse();
    if (send(std::move(request)))
        return true;
    lastRequestWasPost = body != nullptr;
    return false;
}

void CHttpSocket::resetResponse()
{
    parser.reset();
    reading = false;
    discardOutputFile();
}

void CHttpSocket::discardOutputFile()
{
    outputFile.abandon();
}

size_t CHttpSocket::writeToFile(const char* data, size_t n)
{
    // Written beside the file and given its name at the end: the old file stays until then.
    if (!outputFile.isOpen()
        && (!outputFolder || outputFile.open(*outputFolder, outputName, CAtomicFile::EKind::DOWNLOAD)))
        return 0;
    return n == 0 || !outputFile.write(data, n) ? n : 0;
}

bool CHttpSocket::finishOutputFile()
{
    if (!outputFile.isOpen()) {
        // No body byte came. Only a body of chunks whose last chunk came alone makes an empty file;
        // any other empty answer is no download, and the file that was there stays.
        if (!parser.isChunked())
            return true;
        writeToFile(nullptr, 0);
    }
    return outputFile.commit();
}

bool CHttpSocket::followRedirect(bool& failed)
{
    failed = false;
    const int code = parser.getStatusCode();
    if (lastRequestWasPost || (code != 301 && code != 302 && code != 303 && code != 307))
        return false;
    auto location = parser.getHeaders().find("location");
    if (location == parser.getHeaders().end() || redirects >= REDIRECT_LIMIT)
        return false;
    const CUrl url(location->second);
    // Plain HTTP only: an https address fetched over port 80 would be neither what was asked for
    // nor private. Such an answer is delivered as it is.
    if (!url.isValid() || !(url.getScheme().empty() || equalIgnoringAsciiCase(url.getScheme(), "http://")))
        return false;
    std::string newHost = url.getHost();
    int newPort = url.getPort() == 0 ? 80 : url.getPort();
    if (newHost.empty()) {
        // A reference without a host stays on this server.
        newHost = getHost();
        newPort = getPort();
    }
    // Credentials and the script's own headers belong to the server they were meant for.
    if (!equalIgnoringAsciiCase(newHost, getHost()) || newPort != getPort())
        requestHeaders.clear();
    ++redirects;
    resetResponse();
    pending.clear();
    retarget(newHost, newPort);
    failed = startGet(url.getRequestPath());
    return true;
}

bool CHttpSocket::receiveResponse(std::string& body, bool& complete)
{
    complete = false;
    if (!reading) {
        reading = true;
        parser.reset();
        parser.bodyLimit = outputName.empty() ? CHttpResponseParser::MEMORY_BODY_LIMIT : FILE_BODY_LIMIT;
        if (outputName.empty())
            parser.bodySink = nullptr;
        else
            parser.bodySink = [this](const char* data, size_t n) { return writeToFile(data, n); };
    }
    if (pending.empty()) {
        EReceived outcome = EReceived::NOTHING;
        if (receive(received, outcome)) {
            resetResponse();
            return true;
        }
        if (outcome == EReceived::NOTHING)
            return false;
        if (outcome == EReceived::PEER_CLOSED) {
            parser.onPeerClosed();
            setError(CHttpResponseParser::STEP_PEER_CLOSED, 0);
            resetResponse();
            return true;
        }
        bytesReceived += received.size();
        pending.swap(received);
    }
    for (;;) {
        size_t consumed = 0;
        const auto result = parser.parse(pending.data(), pending.size(), consumed);
        pending.erase(0, consumed);
        switch (result) {
        case CHttpResponseParser::EResult::NEED_MORE:
            return false;
        case CHttpResponseParser::EResult::FAILED:
            setError(parser.getFailStep(), 0);
            resetResponse();
            return true;
        case CHttpResponseParser::EResult::HEAD: {
            bool failed = false;
            if (followRedirect(failed))
                return failed;
            continue;
        }
        case CHttpResponseParser::EResult::COMPLETE:
            break;
        }
        break;
    }
    const int status = parser.getStatusCode();
    if (!outputName.empty() && keepOnlySuccessfulDownload && (status < 200 || status > 299)) {
        discardOutputFile();
        outputName.clear();
    } else if (!outputName.empty()) {
        if (finishOutputFile()) {
            setError(STEP_OUTPUT_FILE, 0);
            resetResponse();
            return true;
        }
        outputName.clear();
    } else {
        body = std::move(parser.takeBody());
    }
    if (parser.wantsClose()) {
        close();
        pending.clear();
    }
    reading = false;
    complete = true;
    return false;
}

bool CHttpSocket::request(const std::string& path, const std::string* body, std::string& data)
{
    setNonBlocking();
    IClock& clock = currentClock();
    CRequestTimer timer;
    const bool toFile = !outputName.empty();
    timer.start(clock.milliseconds(), toFile);
    if (startRequest(path, body))
        return true;
    for (;;) {
        clock.sleep(1);
        // A redirect queues the next request: it is sent before its answer is read.
        if (pendingSendBytes() != 0) {
            if (flushSendQueue())
                return true;
        } else {
            bool complete = false;
            std::string received;
            if (receiveResponse(received, complete))
                return true;
            if (complete) {
                if (!toFile)
                    data = std::move(received);
                // Polls that found nothing yet left their step behind; a caller reading the error
                // after a success must not see a failure.
                setError(0, 0);
                return false;
            }
        }
        if (timer.expired(*this, clock.milliseconds())) {
            // The rest of the answer may still come: this connection can carry no other.
            resetResponse();
            close();
            return true;
        }
    }
}

bool CHttpSocket::getText(const std::string& path, std::string& text)
{
    std::string data;
    if (request(path, nullptr, data))
        return true;
    text = data.c_str();
    return false;
}

bool CHttpSocket::post(const std::string& path, const std::string& body, std::string& text)
{
    std::string data;
    if (request(path, &body, data))
        return true;
    text = data.c_str();
    return false;
}

} // namespace quorvel
