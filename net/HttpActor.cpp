/*
 * Turns the bytes of one connection into GET and POST calls and builds the replies. onReceive runs
 * a state machine over the head byte by byte and collects raw header lines; at the empty line
 * endHead turns them into a map with lower-case names and calls the handler, or switches to bulk
 * copying when a POST body follows. The parse state lives in members, so a request may be cut at
 * any byte between two receives. For replies, formatHead builds the head and the send methods
 * queue it ahead of the body.
 */
#include "net/HttpActor.h"

#include "core/File.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

namespace quorvel {

namespace {

// Compares against the ASCII range instead of calling toupper, so the result does not depend on
// the locale and bytes from 0x80 up pass through unchanged.
char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isHeaderBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A Content-Length is digits only: no sign, no blanks inside, no hex; a value past the body limit
// (or past what size_t holds) is refused before anything is allocated for it.
bool parseContentLength(const std::string& text, size_t limit, size_t& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // value is within limit before each step, so the product cannot wrap. With the body limit
        // of 1048576, "1048577" stands at 104857 after six digits and is refused at the seventh.
        value = value * 10 + static_cast<size_t>(c - '0');
        if (value > limit)
            return false;
    }
    return true;
}

std::string trimmedTrailingBlanks(std::string text)
{
    while (!text.empty() && isHeaderBlank(text.back()))
        text.pop_back();
    return text;
}

} // namespace

CHttpActor::CHttpActor(int socket, std::string peerAddress) : CActor(socket, std::move(peerAddress)) { }

// Runs when the first byte of the next request arrives, not when a request ends, so target,
// headers and body stay readable while the handler runs. The caller sets state itself.
void CHttpActor::clearRequest()
{
    method.clear();
    isPost = false;
    target.clear();
    version.clear();
    currentLine.clear();
    carriageReturn = false;
    headerLines.clear();
    headers.clear();
    contentLength = 0;
    body.clear();
    // clear alone would keep the capacity, leaving a connection that once posted a large body
    // holding up to about a mebibyte while idle.
    body.shrink_to_fit();
    headBytes = 0;
}

// The pointer leads into the header map and is valid only until clearRequest runs for the next
// request. Names are stored in lower case, so a mixed-case argument finds nothing.
const std::string* CHttpActor::findHeader(const std::string& lowerCaseName) const
{
    auto found = headers.find(lowerCaseName);
    return found == headers.end() ? nullptr : &found->second;
}

bool CHttpActor::endHeaderLine()
{
    if (currentLine.empty())
        return endHead();
    if (isHeaderBlank(currentLine[0])) {
        // A continuation with no header before it has nothing to extend: the request is refused.
        if (headerLines.empty())
            return false;
        size_t start = currentLine.find_first_not_of(" \t");
        std::string& previous = headerLines.back();
        if (start != std::string::npos)
            previous.append(currentLine, start, std::string::npos);
        // The joined length is checked as well, since many short continuations could otherwise
        // grow one header past the per-line check in onReceive.
        if (previous.size() > LINE_LIMIT)
            return false;
    } else {
        if (headerLines.size() >= HEADER_COUNT_LIMIT)
            return false;
        headerLines.push_back(std::move(currentLine));
    }
    // After the move above the string's content is unspecified, so it is emptied explicitly before
    // the next line is collected.
    currentLine.clear();
    return true;
}

bool CHttpActor::endHead()
{
    for (const std::string& line : headerLines) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name;
        name.reserve(colon);
        for (size_t i = 0; i < colon; ++i)
            name += lowerAscii(line[i]);
        size_t valueStart = line.find_first_not_of(" \t", colon + 1);
        // A repeated name keeps the value of its last line. A value of blanks only is stored as an
        // empty string, so findHeader still reports the header as present.
        headers[name] = valueStart == std::string::npos ? std::string() : trimmedTrailingBlanks(line.substr(valueStart));
    }
    if (!isPost) {
        ++requestsHandled;
        onGet(target);
        state = STATE_START;
        return true;
    }
    // A body that is not counted out in advance cannot be told from the next request.
    const std::string* length = findHeader("content-length");
    if (!length || findHeader("transfer-encoding") || !parseContentLength(*length, BODY_LIMIT, contentLength))
        return false;
    // STATE_BODY acts only when a further byte arrives, so a POST with an empty body has to be
    // handed on here or it would wait for the next request.
    if (contentLength == 0) {
        ++requestsHandled;
        onPost(target, "", 0);
        state = STATE_START;
    } else {
        state = STATE_BODY;
    }
    return true;
}

bool CHttpActor::onReceive(const char* data, size_t length)
{
    size_t i = 0;
    while (i < length) {
        if (state == STATE_START) {
            // Requests behind one whose replies the client has not taken yet wait unparsed.
            if (isSendBacklogFull()) {
                // The state stays STATE_START, so the bytes passed on here begin a new request
                // when they come through onReceive again.
                holdInput(data + i, length - i);
                return false;
            }
            clearRequest();
            state = STATE_METHOD;
        }
        if (state == STATE_BODY) {
            // Takes no more than this body still needs: with a length of 10, 6 bytes stored and 9
            // at hand, 4 are taken and the other 5 start the next request. A zero length never
            // enters this state, so each pass makes progress.
            size_t take = std::min(contentLength - body.size(), length - i);
            body.append(data + i, take);
            i += take;
            if (body.size() == contentLength) {
                // The request's fields are cleared by the next one: the handler reads them first.
                ++requestsHandled;
                onPost(target, body.c_str(), contentLength);
                state = STATE_START;
            }
            continue;
        }
        const char c = data[i++];
        // Counts each head byte, line ends included. Body bytes leave the loop pass above and are
        // limited by their declared length instead.
        if (++headBytes > HEAD_LIMIT)
            return true;
        switch (state) {
        case STATE_METHOD:
            if (c == ' ') {
                if (method == "GET" || method == "POST") {
                    isPost = method == "POST";
                    state = STATE_TARGET;
                    break;
                }
                return true;
            }
            // No method is longer than this; a line break here is no request at all.
            if (c == '\r' || c == '\n' || method.size() >= 16)
                return true;
            method += upperAscii(c);
            break;
        case STATE_TARGET:
            if (c == ' ') {
                state = STATE_VERSION;
                break;
            }
            // The limit covers the request line as a whole, so the sizes of its parts are added up
            // here and again for the version; the separating spaces are not counted.
            if (c == '\r' || c == '\n' || method.size() + target.size() >= LINE_LIMIT)
                return true;
            target += c;
            break;
        case STATE_VERSION:
            if (carriageReturn) {
                if (c != '\n')
                    return true;
                carriageReturn = false;
                state = STATE_HEADERS;
                break;
            }
            if (c == '\r') {
                carriageReturn = true;
                break;
            }
            if (c == '\n' || method.size() + target.size() + version.size() >= LINE_LIMIT)
                return true;
            version += c;
            break;
        case STATE_HEADERS:
            if (carriageReturn) {
                if (c != '\n')
                    return true;
                carriageReturn = false;
                // This call may end the head and change state to STATE_BODY or STATE_START; the
                // loop sees that at the next byte, so one receive can run on into the body or
                // another request.
                if (!endHeaderLine())
                    return true;
                break;
            }
            if (c == '\r') {
                carriageReturn = true;
                break;
            }
            if (c == '\n' || currentLine.size() >= LINE_LIMIT)
                return true;
            currentLine += c;
            break;
        default:
            return true;
        }
    }
    return false;
}

// The extra headers are examined first, because the default Content-Type is added only when none
// of them has that name in any letter case.
std::string CHttpActor::formatHead(const char* status, uint64_t length, bool keepAlive,
                                   const std::map<std::string, std::string>& extraHeaders)
{
    std::string headerLines;
    bool hasContentType = false;
    for (const auto& [name, value] : extraHeaders) {
        headerLines += name + ": " + value + "\r\n";
        std::string lower;
        for (char c : name)
            lower += lowerAscii(c);
        hasContentType = hasContentType || lower == "content-type";
    }
    if (!hasContentType)
        headerLines += "Content-Type: text/html\r\n";

    // Fixed English names, because strftime would take them from the current locale while the HTTP
    // date format requires these.
    static const char* const weekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    const std::string contentLength = std::to_string(length);
    // Each header line brings its own CR LF, so the last CR LF in the format forms the empty line
    // that ends the head.
    const char* const format = "HTTP/1.1 %s\r\nDate: %s, %02d %s %d %d:%02d:%02d GMT\r\nConnection: %s\r\n"
                               "Content-Length: %s\r\n%s\r\n";
    auto print = [&](char* out, size_t size) {
        return std::snprintf(out, size, format, status, weekdays[utc.tm_wday % 7], utc.tm_mday,
                             months[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec,
                             keepAlive ? "Keep-Alive" : "close", contentLength.c_str(), headerLines.c_str());
    };
    // The first pass writes nothing and only measures; the second prints into a buffer of exactly
    // that size plus the terminating zero, which is then dropped so that it is not sent.
    const int headSize = print(nullptr, 0);
    if (headSize < 0)
        return {};
    std::string head(static_cast<size_t>(headSize) + 1, '\0');
    print(head.data(), head.size());
    head.pop_back();
    return head;
}

void CHttpActor::sendResponse(const char* status, const char* content, size_t length, bool keepAlive,
                              const std::map<std::string, std::string>& extraHeaders)
{
    std::string reply = formatHead(status, length, keepAlive, extraHeaders);
    // Appends by length, so zero bytes in the content are sent like any others. Head and body then
    // go to the queue in one call.
    reply.append(content, length);
    queueSend(reply.data(), reply.size());
}

void CHttpActor::sendFileResponse(const char* status, std::unique_ptr<CFile> file, uint64_t length, bool keepAlive,
                                  const std::map<std::string, std::string>& extraHeaders)
{
    const std::string head = formatHead(status, length, keepAlive, extraHeaders);
    // The head must be queued before the file to precede it on the connection. length is announced
    // to the client and also passed to queueFile, so both count the same bytes.
    queueSend(head.data(), head.size());
    queueFile(std::move(file), length);
}

// sendOk comes through here and on to the virtual sendResponse, so an override of that one sees
// these replies too; sendFileResponse bypasses it.
void CHttpActor::sendBasicResponse(const char* status, const char* content, size_t length, bool keepAlive)
{
    sendResponse(status, content, length, keepAlive, {});
}

void CHttpActor::sendOk(const char* content, size_t length)
{
    sendBasicResponse("200 OK", content, length, true);
}

} // namespace quorvel
