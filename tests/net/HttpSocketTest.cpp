// The client socket and the HTTP client against scripted servers on 127.0.0.1.
#include "net/HttpSocket.h"

#include "platform/FolderWall.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadlessChild.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace quorvel {
namespace {

// Polls the socket as a frame would until the response ends; false when it failed. Bounded: ten
// seconds of 1 ms pauses at most.
bool runToEnd(CHttpSocket& socket, std::string& body)
{
    // A turn either sends or receives: as long as request bytes are queued, nothing is read. The
    // choice is made anew each time, so a request queued on the way, as for a redirect, is flushed
    // too before reading goes on.
    for (int i = 0; i < 10000; ++i) {
        if (socket.pendingSendBytes() != 0) {
            // The socket's methods return true for a failure, the reverse of what this function
            // returns.
            if (socket.flushSendQueue())
                return false;
        } else {
            bool complete = false;
            if (socket.receiveResponse(body, complete))
                return false;
            if (complete)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Running out of turns also returns false, so the recorded failure is what tells it from a
    // response that failed, which some tests expect.
    ADD_FAILURE() << "the response never ended";
    return false;
}

// A port on which nothing listens: bound once, then closed.
uint16_t closedPort()
{
    // The port in the zeroed address is 0, which lets the system pick a free one, and
    // getsockname() reads back which it was. The socket is bound but never listens, so a connect
    // to the port is refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Under a process-count limit a host name cannot be looked up on a thread of its own: the lookup
// fails at once as one the resolver could not make for now, while an address needs no thread.
TEST(ClientSocketWithoutThreads, ANameFailsItsLookupAndAnAddressStillConnects)
{
    const uint16_t closed = closedPort();
    // Reports by text instead of by expectations: an empty string means that all went well, and
    // the single EXPECT_EQ below shows any other text as the failure.
    const auto check = [&]() -> std::string {
        CClientSocket named("localhost", closed);
        named.setNonBlocking();
        // The send must come first, as the step and the error number are only there once it has
        // failed. The first call has to fail already, without any polling.
        if (!named.send("x") || named.getErrorStep() != CClientSocket::STEP_RESOLVE
            || named.getSocketError() != WSATRY_AGAIN)
            return "the name's lookup did not fail at once: step " + std::to_string(named.getErrorStep()) + ", error "
                + std::to_string(named.getSocketError());
        CClientSocket numeric("127.0.0.1", closed);
        numeric.setNonBlocking();
        bool failed = numeric.send("x");
        // The connect does not block, so its refusal may come later. It is polled for up to 5000
        // pauses of 1 ms.
        for (int i = 0; i < 5000 && !failed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            failed = numeric.flushSendQueue();
        }
        // A refusal proves that the address was really tried. The step is only required not to be
        // the lookup, since the refusal may show in the connect itself or in a later poll.
        if (!failed || numeric.getErrorStep() == CClientSocket::STEP_RESOLVE
            || numeric.getSocketError() != WSAECONNREFUSED)
            return "the address was not tried: step " + std::to_string(numeric.getErrorStep());
        return "";
    };
    EXPECT_EQ(test::failureWithoutThreads(check), "");
}

TEST(ClientSocket, FailuresCarryTheirStepAndWinsockNumber)
{
    {
        SCOPED_TRACE("a host no resolver could answer fails at once, without a socket");
        // A host name cannot hold a space. The error is therefore that the host was not found, not
        // the "try again" of a lookup that could not be made for now.
        CClientSocket socket("bad host", 80);
        socket.setNonBlocking();
        EXPECT_TRUE(socket.send("x"));
        EXPECT_EQ(socket.getErrorStep(), CClientSocket::STEP_RESOLVE);
        EXPECT_EQ(socket.getSocketError(), WSAHOST_NOT_FOUND);
        EXPECT_EQ(socket.pendingSendBytes(), 1u) << "the request stays queued";
    }
    {
        SCOPED_TRACE("a refused connect shows as the pending error of the non-blocking connect");
        CClientSocket socket("127.0.0.1", closedPort());
        socket.setNonBlocking();
        bool failed = socket.send("x");
        // Skipped when the first send has already failed; otherwise flushing is what brings the
        // outcome of the connect to light.
        for (int i = 0; i < 5000 && !failed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            failed = socket.flushSendQueue();
        }
        // The step and number below say something only after a failure, so the block ends here if
        // the connect was never refused.
        ASSERT_TRUE(failed);
        EXPECT_EQ(socket.getErrorStep(), CClientSocket::STEP_PENDING_CONNECT);
        EXPECT_EQ(socket.getSocketError(), WSAECONNREFUSED);
        EXPECT_EQ(socket.getConnectState(), 0);
    }
    {
        SCOPED_TRACE("a receive before the connection is made");
        // Nothing is sent, so no connection is tried and port 9 is never contacted. The failure
        // comes from the socket's own state, which is why the error number stays 0.
        CClientSocket socket("127.0.0.1", 9);
        std::string data;
        CClientSocket::EReceived outcome;
        EXPECT_TRUE(socket.receive(data, outcome));
        EXPECT_EQ(socket.getErrorStep(), CClientSocket::STEP_NOT_CONNECTED);
        EXPECT_EQ(socket.getSocketError(), 0);
    }
}

TEST(ClientSocket, ALargeChunkGoesOutOverSeveralFlushesAndThePeersCloseIsSeen)
{
    CLoopbackHttpServer server;
    // The server answers with no bytes and then closes, so the close is all there is for the
    // client to read.
    server.addReply("", true);
    // Larger than the socket buffers, so that sends are partial and each goes on where the last stopped.
    const std::string body(8 << 20, 'b');
    // The length, 8388608 here, is what tells the server where the request ends.
    const std::string request = "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    CClientSocket socket("127.0.0.1", server.port());
    socket.setNonBlocking();
    // False means only that nothing failed. What the system did not take yet stays queued and is
    // counted by pendingSendBytes().
    ASSERT_FALSE(socket.send(request));
    int flushes = 1;
    // At most some four seconds of pauses, 20000 times 200 microseconds. The check of the queue
    // after the loop catches one that ended by this bound.
    for (; flushes < 20000 && socket.pendingSendBytes() != 0; ++flushes) {
        ASSERT_FALSE(socket.flushSendQueue());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(socket.pendingSendBytes(), 0u);
    std::string data;
    CClientSocket::EReceived outcome = CClientSocket::EReceived::NOTHING;
    // NOTHING is no failure but a poll that came too early, so the loop goes on until the server's
    // close arrives.
    for (int i = 0; i < 10000 && outcome == CClientSocket::EReceived::NOTHING; ++i) {
        ASSERT_FALSE(socket.receive(data, outcome));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(outcome, CClientSocket::EReceived::PEER_CLOSED);
    // Seeing the peer's close also ends the connection on this side, without a further call.
    EXPECT_EQ(socket.getConnectState(), 0);
    EXPECT_TRUE(socket.receive(data, outcome)) << "a closed socket cannot be read";
    EXPECT_EQ(socket.getErrorStep(), CClientSocket::STEP_NOT_CONNECTED);
    ASSERT_EQ(server.requests().size(), 1u);
    // Compares the head and the whole body, so bytes lost where one partial send ended and the
    // next began would show.
    EXPECT_EQ(server.requests()[0], request);
}

TEST(HttpSocket, RequestTextAndAKeptAliveConnection)
{
    CLoopbackHttpServer server;
    server.addReply(CLoopbackHttpServer::response(200, "first"));
    server.addReply(CLoopbackHttpServer::response(404, "second", "Connection: CLOSE\r\n"));
    CHttpSocket socket("127.0.0.1", server.port());
    socket.setNonBlocking();
    // Given as B, A but expected as A, B in the request text: the headers go out sorted by name.
    socket.setRequestHeaders({ { "X-B", "2" }, { "X-A", "1" } });
    // The target has no leading slash, and the request line expected below shows that one is put
    // in front.
    ASSERT_FALSE(socket.startGet("a?b=1"));
    std::string body;
    ASSERT_TRUE(runToEnd(socket, body));
    EXPECT_EQ(body, "first");
    const std::string post = "k=v";
    // A pointer to a body makes this a POST with a Content-Length, here 3 for "k=v"; a null
    // pointer makes a GET.
    ASSERT_FALSE(socket.startRequest("/form", &post));
    // A 404 is a complete response like any other, so this succeeds and the status is left to the
    // caller. body still holds "first" at this point and must be replaced, not added to.
    ASSERT_TRUE(runToEnd(socket, body));
    EXPECT_EQ(socket.getStatusCode(), 404);
    EXPECT_EQ(body, "second");
    EXPECT_EQ(socket.getConnectState(), 0) << "Connection: close in any case closes";
    EXPECT_EQ(server.connections(), 1) << "the second request used the kept connection";
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET /a?b=1 HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " + CHttpSocket::DEFAULT_USER_AGENT
                               + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\nX-A: 1\r\nX-B: 2\r\n\r\n");
    EXPECT_EQ(requests[1], "POST /form HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: "
                               + CHttpSocket::DEFAULT_USER_AGENT
                               + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Length: 3\r\n"
                                 "X-A: 1\r\nX-B: 2\r\n\r\nk=v");
}

TEST(HttpSocket, LineBreaksInTheTargetOrHeadersAreRefusedBeforeAnythingIsSent)
{
    CLoopbackHttpServer server;
    struct Case {
        const char* why;
        std::string path;
        std::map<std::string, std::string> headers;
    };
    // A line feed alone is refused as well as a full line end, in names as in values. The NUL case
    // gives its length of 4, or the literal would end behind "/a".
    const Case cases[] = {
        { "target", "/a\r\nX-Injected: 1", {} },
        { "header value", "/", { { "X-A", "v\nX-Injected: 1" } } },
        { "header name", "/", { { "X\r\nY", "v" } } },
        { "a NUL byte", std::string("/a\0b", 4), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CHttpSocket socket("127.0.0.1", server.port());
        socket.setNonBlocking();
        socket.setRequestHeaders(c.headers);
        EXPECT_TRUE(socket.startGet(c.path));
        EXPECT_EQ(socket.getErrorStep(), CHttpSocket::STEP_REFUSED_REQUEST);
        // With nothing queued, a later flush could not send the refused request after all.
        EXPECT_EQ(socket.pendingSendBytes(), 0u);
    }
    // Counted once over all cases: a refused request does not even open a connection.
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpSocket, RedirectsAreFollowedWithinTheirLimitsAndCredentialsStayWithTheirHost)
{
    // Both servers are on the same address and differ only in their port, which is enough for them
    // to count as different hosts.
    CLoopbackHttpServer first;
    CLoopbackHttpServer second;
    {
        SCOPED_TRACE("to another server: the script's headers are not carried there");
        first.addReply(CLoopbackHttpServer::response(302, "", "Location: " + second.url("/there?x=1") + "\r\n"));
        second.addReply(CLoopbackHttpServer::response(200, "moved"));
        CHttpSocket socket("127.0.0.1", first.port());
        socket.setNonBlocking();
        socket.setRequestHeaders({ { "Authorization", "Basic c2VjcmV0" } });
        ASSERT_FALSE(socket.startGet("/"));
        std::string body;
        ASSERT_TRUE(runToEnd(socket, body));
        EXPECT_EQ(socket.getStatusCode(), 200);
        EXPECT_EQ(body, "moved");
        ASSERT_EQ(second.requests().size(), 1u);
        // rfind() from position 0 can match only at the very start, so this asks whether the
        // request begins with that line.
        EXPECT_EQ(second.requests()[0].rfind("GET /there?x=1 HTTP/1.1\r\n", 0), 0u);
        EXPECT_EQ(second.requests()[0].find("Authorization"), std::string::npos);
    }
    {
        SCOPED_TRACE("a path on the same server keeps them");
        // Replies are used up in the order they were added, so the 301 answers "/" and the 200
        // answers "/again".
        first.addReply(CLoopbackHttpServer::response(301, "", "Location: /again\r\n"));
        first.addReply(CLoopbackHttpServer::response(200, "same"));
        CHttpSocket socket("127.0.0.1", first.port());
        socket.setNonBlocking();
        socket.setRequestHeaders({ { "Authorization", "Basic c2VjcmV0" } });
        ASSERT_FALSE(socket.startGet("/"));
        std::string body;
        ASSERT_TRUE(runToEnd(socket, body));
        EXPECT_EQ(body, "same");
        // The first server has kept the requests of the block above too, so the one after the
        // redirect is the last in its list.
        EXPECT_NE(first.requests().back().find("Authorization: Basic c2VjcmV0"), std::string::npos);
    }
    struct Case {
        const char* why;
        std::string location;
        int answers;
        bool post;
        int status;
        int redirects;
    };
    // In each case the last 302 itself is delivered, with its body "r". The endless redirect takes
    // REDIRECT_LIMIT + 1 answers, one for the first request and one for each redirect followed.
    const Case cases[] = {
        { "an https address is not fetched over plain HTTP", "https://127.0.0.1:" + std::to_string(first.port()) + "/",
          1, false, 302, 0 },
        { "a POST answer is delivered as it is", "/x", 1, true, 302, 0 },
        { "a server that redirects for ever is left after the limit", "/loop", CHttpSocket::REDIRECT_LIMIT + 1, false,
          302, CHttpSocket::REDIRECT_LIMIT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // One reply is added for each request the case should make, so that none is left over for
        // the next case on the same server.
        for (int i = 0; i < c.answers; ++i)
            first.addReply(CLoopbackHttpServer::response(302, "r", "Location: " + c.location + "\r\n"));
        CHttpSocket socket("127.0.0.1", first.port());
        socket.setNonBlocking();
        const std::string form = "a=b";
        ASSERT_FALSE(socket.startRequest("/", c.post ? &form : nullptr));
        std::string body;
        ASSERT_TRUE(runToEnd(socket, body));
        EXPECT_EQ(socket.getStatusCode(), c.status);
        EXPECT_EQ(body, "r");
        EXPECT_EQ(socket.getRedirectCount(), c.redirects);
    }
}

TEST(HttpSocket, ADownloadTakesTheFilesPlaceOnlyWhenComplete)
{
    CTempFolder folder;
    const auto wall = std::make_shared<const CFolderWall>(folder.path().string());
    struct Case {
        const char* why;
        std::string reply;
        bool ok;
        std::string after;
    };
    // In the malformed chunk the size 3 takes "new", and "XX" stands where the line end must be.
    // The last two cases differ although neither body has a byte: the plain empty one fails and
    // leaves the old file, the chunked one replaces it with an empty file.
    const Case cases[] = {
        { "cut short by the server's close", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nnew but not all", false,
          "old contents" },
        { "a malformed chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnewXX", false,
          "old contents" },
        { "complete", CLoopbackHttpServer::response(200, "new contents"), true, "new contents" },
        { "an empty body is no download", CLoopbackHttpServer::response(200, ""), false, "old contents" },
        { "a body of chunks with only the last one makes an empty file",
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Written anew for every case, since a successful download replaces the contents.
        folder.write("dl/save.dat", "old contents");
        CLoopbackHttpServer server;
        // The server closes behind the reply. The cut-short case needs this: it sends 15 of the
        // 100 bytes announced, and the client would otherwise wait for the other 85.
        server.addReply(c.reply, true);
        CHttpSocket socket("127.0.0.1", server.port());
        socket.setNonBlocking();
        socket.setOutputFile("dl/save.dat", wall);
        ASSERT_FALSE(socket.startGet("/file"));
        std::string body = "untouched";
        EXPECT_EQ(runToEnd(socket, body), c.ok);
        EXPECT_EQ(body, "untouched") << "a download is not handed back in memory";
        EXPECT_EQ(folder.read("dl/save.dat"), c.after);
        // Runs after failed downloads too, so a partly received file must be gone as well.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "dl"))
            EXPECT_EQ(entry.path().filename(), "save.dat") << "no temporary file is left";
    }
}

TEST(HttpSocket, BlockingFormsSendReadAndEndLikeThePolledOnes)
{
    // Nine bytes, "text", a zero byte and "rest", so that the forms that end at a zero byte can be
    // told from those that do not.
    const std::string body("text\0rest", 9);
    CLoopbackHttpServer server;
    // Five replies for four calls: the first call uses two, the redirect and the page behind it,
    // and the others one each. The requests checked at the end have the same order, so index 1 is
    // "/moved" and index 3 the POST.
    server.addReply(CLoopbackHttpServer::response(302, "", "Location: /moved\r\n"));
    server.addReply(CLoopbackHttpServer::response(200, body));
    server.addReply(CLoopbackHttpServer::response(200, body));
    server.addReply(CLoopbackHttpServer::response(201, body));
    server.addReply(CLoopbackHttpServer::response(200, "saved"));
    CHttpSocket socket("127.0.0.1", server.port());

    std::string data;
    ASSERT_FALSE(socket.get("/first", data));
    EXPECT_EQ(data, body) << "the whole body after the redirect, zero byte included";
    ASSERT_FALSE(socket.getText("/second", data));
    EXPECT_EQ(data, "text") << "text ends at the first zero byte";
    ASSERT_FALSE(socket.post("/third", "a=1", data));
    EXPECT_EQ(data, "text");
    EXPECT_EQ(socket.getStatusCode(), 201);

    CTempFolder folder;
    // Set only now, so the three calls before it deliver into data and this last one into the
    // file.
    socket.setOutputFile("out.dat", std::make_shared<const CFolderWall>(folder.path().string()));
    data = "untouched";
    ASSERT_FALSE(socket.request("/fourth", nullptr, data));
    EXPECT_EQ(data, "untouched");
    EXPECT_EQ(folder.read("out.dat"), "saved");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[1].rfind("GET /moved HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[3].rfind("POST /third HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[3].substr(requests[3].size() - 3), "a=1");
    EXPECT_EQ(server.connections(), 2) << "the redirect connects anew, the rest keep that connection";
}

TEST(HttpSocket, ABlockingSuccessLeavesNoErrorOfThePollsBeforeIt)
{
    CTempFolder folder;
    const auto wall = std::make_shared<const CFolderWall>(folder.path().string());
    // Every blocking form is run by itself, since each must end with the error state cleared. The
    // last one also sets its output file, and takes the folder wall by reference from the test.
    const struct {
        const char* form;
        std::function<bool(CHttpSocket&, std::string&)> run;
    } cases[] = {
        { "get", [](CHttpSocket& socket, std::string& data) { return socket.get("/", data); } },
        { "getText", [](CHttpSocket& socket, std::string& data) { return socket.getText("/", data); } },
        { "post", [](CHttpSocket& socket, std::string& data) { return socket.post("/", "a=1", data); } },
        { "request to a file",
          [&](CHttpSocket& socket, std::string& data) {
              socket.setOutputFile("out.dat", wall);
              return socket.request("/", nullptr, data);
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        CLoopbackHttpServer server;
        // A byte every 3 ms: the polls between them find nothing (step 462, WSAEWOULDBLOCK).
        server.addReply(CLoopbackHttpServer::CReply { CLoopbackHttpServer::response(200, "ok"), false, false, 3 });
        CHttpSocket socket("127.0.0.1", server.port());
        std::string data;
        ASSERT_FALSE(c.run(socket, data));
        EXPECT_EQ(socket.getStatusCode(), 200);
        // A poll that finds no data leaves a step and an error number behind. After a success both
        // must be 0 again, or a caller would take the leftovers for a failure.
        EXPECT_EQ(socket.getErrorStep(), 0);
        EXPECT_EQ(socket.getSocketError(), 0);
    }
    // Only the last case writes to the file, so its contents are checked once, behind the loop.
    EXPECT_EQ(folder.read("out.dat"), "ok");
}

TEST(HttpSocket, BlockingFormsEndAtTheLimitsOfThePolledOnes)
{
    {
        SCOPED_TRACE("a server that never answers");
        CLoopbackHttpServer server;
        server.addReply(CLoopbackHttpServer::CReply { "", false, true });
        // Each 1 ms pause counts a second: the no-progress limit comes after some thirty of them.
        CFakeClock clock;
        // A requested sleep of 1 ms moves the fake clock on by 1 + 999 ms, so thirty seconds of
        // waiting pass in about thirty turns and the test itself hardly waits.
        clock.oversleep = 999;
        // In place before the socket is made and until the end of the block, so the whole request
        // is timed by the fake clock.
        CScopedClock scoped(clock);
        CHttpSocket socket("127.0.0.1", server.port());
        std::string data = "untouched";
        EXPECT_TRUE(socket.get("/", data));
        EXPECT_EQ(socket.getErrorStep(), CHttpSocket::STEP_TIMED_OUT);
        EXPECT_EQ(socket.getSocketError(), WSAETIMEDOUT);
        // A failed request leaves the caller's string as it was.
        EXPECT_EQ(data, "untouched");
        // A range and not an exact count, since the limit may fall a few turns later. Fewer than
        // 30 would mean giving up early, more than 40 waiting on past the limit.
        EXPECT_GE(clock.sleeps.size(), 30u);
        EXPECT_LE(clock.sleeps.size(), 40u);
        for (uint32_t sleep : clock.sleeps)
            EXPECT_EQ(sleep, 1u);
    }
    {
        SCOPED_TRACE("a host no resolver could answer fails at the start");
        CHttpSocket socket("bad host", 80);
        std::string data;
        EXPECT_TRUE(socket.getText("/", data));
        EXPECT_EQ(socket.getErrorStep(), CClientSocket::STEP_RESOLVE);
    }
}

} // namespace
} // namespace quorvel
