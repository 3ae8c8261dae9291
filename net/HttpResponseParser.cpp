/*
 * Parses one HTTP response at a time from pieces of any size. parse loops over a state: it gathers
 * the head, lets parseHead choose the framing, returns HEAD once so the caller can look at status
 * and headers, and on later calls passes body bytes to writeBody, which feeds the sink or the
 * memory buffer. Partly read lines and counters are kept in members between calls. COMPLETE and
 * FAILED are final until reset is called, which must happen before the next response on the same
 * connection.
 */
#include "net/HttpResponseParser.h"

#include "core/Charset.h"

#include <algorithm>

namespace quorvel {

namespace {

// The position of c in text from start, outside multibyte sequences: a byte with the high bit set
// begins a sequence as long as its leading one bits, so a separator byte inside one is no separator.
size_t findOutsideSequences(const std::string& text, size_t start, char c)
{
    for (size_t i = start; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            // Skips the whole sequence, so the loop relies on a length of at least 1 to advance. A
            // length running past the end simply ends the search.
            i += charLengthAt(text.data() + i, text.size() - i, CHARSET_UTF_8);
            continue;
        }
        if (text[i] == c)
            return i;
        ++i;
    }
    return std::string::npos;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isOptionalWhitespace(char c)
{
    return c == ' ' || c == '\t';
}

// A decimal count without sign or blanks inside; false when it is none or passes limit.
bool parseCount(const std::string& text, uint64_t limit, uint64_t& value, bool& tooLarge)
{
    // Only trailing blanks are cut here; parseHead has already removed the leading ones. tooLarge
    // is not written for an empty value, so the caller initializes it.
    size_t begin = 0;
    size_t end = text.size();
    while (end > begin && isOptionalWhitespace(text[end - 1]))
        --end;
    if (begin == end)
        return false;
    value = 0;
    tooLarge = false;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        // Tests before multiplying, so value cannot wrap. With a limit of 100 and value 10, digit
        // 0 gives 100 / 10 = 10 and passes, while digit 1 gives 99 / 10 = 9 and is refused. limit
        // must be at least 9, or the subtraction itself would wrap.
        if (value > (limit - static_cast<uint64_t>(text[i] - '0')) / 10) {
            tooLarge = true;
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// bodySink and bodyLimit are settings, not parse state, and keep their values for the next
// response.
void CHttpResponseParser::reset()
{
    state = STATE_HEAD;
    headText.clear();
    headEndMatched = 0;
    statusCode = 0;
    headers.clear();
    contentLength = 0;
    partReceived = 0;
    bodyTotal = 0;
    chunkSize = 0;
    chunked = false;
    line.clear();
    body.clear();
    failStep = 0;
}

// The whole value has to be "close", in any letter case; without a Connection header the answer is
// false.
bool CHttpResponseParser::wantsClose() const
{
    auto found = headers.find("connection");
    return found != headers.end() && lowerAscii(found->second) == "close";
}

CHttpResponseParser::EResult CHttpResponseParser::fail(int step)
{
    failStep = step;
    state = STATE_FAILED;
    return EResult::FAILED;
}

bool CHttpResponseParser::onPeerClosed()
{
    if (state == STATE_COMPLETE || state == STATE_FAILED || !hasBegun())
        return false;
    // A length body cut short is a failure too: a truncated file must never pass for the whole.
    fail(STEP_PEER_CLOSED);
    return true;
}

// out carries a partial line from one call to the next, so the caller must empty it after each
// complete line. A carriage return stays in out until the next byte shows whether it ends the
// line, which lets CR LF be split between pieces. It counts toward limit meanwhile: with 4096, at
// most 4095 characters fit before the line end.
bool CHttpResponseParser::takeLine(const char*& p, const char* end, std::string& out, size_t limit, bool& tooLong)
{
    tooLong = false;
    while (p < end) {
        const char c = *p++;
        if (c == '\n' && !out.empty() && out.back() == '\r') {
            out.pop_back();
            return true;
        }
        out += c;
        if (out.size() > limit) {
            tooLong = true;
            return false;
        }
    }
    return false;
}

int CHttpResponseParser::writeBody(const char* data, size_t n, int partStep, int allStep)
{
    // Counted before the write, so after a failed write the total includes bytes the sink did not
    // take.
    bodyTotal += n;
    if (!bodySink) {
        body.append(data, n);
        return 0;
    }
    const size_t written = bodySink(data, n);
    if (written == n)
        return 0;
    // A short write is a failure and is not retried; the two codes tell a sink that took nothing
    // from one that took a part.
    return written == 0 ? allStep : partStep;
}

// Returns a positive step code on failure, 0 when the framing is chosen and state is set, and -1
// when no body follows. In the last case state is left to parse, which treats interim and final
// answers differently.
int CHttpResponseParser::parseHead()
{
    // Lines end with CR LF; the head text ends with the empty line.
    size_t lineEnd = headText.find("\r\n");
    const std::string statusLine = headText.substr(0, lineEnd);
    if (headText.empty() || statusLine.find_first_of("\r\n") != std::string::npos)
        return STEP_BAD_STATUS_LINE;
    // The number after the first space is the status, and the text behind its digits is ignored:
    // "HTTP/1.1 200 OK" gives 200. Without digits the status is 0.
    const size_t space = findOutsideSequences(statusLine, 0, ' ');
    if (space == std::string::npos)
        return STEP_BAD_STATUS_LINE;
    size_t i = space + 1;
    while (i < statusLine.size() && isOptionalWhitespace(statusLine[i]))
        ++i;
    bool negative = false;
    if (i < statusLine.size() && (statusLine[i] == '+' || statusLine[i] == '-'))
        negative = statusLine[i++] == '-';
    int code = 0;
    // Three digits make a status; more are read but cannot push the number past an int.
    for (; i < statusLine.size() && statusLine[i] >= '0' && statusLine[i] <= '9'; ++i)
        code = std::min(code * 10 + (statusLine[i] - '0'), 99999);
    statusCode = negative ? -code : code;

    std::string lastName;
    size_t start = lineEnd + 2;
    for (;;) {
        lineEnd = headText.find("\r\n", start);
        if (lineEnd == std::string::npos || lineEnd == start)
            break;
        const std::string text = headText.substr(start, lineEnd - start);
        start = lineEnd + 2;
        // The explicit length 3 is needed, as the zero byte would otherwise end the set of refused
        // characters. CR LF pairs were split off above, so a CR or LF found here stands alone.
        if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return STEP_BAD_HEADER_VALUE;
        // text has at least one character, because an empty line has already ended the loop.
        if (isOptionalWhitespace(text[0])) {
            // A folded line continues the header before it.
            if (lastName.empty())
                return STEP_BAD_HEADER_NAME;
            size_t from = text.find_first_not_of(" \t");
            if (from != std::string::npos)
                headers[lastName] += text.substr(from);
            continue;
        }
        const size_t colon = findOutsideSequences(text, 0, ':');
        if (colon == std::string::npos || colon == 0)
            return STEP_BAD_HEADER_NAME;
        std::string name = lowerAscii(text.substr(0, colon));
        size_t valueStart = colon + 1;
        while (valueStart < text.size() && isOptionalWhitespace(text[valueStart]))
            ++valueStart;
        std::string value = text.substr(valueStart);
        auto existing = headers.find(name);
        if (existing == headers.end()) {
            // Lengths are compared as text below, so "5" and "05" count as different.
            headers.emplace(name, std::move(value));
        } else if (name == "content-length") {
            // Two lengths that differ leave no way to tell where the body ends.
            if (existing->second != value)
                return STEP_BAD_CONTENT_LENGTH;
        } else {
            existing->second += value;
        }
        // Set for repeated names too, so a folded line extends the header directly before it.
        lastName = std::move(name);
    }

    // Interim answers, and answers that never carry a body, need no framing.
    if ((statusCode >= 100 && statusCode < 200) || statusCode == 204 || statusCode == 304)
        return -1;
    auto length = headers.find("content-length");
    if (length != headers.end()) {
        bool tooLarge = false;
        // The first limit only keeps the count within 64 bits; the configured bodyLimit is applied
        // next and has to be set before the head is parsed.
        if (!parseCount(length->second, UINT64_MAX / 2, contentLength, tooLarge))
            return tooLarge ? STEP_BODY_TOO_LARGE : STEP_BAD_CONTENT_LENGTH;
        if (contentLength > bodyLimit)
            return STEP_BODY_TOO_LARGE;
        state = contentLength == 0 ? STATE_COMPLETE : STATE_LENGTH_BODY;
        return 0;
    }
    auto coding = headers.find("transfer-encoding");
    if (coding != headers.end()) {
        if (coding->second != "chunked")
            return STEP_BAD_TRANSFER_ENCODING;
        chunked = true;
        state = STATE_CHUNK_LINE;
        return 0;
    }
    // With neither header the end of the body could only be the closing of the connection, which
    // would look the same as a body cut short, so the response is refused.
    return STEP_NO_LENGTH;
}

CHttpResponseParser::EResult CHttpResponseParser::parse(const char* data, size_t size, size_t& consumed)
{
    const char* p = data;
    const char* const end = data + size;
    // p is captured by reference, so consumed reflects how far parsing had got at the moment of
    // return.
    auto done = [&](EResult result) {
        consumed = static_cast<size_t>(p - data);
        return result;
    };
    for (;;) {
        switch (state) {
        case STATE_HEAD: {
            static const char HEAD_END[] = "\r\n\r\n";
            while (p < end && headEndMatched < 4) {
                const char c = *p++;
                headText += c;
                if (c == HEAD_END[headEndMatched])
                    ++headEndMatched;
                else
                    headEndMatched = c == '\r' ? 1 : 0;
                if (headText.size() > HEAD_LIMIT)
                    return done(fail(STEP_HEAD_TOO_LONG));
            }
            if (headEndMatched < 4)
                return done(EResult::NEED_MORE);
            const int result = parseHead();
            if (result > 0)
                return done(fail(result));
            if (statusCode >= 100 && statusCode < 200) {
                // An interim answer: the real one follows on the connection.
                headText.clear();
                // Text, match count and headers must all be emptied, or the next head would be
                // joined to this one. The loop goes on with the remaining bytes of the same piece.
                headEndMatched = 0;
                headers.clear();
                continue;
            }
            if (result < 0)
                state = STATE_COMPLETE;
            // Returned even when the response is already complete, so the caller gets HEAD first
            // and COMPLETE from the next call.
            return done(EResult::HEAD);
        }
        case STATE_LENGTH_BODY: {
            const uint64_t wanted = contentLength - partReceived;
            // The minimum is taken in 64 bits and never exceeds the bytes at hand, so narrowing to
            // size_t loses nothing.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, static_cast<uint64_t>(end - p)));
            if (n > 0) {
                // p moves only after a successful write, so consumed leaves out the bytes of a
                // failed one.
                if (int step = writeBody(p, n, STEP_WRITE_LENGTH_PART, STEP_WRITE_LENGTH_ALL))
                    return done(fail(step));
                p += n;
                partReceived += n;
            }
            if (partReceived < contentLength)
                return done(EResult::NEED_MORE);
            state = STATE_COMPLETE;
            continue;
        }
        case STATE_CHUNK_LINE: {
            bool tooLong = false;
            if (!takeLine(p, end, line, CHUNK_LINE_LIMIT, tooLong))
                return done(tooLong ? fail(STEP_BAD_CHUNK_LINE) : EResult::NEED_MORE);
            // Hexadecimal digits, then anything (a chunk extension) that is ignored.
            size_t i = 0;
            uint64_t value = 0;
            int significant = 0;
            for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
                if (value != 0 || hexValue(line[i]) != 0)
                    ++significant;
                // Leading zeros are not counted. Fifteen significant digits keep value below 2^60,
                // so the shift by 16 cannot overflow. For "1A;x" the result is 1 * 16 + 10 = 26
                // and reading stops at the semicolon.
                if (significant > 15)
                    return done(fail(STEP_BAD_CHUNK_LINE));
                value = value * 16 + static_cast<uint64_t>(hexValue(line[i]));
            }
            if (i == 0)
                return done(fail(STEP_BAD_CHUNK_LINE));
            line.clear();
            // Each accepted chunk fitted into what was left, so the subtraction does not wrap
            // while bodyLimit stays unchanged. With a limit of 100 and 90 bytes received, a chunk
            // of 10 passes and one of 11 fails.
            if (value > bodyLimit - bodyTotal)
                return done(fail(STEP_BODY_TOO_LARGE));
            chunkSize = value;
            // Starts the count for this chunk, or for the trailer bytes when the size is zero.
            partReceived = 0;
            if (chunkSize == 0) {
                // The last chunk: trailer lines, if any, up to an empty line.
                state = STATE_TRAILER;
                continue;
            }
            state = STATE_CHUNK_DATA;
            continue;
        }
        case STATE_CHUNK_DATA: {
            const uint64_t wanted = chunkSize - partReceived;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, static_cast<uint64_t>(end - p)));
            if (n > 0) {
                if (int step = writeBody(p, n, STEP_WRITE_CHUNK_PART, STEP_WRITE_CHUNK_ALL))
                    return done(fail(step));
                p += n;
                partReceived += n;
            }
            if (partReceived < chunkSize)
                return done(EResult::NEED_MORE);
            state = STATE_CHUNK_END;
            continue;
        }
        case STATE_CHUNK_END: {
            // Exactly a line end after the data; anything else means the sizes were wrong.
            while (p < end && line.size() < 2) {
                line += *p++;
                // Compares with the prefix of CR LF of the same length, so a wrong first byte
                // fails at once without waiting for a second.
                if (line != std::string("\r\n", line.size()))
                    return done(fail(STEP_BAD_CHUNK_LINE));
            }
            if (line.size() < 2)
                return done(EResult::NEED_MORE);
            // takeLine appends to line, so leftovers here would end up in front of the next chunk
            // size.
            line.clear();
            state = STATE_CHUNK_LINE;
            continue;
        }
        case STATE_TRAILER: {
            bool tooLong = false;
            if (!takeLine(p, end, line, CHUNK_LINE_LIMIT, tooLong))
                return done(tooLong ? fail(STEP_BAD_CHUNK_LINE) : EResult::NEED_MORE);
            // Noted before line is cleared below; the empty line is what ends the trailer.
            const bool last = line.empty();
            // Trailers are skipped, but no more of them than a head may hold.
            partReceived += line.size() + 2;
            line.clear();
            if (partReceived > HEAD_LIMIT)
                return done(fail(STEP_HEAD_TOO_LONG));
            if (last)
                state = STATE_COMPLETE;
            continue;
        }
        case STATE_COMPLETE:
            // Further calls land here again and take no bytes until reset, so the next response
            // stays unread in the caller's buffer.
            return done(EResult::COMPLETE);
        case STATE_FAILED:
            return done(EResult::FAILED);
        }
    }
}

} // namespace quorvel
