// The debug HTTP server on the real engine and stage, as the [debug] tag starts it and the frame polls
// it: its routes, its files, its Lua, and what it refuses.
#include "core/QuorvelVariables.h"
#include "engine/debug/DebugActor.h"
#include "engine/debug/DebugActorFactory.h"
#include "lua/Lua.h"
#include "net/ServerSocket.h"
#include "platform/Socket.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/LoopbackClient.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace quorvel;

namespace {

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
        token = game.engine->debugActorFactory->getToken();
    }

    void frame() { game.frame(time += 16); }
    std::function<void()> poll()
    {
        return [this] { frame(); };
    }

    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
    std::string tokenHeader() const { return "X-Quorvel-Token: " + token + "\r\n"; }

    // One request on a new connection; the whole reply.
    std::string ask(const std::string& request)
    {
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
        return ask("POST " + target + " HTTP/1.1\r\n" + host() + headers
                   + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    int luaCalls()
    {
        lua_State* L = game.engine->lua->getState();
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
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
    EXPECT_NE(log.find("X-Quorvel-Token: " + token), std::string::npos) << log;
    EXPECT_EQ(token.size(), 32u) << "128 bits in hex";
    EXPECT_NE(token, CDebugActorFactory::makeToken()) << "every server draws its own";
}

TEST_F(DebugServerTest, AnswersTheVariablesEscapedAndSortedByName)
{
    CQuorvelVariables& vars = game.vars();
    vars.setString("t.b", "a\\b\nc\"d\te");
    vars.setString("t.a", "plain");
    std::string all = CLoopbackClient::bodyOf(get("/var"));
    EXPECT_EQ(all.compare(0, 3, "{\n\t"), 0) << all;
    EXPECT_EQ(all.substr(all.size() - 4), "\"\n}\n") << all;
    const size_t a = all.find(",\n\t\"t.a\": \"plain\"");
    const size_t b = all.find(",\n\t\"t.b\": \"a\\\\b\\nc\"d\te\"");
    EXPECT_NE(a, std::string::npos) << all;
    EXPECT_NE(b, std::string::npos) << "backslash doubled, line feed as \\n, nothing else escaped: " << all;
    EXPECT_LT(a, b);
    EXPECT_LT(all.find("\"s."), a) << "sorted by name";

    const std::string reply = get("/var/t.b");
    EXPECT_EQ(reply.compare(0, 17, "HTTP/1.1 200\r\nDat"), 0) << reply;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
    EXPECT_EQ(CLoopbackClient::bodyOf(reply), "a\\b\nc\"d\te") << "one variable comes raw";
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/var/")), "undefined") << "the empty name";
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/var/t.none")), "undefined");

    vars.values.clear();
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/var")), "{\n}\n");
}

TEST_F(DebugServerTest, AnswersTheTraceAndTheMemoryOfSurfaces)
{
    ASSERT_EQ(game.vars().getString("t.in"), "1");
    // Stopped in sub.vsc before its line 3; main.vsc goes on at line 8 on return. The innermost first.
    EXPECT_EQ(CLoopbackClient::bodyOf(get("/trace")), "sub.vsc(3): \nmain.vsc(8): \n");

    const std::string memory = CLoopbackClient::bodyOf(get("/memory_layer"));
    EXPECT_EQ(memory.find("bg.png,128,"), 0u) << "8 x 4 pixels of 4 bytes: " << memory;
    EXPECT_NE(memory.find(",128\n"), std::string::npos) << "the total of the active surfaces: " << memory;
}

TEST_F(DebugServerTest, ServesTheFilesBelowItsFolder)
{
    struct Case {
        const char* target;
        const char* body;
        const char* type;
    };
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
    for (const char* target : targets) {
        const std::string reply = get(target);
        EXPECT_EQ(reply.compare(0, 14, "HTTP/1.1 404\r\n"), 0) << target << ": " << reply;
        EXPECT_EQ(CLoopbackClient::bodyOf(reply), "404 Not Found") << target;
    }
    std::string name;
    EXPECT_TRUE(CDebugActor::staticFileName("web", "/docs/", name));
    EXPECT_EQ(name, "web/docs/index.html");
    EXPECT_TRUE(CDebugActor::staticFileName("", "", name));
    EXPECT_EQ(name, "index.html") << "never \"/index.html\", which the system would take from its root";
}

TEST_F(DebugServerTest, AnswersARequestSplitOverFramesAndPipelinedRequestsInOrder)
{
    game.vars().setString("t.one", "1");
    game.vars().setString("t.two", "2");
    CLoopbackClient client(port);
    ASSERT_TRUE(client.connected());
    client.send("GET /var/t.one HT");
    for (int i = 0; i < 5; ++i)
        frame();
    client.send("TP/1.1\r\n" + host());
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(client.readReplies([] { }, 1), "") << "nothing before the request is whole";
    client.send("\r\nGET /var/t.two HTTP/1.1\r\n" + host() + "\r\n");
    const std::string replies = client.readReplies(poll(), 2);
    const size_t first = replies.find("\r\n\r\n1HTTP/1.1 200\r\n");
    EXPECT_NE(first, std::string::npos) << replies;
    EXPECT_EQ(replies.substr(replies.size() - 5), "\r\n\r\n2") << replies;
}

TEST_F(DebugServerTest, RunsLuaSentWithTheToken)
{
    EXPECT_EQ(CLoopbackClient::bodyOf(post("/lua/f", "", tokenHeader())), "f ran 1")
        << "an empty chunk, then the function, whose reply is the text it set";
    EXPECT_EQ(CLoopbackClient::bodyOf(post("/lua", "calls = 10", tokenHeader())), "") << "the chunk alone";
    EXPECT_EQ(CLoopbackClient::bodyOf(post("/lua/f", "calls = calls * 2", tokenHeader())), "f ran 21");
    EXPECT_NE(CLoopbackClient::bodyOf(post("/lua/f", "this is no Lua", tokenHeader())), "")
        << "the error of the chunk";
    EXPECT_EQ(luaCalls(), 21) << "a chunk that does not compile calls nothing";
    EXPECT_EQ(CLoopbackClient::bodyOf(post("/other", "calls = 0", tokenHeader())), "") << "other targets run nothing";
    EXPECT_EQ(luaCalls(), 21);
}

TEST_F(DebugServerTest, RunsNothingWithoutTheRightToken)
{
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
        EXPECT_EQ(get("/font_cache", headers).compare(0, 14, "HTTP/1.1 403\r\n"), 0) << headers;
    }
    EXPECT_EQ(luaCalls(), 0);
    EXPECT_FALSE(std::filesystem::exists(game.game.path() / "_font_cache"));
    EXPECT_EQ(get("/font_cache", tokenHeader()).compare(0, 14, "HTTP/1.1 200\r\n"), 0);
}

TEST_F(DebugServerTest, RefusesRequestsNamingAnotherHostOrComingFromAnotherSite)
{
    const std::string p = std::to_string(port);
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
        const std::string request = "POST /lua/f HTTP/1.1\r\n" + headers + tokenHeader() + "Content-Length: 0\r\n\r\n";
        EXPECT_EQ(ask(request).compare(0, 14, "HTTP/1.1 403\r\n"), 0) << headers;
        EXPECT_EQ(ask("GET /var HTTP/1.1\r\n" + headers + "\r\n").compare(0, 14, "HTTP/1.1 403\r\n"), 0) << headers;
    }
    EXPECT_EQ(luaCalls(), 0);
    const std::string accepted[] = {
        "Host: LocalHost:" + p + "\r\nOrigin: http://localhost:" + p + "\r\n",
        "Host: [::1]:" + p + "\r\nOrigin: http://[::1]:" + p + "\r\n",
        "Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p + "\r\n",
    };
    for (const std::string& headers : accepted) {
        const std::string request = "POST /lua/f HTTP/1.1\r\n" + headers + tokenHeader() + "Content-Length: 0\r\n\r\n";
        EXPECT_EQ(ask(request).compare(0, 14, "HTTP/1.1 200\r\n"), 0) << headers;
    }
    EXPECT_EQ(luaCalls(), 3);
}

TEST_F(DebugServerTest, ClosesAPostWithoutContentLengthAndRunsNothing)
{
    CLoopbackClient client(port);
    ASSERT_TRUE(client.connected());
    client.send("POST /lua/f HTTP/1.1\r\n" + host() + tokenHeader() + "\r\ncalls = 50");
    EXPECT_TRUE(client.waitForClose(poll()));
    EXPECT_EQ(client.received(), "");
    EXPECT_EQ(luaCalls(), 0);
}

TEST_F(DebugServerTest, KeepsTheServerForAPortOutOfRange)
{
    CServerSocket* running = game.engine->debugServer.get();
    for (const char* server : { "80", "60000", "-1", "1023", "49152" }) {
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
    game.framesUntil(0, 400);
    EXPECT_EQ(game.vars().getString("t.after"), "1");
    EXPECT_EQ(game.vars().getString("t.later"), "1");
    ASSERT_TRUE(game.engine->debugServer);
    EXPECT_EQ(game.engine->debugServer->errorStep, CServerSocket::STEP_BIND);
    const std::string log = game.takeLog();
    const std::string failure = "[debug server] port " + std::to_string(port) + ": step 246";
    ASSERT_NE(log.find(failure), std::string::npos) << log;
    EXPECT_EQ(log.find(failure, log.find(failure) + 1), std::string::npos) << "once, not every frame: " << log;
    closeSocket(other);
    game.frame(416);
    EXPECT_TRUE(game.engine->debugServer->isListening()) << "the next poll after the port is free listens";
}
