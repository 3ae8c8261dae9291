// The server side of HTTP: the request parser over receives cut anywhere, its limits, and the replies.
#include "net/HttpActor.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Records what the parser hands on.
class CRecordingActor : public CHttpActor {
public:
    // The parser tests leave the socket at -1 because they hand bytes straight to onReceive; only
    // the reply test passes a real descriptor.
    explicit CRecordingActor(int socket = -1) : CHttpActor(socket, "127.0.0.1") { }

    struct CRequest {
        bool post;
        std::string target;
        std::string body;
        std::string host;
        std::string custom;
    };
    // Requests stand in the order the handlers were called, as copies, so a test can inspect them
    // after feed has returned.
    std::vector<CRequest> requests;

    // Feeds text in pieces of size bytes; true when the parser asked to close.
    bool feed(const std::string& text, size_t size)
    {
        // The last piece is clipped to what remains: 10 bytes in pieces of 7 go in as 7 and 3.
        // Feeding stops at the first request to close, so later bytes never reach the parser. size
        // must not be zero, or the loop would not advance.
        for (size_t at = 0; at < text.size(); at += size)
            if (onReceive(text.data() + at, std::min(size, text.size() - at)))
                return true;
        return false;
    }

protected:
    void onGet(const std::string& target) override { record(false, target, ""); }
    void onPost(const std::string& target, const char* content, size_t length) override
    {
        // This reads one byte past the body. When the next request follows in the same receive,
        // that byte must still be zero and not the first letter of the next method.
        EXPECT_EQ(content[length], '\0') << "the body is zero-terminated";
        record(true, target, std::string(content, length));
    }

private:
    void record(bool post, const std::string& target, const std::string& body)
    {
        // Headers are looked up while the handler runs, since they belong to the current request
        // only. A missing one is recorded as "-", which keeps it apart from a header with an empty
        // value.
        const std::string* host = findHeader("host");
        const std::string* custom = findHeader("x-custom");
        requests.push_back({ post, target, body, host ? *host : "-", custom ? *custom : "-" });
    }
};

// "Sun, 06 Nov 2026 8:49:37 GMT": the day in two digits, the hour as it comes.
bool isHttpDate(const std::string& text)
{
    char weekday[4] = {};
    char month[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // The widths of 3 leave room for the terminator in the four-byte arrays. A count of 7 says
    // nothing about the closing " GMT", because all the conversions are done before it is
    // compared.
    if (std::sscanf(text.c_str(), "%3[A-Za-z], %d %3s %d %d:%d:%d GMT", weekday, &day, month, &year, &hour, &minute, &second) != 7)
        return false;
    if (!std::strstr("Sun,Mon,Tue,Wed,Thu,Fri,Sat,", (std::string(weekday) + ",").c_str())
        || !std::strstr("JanFebMarAprMayJunJulAugSepOctNovDec", month) || std::strlen(month) != 3)
        return false;
    char again[64];
    // Printing the fields again and comparing catches what sscanf lets through: a day written "6"
    // instead of "06", extra blanks, a missing "GMT" or trailing text. The hour is printed without
    // padding, so "8:49:37" passes and "08:49:37" does not.
    std::snprintf(again, sizeof again, "%s, %02d %s %d %d:%02d:%02d GMT", weekday, day, month, year, hour, minute,
                  second);
    // Second 60 is accepted, as a leap second.
    return text == again && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 61;
}

} // namespace

// Four requests run together in one stream, so the parser must keep a partial request between
// receives and find where the next one starts. The line break inside the five-byte body shows that
// the length ends it, not a line end.
TEST(HttpActor, ParsesRequestsHoweverTheReceivesCutThem)
{
    // The zero byte inside the body is part of it.
    const std::string bytes = std::string("GET /var HTTP/1.1\r\nHost: a\r\n\r\n")
        + "POST /lua/f HTTP/1.1\r\nhOsT:  b \r\nContent-Length: 5\r\n\r\n" + std::string("x\0y\r\n", 5)
        + "get /trace HTTP/1.1\r\nX-Custom: one\r\n\t  two\r\nX-CUSTOM: three\r\n\r\n"
        + "POST /lua HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    // The full size delivers all four requests in one receive, and size 1 splits every line break.
    // With 64 the first receive holds the 30 bytes of the first request and ends just after the
    // "C" of the second one's Content-Length.
    for (size_t size : { bytes.size(), size_t(1), size_t(2), size_t(7), size_t(64) }) {
        CRecordingActor actor;
        EXPECT_FALSE(actor.feed(bytes, size)) << "pieces of " << size;
        // This has to be an ASSERT, as the checks below index up to requests[3].
        ASSERT_EQ(actor.requests.size(), 4u) << "pieces of " << size;
        EXPECT_FALSE(actor.requests[0].post);
        EXPECT_EQ(actor.requests[0].target, "/var");
        EXPECT_EQ(actor.requests[0].host, "a");
        EXPECT_TRUE(actor.requests[1].post);
        EXPECT_EQ(actor.requests[1].target, "/lua/f");
        EXPECT_EQ(actor.requests[1].body, std::string("x\0y\r\n", 5)) << "a zero byte does not end the body";
        EXPECT_EQ(actor.requests[1].host, "b") << "names lower-cased, blanks around the value dropped";
        EXPECT_EQ(actor.requests[2].target, "/trace") << "the method is upper-cased";
        EXPECT_EQ(actor.requests[2].custom, "three") << "a later header of the same name wins";
        EXPECT_EQ(actor.requests[2].host, "-") << "headers of the earlier request are gone";
        EXPECT_TRUE(actor.requests[3].post);
        EXPECT_EQ(actor.requests[3].body, "") << "Content-Length 0 posts at once";
    }
}

TEST(HttpActor, JoinsAContinuationLineToItsHeader)
{
    CRecordingActor actor;
    // The blanks that open a continuation are dropped and nothing is put in their place, hence
    // "onetwo". The line with a single blank is a continuation that adds nothing; only the truly
    // empty line ends the head.
    EXPECT_FALSE(actor.feed("GET / HTTP/1.1\r\nX-Custom: one\r\n\t  two\r\n \r\n\r\n", 3));
    ASSERT_EQ(actor.requests.size(), 1u);
    EXPECT_EQ(actor.requests[0].custom, "onetwo");
}

TEST(HttpActor, ClosesTheConnectionOnAMalformedOrOversizedRequest)
{
    struct Case {
        std::string bytes;
        const char* why;
    };
    const std::string longLine(CHttpActor::LINE_LIMIT + 1, 'a');
    std::string manyHeaders = "GET / HTTP/1.1\r\n";
    // The <= makes one header more than the limit. All share one name, so the limit has to count
    // lines received, not distinct names.
    for (size_t i = 0; i <= CHttpActor::HEADER_COUNT_LIMIT; ++i)
        manyHeaders += "X: 1\r\n";
    std::string bigHead = "GET / HTTP/1.1\r\n";
    // Adds lines of 1005 bytes until the head is past the limit, instead of relying on a single
    // huge line.
    while (bigHead.size() <= CHttpActor::HEAD_LIMIT)
        bigHead += "X: " + std::string(1000, 'v') + "\r\n";
    // Most of the bad lengths come without a body, so the refusal must come from the head alone.
    // 18446744073709551617 is 2^64 + 1 and would wrap to a plausible 1; 1048577 is 2^20 + 1.
    const Case cases[] = {
        { "PUT / HTTP/1.1\r\n\r\n", "only GET and POST are served" },
        { "GET / HTTP/1.1\rX\n\r\n", "a carriage return without a line feed after the version" },
        { "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", "a carriage return without a line feed in a header" },
        { "GET / HTTP/1.1\r\n folded\r\n\r\n", "a continuation line before any header" },
        { "POST /lua/f HTTP/1.1\r\n\r\nreturn", "a POST without Content-Length" },
        { "POST /lua HTTP/1.1\r\nContent-Length: 12a\r\n\r\n", "a Content-Length that is not a number" },
        { "POST /lua HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "a negative Content-Length" },
        { "POST /lua HTTP/1.1\r\nContent-Length: +5\r\n\r\n", "a sign" },
        { "POST /lua HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", "hex" },
        { "POST /lua HTTP/1.1\r\nContent-Length: \r\n\r\n", "an empty Content-Length" },
        { "POST /lua HTTP/1.1\r\nContent-Length: 18446744073709551617\r\n\r\n", "a length past 64 bits" },
        { "POST /lua HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", "a body over the limit" },
        { "POST /lua HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\nx",
          "a body whose end two headers tell differently" },
        { "GET /" + longLine + " HTTP/1.1\r\n\r\n", "a request line over the limit" },
        { "GET / HTTP/1.1\r\nX: " + longLine + "\r\n\r\n", "a header line over the limit" },
        { "GET / HTTP/1.1\r\nX: a\r\n " + longLine + "\r\n\r\n", "a header grown over the limit by continuations" },
        { manyHeaders + "\r\n", "too many headers" },
        { bigHead + "\r\n", "a head over the limit" },
    };
    for (const Case& c : cases) {
        CRecordingActor actor;
        EXPECT_TRUE(actor.feed(c.bytes, 4095)) << c.why;
        // Asking to close is not enough: no handler may have run before the refusal.
        EXPECT_TRUE(actor.requests.empty()) << c.why << ": nothing is handed on";
    }
}

TEST(HttpActor, FormatsTheReplyWithDateLengthAndHeadersInNameOrder)
{
    int ends[2];
    // The actor writes to ends[0] and the test reads the raw bytes from ends[1].
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    CRecordingActor actor(ends[0]);
    // The body holds a zero byte, so its length is passed explicitly. The headers are given out of
    // name order on purpose, and false yields "Connection: close".
    actor.sendResponse("200", "a\0b", 3, false, { { "X-B", "2" }, { "Content-type", "text/css" }, { "A", "1" } });
    actor.sendOk("", 0);
    EXPECT_FALSE(actor.flushSendQueue());
    char buffer[1024];
    // Without MSG_DONTWAIT a flush that wrote nothing would hang the test; this way recv returns
    // -1 and the ASSERT fails.
    ssize_t got = recv(ends[1], buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(got, 0);
    close(ends[1]);
    std::string replies(buffer, static_cast<size_t>(got));
    // Each Date line is checked against the format, then stands as "Date: D" for the comparison.
    for (size_t at = replies.find("\r\nDate: "); at != std::string::npos; at = replies.find("\r\nDate: ", at + 1)) {
        // The match begins with a line break of its own, so the search for the end of the line
        // starts two characters later.
        const size_t end = replies.find("\r\n", at + 2);
        // "\r\nDate: " is 8 characters long, so the date starts at at + 8.
        const std::string date = replies.substr(at + 8, end - at - 8);
        EXPECT_TRUE(isHttpDate(date)) << date;
        replies.replace(at + 8, end - at - 8, "D");
    }
    // Both replies must arrive back to back in sending order, and the second shows what sendOk
    // fills in by itself: "OK", Keep-Alive and text/html.
    EXPECT_EQ(replies, std::string("HTTP/1.1 200\r\nDate: D\r\nConnection: close\r\nContent-Length: 3\r\n"
                                   "A: 1\r\nContent-type: text/css\r\nX-B: 2\r\n\r\n")
                  + std::string("a\0b", 3) + "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n"
                    "Content-Type: text/html\r\n\r\n");
}
