// The debug HTTP server on the real engine and stage, as the [debug] tag starts it and the frame polls
// it: its routes, its files, its Lua, and what it refuses.
#include "core/QuorvelVariables.h"
#include "engine/debug/DebugActor.h"
#include "engine/debug/DebugActorFactory.h"
#include "lua/Lua.h"
#include "net/ServerSocket.h"
#include "platform/Socket.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TempFolder.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quorvel;

namespace {

// Every test gets a game of its own, which has started its server and then stopped inside a called
// script. Client and server share one thread: the server works while a frame or pollDebugServer
// runs, so a client waiting for a reply has to be given poll() to run meanwhile.
class DebugServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = CLoopbackClient::freePort();
        game.write("web/index.html", "<p>root</p>");
        game.write("web/docs/index.html", "<p>docs</p>");
        game.write("web/a b.css", "p {}");
        game.writePicture("web/pic.png", 2, 2, 0xff0000ff);
        game.writePicture("bg.png", 8, 4, 0x00ff00ff);
        game.write("sub.vsc", "[var name=t.in data=1]\n[stop]\n[var name=t.never data=1]\n");
        game.write("main.vsc", "[debug mode=1 level=3 server=" + std::to_string(port) + " server_root=web]\n"
                               "[lua]\ncalls = 0\n"
                               "function f(engine) calls = calls + 1; engine:setHttpResponse('f ran ' .. calls) end\n"
                               "[/lua]\n"
                               "[lyc id=bg file=bg.png]\n"
                               "[call file=sub.vsc]\n"
                               "[var name=t.back data=1]\n");
        game.boot();
        // The tag makes the server; the next frame's poll starts listening.
        frame();
        frame();
        ASSERT_TRUE(game.engine->debugServer);
        ASSERT_TRUE(game.engine->debugServer->isListening());
        // The token is drawn anew for each server, so the tests have to ask for it.
        token = game.engine->debugActorFactory->getToken();
    }

    void frame() { game.frame(time += 16); }
    std::function<void()> poll()
    {
        // The function holds a pointer to the fixture and is meant for use within the test that
        // asked for it.
        return [this] { frame(); };
    }

    // A request without a Host header, or with another port in it, is answered with 403, so the
    // helpers below send this one each time.
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
    std::string tokenHeader() const { return "X-Quorvel-Token: " + token + "\r\n"; }

    // One request on a new connection; the whole reply.
    std::string ask(const std::string& request)
    {
        // The system completes the connection for a listening socket by itself, so the client is
        // connected before a frame has accepted it.
        CLoopbackClient client(port);
        EXPECT_TRUE(client.connected());
        client.send(request);
        return client.readReplies(poll());
    }
    std::string get(const std::string& target, const std::string& headers = "")
    {
        return ask("GET " + target + " HTTP/1.1\r\n" + host() + headers + "\r\n");
    }
    std::string post(const std::string& target, const std::string& body, const std::string& headers)
    {
        // The length is sent for an empty body too, as 0: a POST without it is closed with no
        // reply.
        return ask("POST " + target + " HTTP/1.1\r\n" + host() + headers
                   + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    int luaCalls()
    {
        lua_State* L = game.engine->lua->getState();
        // The value is pushed on the stack of the engine's own Lua state, so it has to be popped
        // again. A global that is no number would read as 0.
        lua_getglobal(L, "calls");
        int calls = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return calls;
    }

    CDisplayStageFixture game;
    uint16_t port = 0;
    uint32_t time = 0;
    std::string token;
};

} // namespace

TEST_F(DebugServerTest, LogsItsAddressAndTokenOnce)
{
    const std::string log = game.takeLog();
    const std::string line = "[debug server] http://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // The second search starts one character after the first hit, so it finds just a repetition.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
    EXPECT_NE(log.find("X-Quorvel-Token: " + token), std::string::npos) << log;
    EXPECT_EQ(token.size(), 32u) << "128 bits in hex";
    EXPECT_NE(token, CDebugActorFactory::makeToken()) << "every server draws its own";
}

TEST_F(DebugServerTest, AnswersTheVariablesEscapedAndSortedByName)
{
    CQuorvelVariables& vars = game.vars();
    // The value holds a backslash, a line feed, a quote and a tab, to show which of them /var
    // changes and that /var/t.b changes none.
    vars.setString("t.b", "a\\b\nc\"d\te");
    vars.setString("t.a", "plain");
    std::string all = CLoopbackClient::bodyOf(get("/var"));
    EXPECT_EQ(all.compare(0, 3, "{\n\t"), 0) << all;
    // The last four characters are the closing quote, a line feed, the brace and a line feed: no
    // comma follows the last variable.
    EXPECT_EQ(all.substr(all.size() - 4), "\"\n}\n") << all;
    // The comma in front shows that another entry comes before t.a; the engine's own variables
    // starting with s. sort ahead of it.
    const size_t a = all.find(",\n\t\"t.a\": \"plain\"");
    const size_t b = all.find(",\n\t\"t.b\": \"a\\\\b\\nc\"d\te\"");
    EXPECT_NE(a, std::string::npos) << all;
    EXPECT_NE(b, std::string::npos) << "backslash doubled, line feed as \\n, nothing else escaped: " << all;
    EXPECT_LT(a, b);
    EXPECT_LT(all.find("\"s."), a) << "sorted by name";

    const std::string reply = get("/var/t.b");
    // The status line ends right after the number, with no reason phrase, and the next header
    // follows at once.
    EXPECT_EQ(reply.compare(0, 17, "HTTP/1.1 200\r\nDat"), 0) << reply;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
    EXPECT_EQ(CLoopbackClient::bodyOf(reply), "a\\b\nc\"d\te") << "one variable comes raw";
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/var/")), "undefined") << "the empty name";
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/var/t.none")), "undefined");

    // This drops the engine's own variables too, so the list has no entry at all and must still be
    // a closed pair of braces.
    vars.values.clear();
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/var")), "{\n}\n");
}

TEST_F(DebugServerTest, AnswersTheTraceAndTheMemoryOfSurfaces)
{
    // Shows that the script has got into sub.vsc, without which the trace below would mean
    // nothing.
    ASSERT_EQ(game.vars().getString("t.in"), "1");
    // Stopped in sub.vsc before its line 3; main.vsc goes on at line 8 on return. The innermost first.
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/trace")), "sub.vsc(3): \nmain.vsc(8): \n");
    {
        // The caret at the end of a long file's first part stands on a line of the rest, asked for
        // while the server alone is polled, with no frame to parse the rest meanwhile.
        std::string text;
        // One tag to a line, so that block numbers and line numbers run together. The text ends
        // with the first line that brings it to 307200 bytes or more.
        for (int line = 1; text.size() < (std::size_t(300) << 10); ++line)
            text += "[var name=t.line data=" + std::to_string(line) + "]\n";
        game.write("long.vsc", text);
        std::string name = "long.vsc";
        ASSERT_FALSE(game.engine->loadScript(name));
        const std::size_t firstPart = game.engine->scripts[name].size();
        game.engine->caret = CQuorvel::CCaret(name, static_cast<int>(firstPart));
        // A new caret is running; without the stop, the frames of the later requests would go on
        // through the long script.
        game.engine->caret.setStatus(CQuorvel::STATUS_STOP);
        // Not sent through get(), whose frames could parse the rest of the file before the server
        // needs it.
        CLoopbackClient client(port);
        client.send("GET /trace HTTP/1.1\r\n" + host() + "\r\n");
        EXPECT_EQ(CLoopbackClient::bodyOf(client.readReplies([this] { game.engine->pollDebugServer(); })),
                  "long.vsc(" + std::to_string(firstPart + 1) + "): \nmain.vsc(8): \n");
    }

    const std::string memory = CLoopbackClient::bodyOf(get("/memory_layer"));
    EXPECT_EQ(memory.find("bg.png,128,"), 0u) << "8 x 4 pixels of 4 bytes: " << memory;
    // The row of bg.png has a comma after its 128, so this needs a line that ends with the number.
    EXPECT_NE(memory.find(",128\n"), std::string::npos) << "the total of the active surfaces: " << memory;
}

TEST_F(DebugServerTest, ServesTheFilesBelowItsFolder)
{
    struct Case {
        const char* target;
        const char* body;
        const char* type;
    };
    // A target ending in a slash gets the index.html of that folder. A plus and %20 both stand for
    // the space in "a b.css", and capitals in the extension change neither the file found nor its
    // type.
    const Case cases[] = {
        { "/", "<p>root</p>", "text/html" },
        { "/index.html", "<p>root</p>", "text/html" },
        { "/docs/", "<p>docs</p>", "text/html" },
        { "/a+b.css", "p {}", "text/css" },
        { "/a%20b.CSS", "p {}", "text/css" },
    };
    for (const Case& c : cases) {
        const std::string reply = get(c.target);
        EXPECT_EQ(reply.compare(0, 14, "HTTP/1.1 200\r\n"), 0) << c.target << ": " << reply;
        EXPECT_NE(reply.find(std::string("\r\nContent-Type: ") + c.type + "\r\n"), std::string::npos) << c.target;
        EXPECT_EQ(CLoopbackClient::bodyOf(reply), c.body) << c.target;
    }
    const std::string picture = get("/pic.png");
    EXPECT_NE(picture.find("\r\nContent-Type: image/png\r\n"), std::string::npos);
    // A PNG file starts with a byte that is not text, followed by the letters PNG, so the
    // comparison starts at 1.
    EXPECT_EQ(CLoopbackClient::bodyOf(picture).compare(1, 3, "PNG"), 0);
}

TEST_F(DebugServerTest, RefusesNamesOutsideItsFolderLikeMissingFiles)
{
    // main.vsc lies one folder up from web/, beside the game's other files.
    const char* targets[] = {
        "/missing.html",
        "/../main.vsc",
        "/docs/../../main.vsc",
        "/%2e%2e/main.vsc",
        "/docs/%2E%2e/%2e%2e/main.vsc",
        "/..%2fmain.vsc",
        "/..%5cmain.vsc",
        "/..\\main.vsc",
        "//etc/passwd",
        "/%2fetc/passwd",
        "/C:/main.vsc",
        "/~/main.vsc",
        "/index.html%00.png",
        "/./index.html",
    };
    // The client sends each target as written, where a browser would fold the dots away first.
    // "/./index.html" names a file that exists and is refused all the same, and an encoded zero
    // byte must not cut the name short to index.html.
    for (const char* target : targets) {
        const std::string reply = get(target);
        EXPECT_EQ(reply.compare(0, 14, "HTTP/1.1 404\r\n"), 0) << target << ": " << reply;
        EXPECT_EQ(CLoopbackClient::bodyOf(reply), "404 Not Found") << target;
    }
    std::string name;
    // Asked directly, without a request: the result says whether the target is accepted, and name
    // receives the path below the given root.
    EXPECT_TRUE(CDebugActor::staticFileName("web", "/docs/", name));
    EXPECT_EQ(name, "web/docs/index.html");
    EXPECT_TRUE(CDebugActor::staticFileName("", "", name));
    EXPECT_EQ(name, "index.html") << "never \"/index.html\", which the system would take from its root";
}

TEST_F(DebugServerTest, RefusesLinksThatLeadOutOfItsFolderLikeMissingFiles)
{
    CTempFolder outside;
    outside.write("secret.txt", "secret");
    outside.write("dir/secret.txt", "secret");
    const std::filesystem::path web = game.game.path() / "web";
    // Two links lead to another folder altogether, by file and by directory. up.vsc is relative,
    // so it resolves from web/ to the game's own script, which lies outside the served folder as
    // well.
    std::filesystem::create_symlink(outside.path() / "secret.txt", web / "passwd.txt");
    std::filesystem::create_directory_symlink(outside.path() / "dir", web / "out");
    std::filesystem::create_symlink("../main.vsc", web / "up.vsc");
    // These two stay inside web/ and must go on working, so refusing every link would fail the
    // test.
    std::filesystem::create_symlink("index.html", web / "same.html");
    std::filesystem::create_directory_symlink("docs", web / "alias");
    // The name in capitals is here because names are found whatever their case: the file reached
    // that way needs the same check.
    const char* refused[] = {
        "/passwd.txt",
        "/PASSWD.TXT",
        "/out/secret.txt",
        "/up.vsc",
    };
    for (const char* target : refused) {
        const std::string reply = get(target);
        EXPECT_EQ(reply.compare(0, 14, "HTTP/1.1 404\r\n"), 0) << target << ": " << reply;
        EXPECT_EQ(CLoopbackClient::bodyOf(reply), "404 Not Found") << target;
    }
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/same.html")), "<p>root</p>") << "a link that stays inside is served";
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/alias/")), "<p>docs</p>");
}

namespace {

size_t residentBytes()
{
    // The first two numbers are the total and the resident size, counted in pages, hence the
    // multiplication below.
    std::ifstream statm("/proc/self/statm");
    size_t total = 0;
    size_t resident = 0;
    statm >> total >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t openDescriptors()
{
    size_t count = 0;
    // The iterator holds a descriptor of its own while it counts. It is in every count, so it
    // cancels out when two are compared.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace

TEST_F(DebugServerTest, AClientThatNeverReadsCannotMakeTheGameHoldItsReplies)
{
    // The clock stands still, so no idle limit ends the connection: the backlog alone must hold.
    CFakeClock clock;
    CScopedClock scoped(clock);
    std::string big(3u << 20, '\0');
    // Within 4096 bytes the pattern repeats every 256, and each following block is shifted by one:
    // byte 0 is 0 and byte 4096 is 1. Neighbouring pieces that change places therefore show in the
    // comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 4096);
    game.write("web/big.png", big);

    CLoopbackClient client(port);
    ASSERT_TRUE(client.connected());
    const std::string request = "GET /big.png HTTP/1.1\r\n" + host() + "\r\n";
    std::string requests;
    // All the requests go over one connection, so the cap on connections cannot help here.
    for (int i = 0; i < 400; ++i)
        requests += request;
    // Measured after the file contents and the requests are built, so that the test's own strings
    // are not counted as growth.
    const size_t before = residentBytes();
    const size_t descriptorsBefore = openDescriptors();
    size_t sent = 0;
    size_t mostDescriptors = 0;
    size_t mostQueued = 0;
    for (int round = 0; round < 400; ++round) {
        // The client reads nothing, so the system's buffers fill up and a send may take just a
        // part. The next round goes on from there; once all is sent, substr gives an empty string.
        sent += client.sendSome(requests.substr(sent));
        frame();
        // The peak over all rounds is kept, since a queue that grew and shrank again would not
        // show at the end.
        for (const auto& [socket, actor] : game.engine->debugServer->clients)
            mostQueued = std::max(mostQueued, actor->queuedBytes());
        mostDescriptors = std::max(mostDescriptors, openDescriptors());
    }
    // 400 replies of 3 MB would be 1.2 GB.
    EXPECT_LE(mostQueued, CActor::SEND_BACKLOG_LIMIT + CActor::FILE_PIECE_SIZE + 4096);
    // 64 MB of growth would hold no more than 21 of the 400 replies, which leaves room for other
    // allocations without letting the replies pile up.
    EXPECT_LT(residentBytes(), before + (64u << 20));
    EXPECT_LE(mostDescriptors, descriptorsBefore + 8) << "no file opened for each waiting request";
    ASSERT_EQ(game.engine->debugServer->clients.size(), 1u) << "the connection itself stays";

    // Now the client reads, and the waiting replies must still come out whole.
    const std::string replies = client.readReplies(poll(), 2);
    // Starting at 1 skips the status line of the first reply.
    const size_t second = replies.find("HTTP/1.1 200\r\n", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(CLoopbackClient::bodyOf(replies.substr(0, second)), big) << "the file went out whole, piece by piece";
    // Part of the third reply may have arrived behind the second, so just the length of the file
    // is compared.
    EXPECT_EQ(CLoopbackClient::bodyOf(replies.substr(second)).substr(0, big.size()), big);
}

TEST_F(DebugServerTest, IdleHalfRequestsNeitherLockTheServerNorPileUp)
{
    // No idle limit passes meanwhile: the cap on connections alone must let a new client in.
    CFakeClock clock;
    CScopedClock scoped(clock);
    // Held until the end of the test, since destroying a client would end its connection and free
    // the place it is meant to occupy.
    std::vector<std::unique_ptr<CLoopbackClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<CLoopbackClient>(port));
        ASSERT_TRUE(idle.back()->connected());
        // The request breaks off inside its Host header and is never completed.
        idle.back()->send("GET /var/t.x HTTP/1.1\r\nHost: 127.");
        // A frame after every 16 clients lets the server accept them before more arrive. The clock
        // moves by one each time, so earlier batches have been idle longer; the last 8 of the 200
        // get the frame after the loop.
        if (i % 16 == 15) {
            clock.now += 1;
            frame();
        }
    }
    clock.now += 1;
    frame();
    EXPECT_LE(game.engine->debugServer->clients.size(), CServerSocket::CONNECTION_LIMIT);

    game.vars().setString("t.x", "fresh");
    CLoopbackClient fresh(port);
    ASSERT_TRUE(fresh.connected());
    fresh.send("GET /var/t.x HTTP/1.1\r\n" + host() + "\r\n");
    int frames = 0;
    // The clock moves by one per frame, so the limit of five frames below also bounds how much
    // time the idle connections are given to expire.
    const std::string reply = fresh.readReplies([&] {
        ++frames;
        clock.now += 1;
        frame();
    });
    EXPECT_EQ(CLoopbackClient::bodyOf(reply), "fresh");
    EXPECT_LE(frames, 5) << "answered at once, not after the idle ones time out";
    // The function given is empty: no further frame runs, so the server must have closed this
    // connection already.
    EXPECT_TRUE(idle.front()->waitForClose([] { })) << "the connection idle the longest made room";
}

TEST_F(DebugServerTest, AnswersARequestSplitOverFramesAndPipelinedRequestsInOrder)
{
    game.vars().setString("t.one", "1");
    game.vars().setString("t.two", "2");
    CLoopbackClient client(port);
    ASSERT_TRUE(client.connected());
    // The first cut falls inside the protocol name, the second after a complete header line but
    // before the blank line that ends the headers.
    client.send("GET /var/t.one HT");
    for (int i = 0; i < 5; ++i)
        frame();
    client.send("TP/1.1\r\n" + host());
    for (int i = 0; i < 5; ++i)
        frame();
    // With no frames run during the read, this looks just at what the ten frames above have sent.
    EXPECT_EQ(client.readReplies([] { }, 1), "") << "nothing before the request is whole";
    // The same bytes end the first request and bring the whole second one, so the server must keep
    // what follows a finished request.
    client.send("\r\nGET /var/t.two HTTP/1.1\r\n" + host() + "\r\n");
    const std::string replies = client.readReplies(poll(), 2);
    // The body "1" is followed directly by the next status line, which proves both the order and
    // that nothing is sent in between.
    const size_t first = replies.find("\r\n\r\n1HTTP/1.1 200\r\n");
    EXPECT_NE(first, std::string::npos) << replies;
    EXPECT_EQ(replies.substr(replies.size() - 5), "\r\n\r\n2") << replies;
}

TEST_F(DebugServerTest, RunsLuaSentWithTheToken)
{
    EXPECT_EQ(CLoopbackClient::bodyOf(post("/lua/f", "", tokenHeader())), "f ran 1")
        << "an empty chunk, then the function, whose reply is the text it set";
    // No function is named in the target, so nothing sets a reply and the body is empty.
    EXPECT_EQ(CLoopbackClient::bodyOf(post("/lua", "calls = 10", tokenHeader())), "") << "the chunk alone";
    // The chunk doubles 10 to 20 and f adds one, giving 21. Had f run first, its text would say
    // 11.
    EXPECT_EQ(CLoopbackClient::bodyOf(post("/lua/f", "calls = calls * 2", tokenHeader())), "f ran 21");
    EXPECT_NE(CLoopbackClient::bodyOf(post("/lua/f", "this is no Lua", tokenHeader())), "")
        << "the error of the chunk";
    EXPECT_EQ(luaCalls(), 21) << "a chunk that does not compile calls nothing";
    EXPECT_EQ(CLoopbackClient::bodyOf(post("/other", "calls = 0", tokenHeader())), "") << "other targets run nothing";
    EXPECT_EQ(luaCalls(), 21);
}

TEST_F(DebugServerTest, RunsNothingWithoutTheRightToken)
{
    // One changed digit at the end keeps the length right, so a comparison that stops early would
    // let it through.
    std::string wrong = token;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    const std::string refusals[] = {
        "",
        "X-Quorvel-Token: " + wrong + "\r\n",
        "X-Quorvel-Token: " + token.substr(1) + "\r\n",
        "X-Quorvel-Token: \r\n",
    };
    for (const std::string& headers : refusals) {
        const std::string reply = post("/lua/f", "calls = 100", headers);
        EXPECT_EQ(reply.compare(0, 14, "HTTP/1.1 403\r\n"), 0) << headers << reply;
        // Writing the font cache changes the game's folder, so this GET needs the token, unlike
        // /var and /trace.
        EXPECT_EQ(get("/font_cache", headers).compare(0, 14, "HTTP/1.1 403\r\n"), 0) << headers;
    }
    EXPECT_EQ(luaCalls(), 0);
    // Checked before the accepted request below, which is allowed to write there.
    EXPECT_FALSE(std::filesystem::exists(game.game.path() / "_font_cache"));
    EXPECT_EQ(get("/font_cache", tokenHeader()).compare(0, 14, "HTTP/1.1 200\r\n"), 0);
}

TEST_F(DebugServerTest, RefusesRequestsNamingAnotherHostOrComingFromAnotherSite)
{
    const std::string p = std::to_string(port);
    // In order: no host, a foreign one, the right name without a port and with the wrong one; then
    // a good host with a foreign origin, a null one, one with another scheme, and one that merely
    // begins like the right address.
    const std::string refused[] = {
        "",
        "Host: evil.example:" + p + "\r\n",
        "Host: localhost\r\n",
        "Host: localhost:" + std::to_string(port + 1) + "\r\n",
        "Host: 127.0.0.1:" + p + "\r\nOrigin: http://evil.example\r\n",
        "Host: 127.0.0.1:" + p + "\r\nOrigin: null\r\n",
        "Host: 127.0.0.1:" + p + "\r\nOrigin: https://localhost:" + p + "\r\n",
        "Host: 127.0.0.1:" + p + "\r\nOrigin: http://localhost:" + p + ".evil.example\r\n",
    };
    for (const std::string& headers : refused) {
        // The right token is sent, so the refusal comes from the host or the origin alone. post()
        // is of no use here, as it adds a good Host header itself.
        const std::string request = "POST /lua/f HTTP/1.1\r\n" + headers + tokenHeader() + "Content-Length: 0\r\n\r\n";
        EXPECT_EQ(ask(request).compare(0, 14, "HTTP/1.1 403\r\n"), 0) << headers;
        EXPECT_EQ(ask("GET /var HTTP/1.1\r\n" + headers + "\r\n").compare(0, 14, "HTTP/1.1 403\r\n"), 0) << headers;
    }
    EXPECT_EQ(luaCalls(), 0);
    // The host name is compared without regard to case, and the IPv6 loopback address counts
    // although the client connected in the same way as before.
    const std::string accepted[] = {
        "Host: LocalHost:" + p + "\r\nOrigin: http://localhost:" + p + "\r\n",
        "Host: [::1]:" + p + "\r\nOrigin: http://[::1]:" + p + "\r\n",
        "Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p + "\r\n",
    };
    for (const std::string& headers : accepted) {
        const std::string request = "POST /lua/f HTTP/1.1\r\n" + headers + tokenHeader() + "Content-Length: 0\r\n\r\n";
        EXPECT_EQ(ask(request).compare(0, 14, "HTTP/1.1 200\r\n"), 0) << headers;
    }
    // Each of the three accepted requests ran f once; the refused ones had left the count at 0.
    EXPECT_EQ(luaCalls(), 3);
}

TEST_F(DebugServerTest, ClosesAPostWithoutContentLengthAndRunsNothing)
{
    CLoopbackClient client(port);
    ASSERT_TRUE(client.connected());
    // The chunk is sent right behind the headers, but with no length the server cannot know where
    // it ends.
    client.send("POST /lua/f HTTP/1.1\r\n" + host() + tokenHeader() + "\r\ncalls = 50");
    EXPECT_TRUE(client.waitForClose(poll()));
    // Not even an error status is sent before the connection closes.
    EXPECT_EQ(client.received(), "");
    EXPECT_EQ(luaCalls(), 0);
}

TEST_F(DebugServerTest, KeepsTheServerForAPortOutOfRange)
{
    // The address is compared, so a server stopped and made again on the old port would not pass
    // for the one kept.
    CServerSocket* running = game.engine->debugServer.get();
    // 1023 and 49152 lie right beside the range of registered ports, 1024 to 49151, so a limit off
    // by one shows.
    for (const char* server : { "80", "60000", "-1", "1023", "49152" }) {
        // The tag runs at once from a block built here, since the game's own script has stopped.
        game.engine->executeTag(CScriptBlock("debug", CParamMap({ { "server", server } }), 1), false);
        EXPECT_EQ(game.engine->debugServer.get(), running) << server;
    }
    game.vars().setString("t.x", "still");
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/var/t.x")), "still");
}

TEST(DebugServer, APortTakenByAnotherProgramLeavesTheGameGoingAndIsLoggedOnce)
{
    // Another program listens on the port first. Test programs run side by side: a port found free may
    // be taken before this listener binds it, so another is tried.
    uint16_t port = 0;
    int other = -1;
    // The loop ends with the first listener that opens, and after fifty failures the assertion
    // below ends the test.
    for (int tries = 0; tries < 50 && other < 0; ++tries) {
        port = CLoopbackClient::freePort();
        int error = 0;
        LISTEN_STEP step;
        other = openLoopbackListener(false, port, 1, error, step);
    }
    ASSERT_GE(other, 0);

    CDisplayStageFixture game;
    game.bootWith("[debug server=" + std::to_string(port) + "]\n[var name=t.after data=1]\n[wait time=100]\n"
                  "[var name=t.later data=1]\n[stop]\n");
    // Long enough for the wait of 100 to pass, so t.later shows that frames go on after the
    // failure, not just the tag's own frame.
    game.framesUntil(0, 400);
    EXPECT_EQ(game.vars().getString("t.after"), "1");
    EXPECT_EQ(game.vars().getString("t.later"), "1");
    ASSERT_TRUE(game.engine->debugServer);
    EXPECT_EQ(game.engine->debugServer->errorStep, CServerSocket::STEP_BIND);
    const std::string log = game.takeLog();
    const std::string failure = "[debug server] port " + std::to_string(port) + ": step 246";
    ASSERT_NE(log.find(failure), std::string::npos) << log;
    EXPECT_EQ(log.find(failure, log.find(failure) + 1), std::string::npos) << "once, not every frame: " << log;
    // Closing the test's own listener frees the port. One more frame, 16 after the last, is enough
    // for the server to take it without a new tag.
    closeSocket(other);
    game.frame(416);
    EXPECT_TRUE(game.engine->debugServer->isListening()) << "the next poll after the port is free listens";
}
