// The response parser on canned streams, each fed whole and split at every byte, so that no state
// depends on where a read happens to end.
#include "net/HttpResponseParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// What feed() got out of one stream. The three vectors grow together, one entry per complete
// response, so the same index names the same response in each. failStep stays 0 unless the parser
// reported a failure, and the responses completed before that failure are still held.
struct CParsed {
    // status ":" body, one per complete response.
    std::vector<std::string> responses;
    std::vector<std::map<std::string, std::string>> headers;
    std::vector<bool> closes;
    int failStep = 0;
};

// Feeds the stream in two pieces cut at cut (the whole stream when cut is 0), parsing every
// response in it as a connection would.
CParsed feed(const std::string& stream, size_t cut, uint64_t bodyLimit = CHttpResponseParser::MEMORY_BODY_LIMIT)
{
    CParsed out;
    CHttpResponseParser parser;
    parser.bodyLimit = bodyLimit;
    std::string pending;
    // With cut 0 the first piece is empty, so the parser is first asked to work on no bytes at all
    // and then gets the whole stream at once.
    const std::string pieces[] = { stream.substr(0, cut), stream.substr(cut) };
    for (const std::string& piece : pieces) {
        // What the parser did not consume of the last piece stays in front, and the new bytes go
        // behind it.
        pending += piece;
        // A result that is none of the three handled below, such as HEAD, just goes round again.
        // The bound of 100 calls a piece keeps a parser that makes no progress from hanging the
        // test.
        for (int guard = 0; guard < 100; ++guard) {
            size_t consumed = 0;
            auto result = parser.parse(pending.data(), pending.size(), consumed);
            // Done before the result is looked at, so that after COMPLETE pending starts at the
            // first byte of the next response and the check for an empty buffer is right.
            pending.erase(0, consumed);
            if (result == CHttpResponseParser::EResult::NEED_MORE)
                break;
            if (result == CHttpResponseParser::EResult::FAILED) {
                out.failStep = parser.getFailStep();
                return out;
            }
            if (result == CHttpResponseParser::EResult::COMPLETE) {
                out.responses.push_back(std::to_string(parser.getStatusCode()) + ":" + parser.getBody());
                out.headers.push_back(parser.getHeaders());
                out.closes.push_back(parser.wantsClose());
                // The results are copied out first, then the same parser is made ready for the
                // response that may follow in pending.
                parser.reset();
                if (pending.empty())
                    break;
            }
        }
    }
    // Getting here means that nothing failed, not that the stream ended with a whole response. A
    // started one, such as the trailing "HTTP/1.1 2" of a case below, shows only by its absence
    // from responses.
    return out;
}

// A std::string and not a literal, so that OK + "..." joins text in the tables below.
const std::string OK = "HTTP/1.1 200 OK\r\n";

TEST(HttpResponseParser, StreamsParseAlikeWholeAndSplitAtEveryByte)
{
    struct Case {
        const char* why;
        std::string stream;
        std::vector<std::string> responses;
    };
    // In the extension case "5;name" counts five bytes, "hello", and the next chunk adds one, "!",
    // which gives "hello!". Texts with a zero byte are built with an explicit length, since a
    // plain literal would end at that byte.
    const Case cases[] = {
        { "a length of 0 completes with the head", OK + "Content-Length: 0\r\n\r\n", { "200:" } },
        { "a length body", OK + "Content-Length: 5\r\n\r\nhello", { "200:hello" } },
        { "an empty chunked body is the last chunk alone", OK + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
          { "200:" } },
        { "a chunk extension is skipped and the digits count",
          OK + "Transfer-Encoding: chunked\r\n\r\n5;name=\"v\"\r\nhello\r\n1\r\n!\r\n0\r\n\r\n", { "200:hello!" } },
        { "trailer fields after the last chunk are skipped",
          OK + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n", { "200:abc" } },
        { "two responses in one buffer are parsed one after the other",
          OK + "Content-Length: 3\r\n\r\nabc" + "HTTP/1.1 404 No\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwxyz\r\n0\r\n\r\n",
          { "200:abc", "404:wxyz" } },
        { "bytes behind a complete response stay for the next one", OK + "Content-Length: 2\r\n\r\nabHTTP/1.1 2",
          { "200:ab" } },
        { "a body may hold zero bytes and line ends", OK + "Content-Length: 4\r\n\r\n" + std::string("a\0\r\n", 4),
          { std::string("200:a\0\r\n", 8) } },
        { "204 carries no body and needs no length", "HTTP/1.1 204 No Content\r\n\r\n", { "204:" } },
        { "an interim 100 is passed over", "HTTP/1.1 100 Continue\r\n\r\n" + OK + "Content-Length: 1\r\n\r\nx",
          { "200:x" } },
    };
    for (const Case& c : cases) {
        // Cut 0 stands for the whole stream. A cut at size() would only feed the whole stream
        // again, followed by an empty piece, so the loop stops before it.
        for (size_t cut = 0; cut < c.stream.size(); ++cut) {
            SCOPED_TRACE(std::string(c.why) + ", cut at " + std::to_string(cut));
            CParsed parsed = feed(c.stream, cut);
            // Checked apart from the responses, because a failure behind the last complete
            // response would leave that list as expected.
            EXPECT_EQ(parsed.failStep, 0);
            EXPECT_EQ(parsed.responses, c.responses);
        }
    }
}

TEST(HttpResponseParser, HeadersAreLowerCasedRepeatsJoinedAndCloseReadInAnyCase)
{
    // The repeated tag differs in case and its values "a" and "b" are joined with nothing between
    // them. The folded line loses its two leading spaces, so "one" and "two" become "onetwo".
    const std::string stream = OK + "X-Tag: a\r\nx-TAG: b\r\nX-Long: one\r\n  two\r\nConnection: CLOSE\r\n"
        + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nok";
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        CParsed parsed = feed(stream, cut);
        // Stops the test here, as the lines below index the first entry of all three vectors.
        ASSERT_EQ(parsed.responses.size(), 1u);
        EXPECT_EQ(parsed.responses[0], "200:ok") << "two equal lengths are one length";
        EXPECT_EQ(parsed.headers[0].at("x-tag"), "ab");
        EXPECT_EQ(parsed.headers[0].at("x-long"), "onetwo") << "a folded line continues the header";
        EXPECT_TRUE(parsed.closes[0]);
    }
}

TEST(HttpResponseParser, MalformedAndOversizedResponsesFailWithTheirStep)
{
    struct Case {
        const char* why;
        std::string stream;
        int step;
    };
    // The value alone has HEAD_LIMIT bytes, so together with its name this one header is past the
    // cap.
    const std::string hugeHeader = "X-Big: " + std::string(CHttpResponseParser::HEAD_LIMIT, 'a') + "\r\n";
    // These run with a body limit of 1024 bytes. A length of 1025 is one too many, while the chunk
    // size 400 is hexadecimal for 1024 and just fits, so that only the next chunk of 1 goes past.
    // The size with too many digits has 17 of them and is 2 to the power of 64, one more than 64
    // bits can hold.
    const Case cases[] = {
        { "a body ended only by the close is refused", OK + "\r\n", CHttpResponseParser::STEP_NO_LENGTH },
        { "a coding other than chunked", OK + "Transfer-Encoding: gzip\r\n\r\n",
          CHttpResponseParser::STEP_BAD_TRANSFER_ENCODING },
        { "a length that is not a number", OK + "Content-Length: 12abc\r\n\r\n",
          CHttpResponseParser::STEP_BAD_CONTENT_LENGTH },
        { "a negative length", OK + "Content-Length: -1\r\n\r\n", CHttpResponseParser::STEP_BAD_CONTENT_LENGTH },
        { "two lengths that differ", OK + "Content-Length: 1\r\nContent-Length: 10\r\n\r\n",
          CHttpResponseParser::STEP_BAD_CONTENT_LENGTH },
        { "a length past the cap", OK + "Content-Length: 1025\r\n\r\n", CHttpResponseParser::STEP_BODY_TOO_LARGE },
        { "a length past 64 bits", OK + "Content-Length: 99999999999999999999999\r\n\r\n",
          CHttpResponseParser::STEP_BODY_TOO_LARGE },
        { "a chunk size of too many digits", OK + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
          CHttpResponseParser::STEP_BAD_CHUNK_LINE },
        { "chunks that add up past the cap", OK + "Transfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'a')
              + "\r\n1\r\n", CHttpResponseParser::STEP_BODY_TOO_LARGE },
        { "a chunk line without digits", OK + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
          CHttpResponseParser::STEP_BAD_CHUNK_LINE },
        { "chunk data longer than its size", OK + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
          CHttpResponseParser::STEP_BAD_CHUNK_LINE },
        { "an endless chunk-size line", OK + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(5000, 'x'),
          CHttpResponseParser::STEP_BAD_CHUNK_LINE },
        { "a status line without a space", "HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
          CHttpResponseParser::STEP_BAD_STATUS_LINE },
        { "a header line without a colon", OK + "Broken\r\nContent-Length: 0\r\n\r\n",
          CHttpResponseParser::STEP_BAD_HEADER_NAME },
        { "a header with an empty name", OK + ": x\r\n\r\n", CHttpResponseParser::STEP_BAD_HEADER_NAME },
        { "a lone line feed inside a value", OK + "X: a\nb\r\nContent-Length: 0\r\n\r\n",
          CHttpResponseParser::STEP_BAD_HEADER_VALUE },
        { "a head past its cap", OK + hugeHeader, CHttpResponseParser::STEP_HEAD_TOO_LONG },
    };
    for (const Case& c : cases) {
        // Every byte is a cut for the short streams; the long ones at a few places.
        const size_t step = c.stream.size() > 2000 ? 997 : 1;
        // The endless chunk line makes a stream of 5049 bytes, which is cut at 0, 997, 1994, 2991,
        // 3988 and 4985.
        for (size_t cut = 0; cut < c.stream.size(); cut += step) {
            SCOPED_TRACE(std::string(c.why) + ", cut at " + std::to_string(cut));
            // The step must be the same at each cut, so a failure may not depend on how much of
            // the bad input came in one read.
            EXPECT_EQ(feed(c.stream, cut, 1024).failStep, c.step);
        }
    }
}

TEST(HttpResponseParser, APeerCloseInsideAResponseFailsEvenInALengthBody)
{
    struct Case {
        const char* why;
        std::string received;
        bool failed;
    };
    const Case cases[] = {
        { "nothing of a response yet", "", false },
        { "inside the head", "HTTP/1.1 200", true },
        { "a length body cut short must not pass for the whole", OK + "Content-Length: 10\r\n\r\nabc", true },
        { "inside a chunk", OK + "Transfer-Encoding: chunked\r\n\r\n5\r\nab", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CHttpResponseParser parser;
        size_t consumed = 0;
        // The result is of no interest here. The call only brings the parser to the point in the
        // response at which the peer then closes.
        parser.parse(c.received.data(), c.received.size(), consumed);
        // True means that the close broke a response. Before the first byte there is nothing to
        // break, so the answer is false and the step stays 0, as when a server drops an idle
        // connection.
        EXPECT_EQ(parser.onPeerClosed(), c.failed);
        EXPECT_EQ(parser.getFailStep(), c.failed ? CHttpResponseParser::STEP_PEER_CLOSED : 0);
    }
}

TEST(HttpResponseParser, BodyBytesGoToTheSinkAndAShortWriteFails)
{
    const std::string stream = OK + "Content-Length: 6\r\n\r\nabcdef";
    struct Case {
        const char* why;
        size_t accept; // bytes the sink takes of each call
        int step;
    };
    const Case cases[] = {
        { "all written", 100, 0 },
        { "nothing written", 0, CHttpResponseParser::STEP_WRITE_LENGTH_ALL },
        { "part written", 1, CHttpResponseParser::STEP_WRITE_LENGTH_PART },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CHttpResponseParser parser;
        std::string sunk;
        // The return value tells the parser how much was taken of the bytes offered. Of "abcdef",
        // 0 taken and 1 taken are different failures, and a limit of 100 takes all six.
        parser.bodySink = [&](const char* data, size_t n) {
            const size_t taken = std::min(n, c.accept);
            sunk.append(data, taken);
            return taken;
        };
        size_t consumed = 0;
        auto result = parser.parse(stream.data(), stream.size(), consumed);
        // The first call stops behind the head even though the body is already in the buffer, so
        // the body needs a second call that starts at the consumed offset.
        ASSERT_EQ(result, CHttpResponseParser::EResult::HEAD);
        size_t more = 0;
        result = parser.parse(stream.data() + consumed, stream.size() - consumed, more);
        EXPECT_EQ(parser.getFailStep(), c.step);
        // After a short write only the step is fixed; the result and the bytes that reached the
        // sink are left open.
        if (c.step == 0) {
            EXPECT_EQ(result, CHttpResponseParser::EResult::COMPLETE);
            EXPECT_EQ(sunk, "abcdef");
            EXPECT_EQ(parser.getBody(), "") << "a sunk body is not kept in memory";
        }
    }
}

} // namespace
} // namespace quorvel
