// [unison] against a fake save server on 127.0.0.1: which copy wins, the server's refusals and bad
// replies, and a server that stalls.
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/QuorvelVariables.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedRequestLimits.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

using Reply = CLoopbackHttpServer::CReply;

// Runs [unison] on a booted engine with a save folder of its own. The whole exchange ends inside
// executeTag(), so a test reads the result, the files and the server's requests right after run(),
// without any update().
struct CUnison : CEngineFixture {
    CUnison()
    {
        write("main.vsc", "");
        EXPECT_FALSE(boot());
        // Set before the tag runs, so that "slot/save01.dat" is looked for beneath `saves`.
        CDynamicVariables::getInstance()->set("SaveDataPath", saves.path().string());
        // A marker: success leaves it as it is, so a test can tell an untouched result from an
        // empty one.
        vars().setString("s.result", "before");
        takeLog();
    }
    void run(CLoopbackHttpServer& server)
    {
        // The name, id and password contain a space or an &, so a value put into the query without
        // escaping would change the request.
        engine->executeTag(CScriptBlock("unison",
                                        CParamMap { { "file", "slot/save01.dat" }, { "server", server.url("/sync.php") },
                                                    { "appname", "My Game" }, { "id", "u&1" }, { "pass", "p w" } },
                                        1),
                           false);
    }
    CTempFolder saves;
};

TEST(SaveExchange, TheNewerCopyWins)
{
    {
        SCOPED_TRACE("no local file: the server's copy is downloaded into the save folder");
        CUnison u;
        CLoopbackHttpServer server;
        // The first answer gives the time of the server's copy, which decides what the second
        // request does. With no local file the server's copy wins.
        server.addReply(CLoopbackHttpServer::response(200, "OK,1700000000"));
        server.addReply(CLoopbackHttpServer::response(200, "server bytes"));
        u.run(server);
        EXPECT_EQ(u.saves.read("slot/save01.dat"), "server bytes");
        EXPECT_EQ(u.vars().getString("s.result"), "before") << "success leaves s.result alone";
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        // The values are percent-escaped here, and the file name is sent without its folder
        // "slot/".
        EXPECT_EQ(requests[0].rfind("GET /sync.php?mode=info&appname=My%20Game&id=u%261&pass=p%20w&filename=save01.dat "
                                    "HTTP/1.1\r\n", 0),
                  0u);
        EXPECT_EQ(requests[1].rfind("GET /sync.php?mode=down&", 0), 0u);
        EXPECT_EQ(u.takeLog().find("p w"), std::string::npos) << "the password never reaches the log";
    }
    {
        SCOPED_TRACE("a newer local file is uploaded");
        CUnison u;
        u.saves.write("slot/save01.dat", std::string("local\0bytes", 11));
        CLoopbackHttpServer server;
        // A time of 5 is older than a file written just now, so the local copy wins.
        server.addReply(CLoopbackHttpServer::response(200, "OK,5"));
        server.addReply(CLoopbackHttpServer::response(200, "OK,stored"));
        u.run(server);
        EXPECT_EQ(u.vars().getString("s.result"), "before");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        const std::string& upload = requests[1];
        EXPECT_EQ(upload.rfind("POST /sync.php HTTP/1.1\r\n", 0), 0u);
        // In the form the same values go unescaped. The filename field has the bare name while the
        // file part keeps the folder. No value is expected for filetime, as it depends on when the
        // file was written.
        const std::string fields[] = {
            "name=\"mode\"\r\n\r\nup\r\n", "name=\"appname\"\r\n\r\nMy Game\r\n", "name=\"id\"\r\n\r\nu&1\r\n",
            "name=\"pass\"\r\n\r\np w\r\n", "name=\"filename\"\r\n\r\nsave01.dat\r\n", "name=\"filetime\"\r\n\r\n",
            "name=\"file\"; filename=\"slot/save01.dat\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                + std::string("local\0bytes", 11) + "\r\n",
        };
        size_t at = 0;
        for (const std::string& field : fields) {
            // Searching on from the last hit also checks the order of the fields.
            at = upload.find(field, at);
            ASSERT_NE(at, std::string::npos) << field;
        }
    }
    {
        SCOPED_TRACE("equal times change nothing");
        CUnison u;
        u.saves.write("slot/save01.dat", "local");
        // Read back from the file just written and then given as the server's time, which makes
        // the two copies equally old. One request is then all there is: neither an upload nor a
        // download follows.
        const auto time = CFile::getLastWriteTime((u.saves.path() / "slot" / "save01.dat").string(), nullptr,
                                                  CHARSET_UTF_8);
        CLoopbackHttpServer server;
        server.addReply(CLoopbackHttpServer::response(200, "OK," + std::to_string(time)));
        u.run(server);
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(u.saves.read("slot/save01.dat"), "local");
        EXPECT_EQ(u.vars().getString("s.result"), "before");
    }
}

TEST(SaveExchange, RefusalsAndBadRepliesBecomeTheResultAndKeepTheLocalFile)
{
    struct Case {
        const char* why;
        std::vector<std::string> replies;
        std::string result;
    };
    // The time in the first answer picks the path: 99999999999 is later than the local file and
    // leads to a download, 1 is earlier and leads to an upload. The cases with a single reply end
    // at that first answer. The short download promises 50 bytes and sends 4.
    const Case cases[] = {
        { "the server refuses", { CLoopbackHttpServer::response(200, "NG,wrong password") }, "wrong password" },
        { "OK without a time", { CLoopbackHttpServer::response(200, "OK") },
          "情報取得中にサーバが不正な応答を返しました" },
        { "a time that is not a number", { CLoopbackHttpServer::response(200, "OK,12abc") },
          "情報取得中にサーバが不正な応答を返しました" },
        { "an error page is not written as the save",
          { CLoopbackHttpServer::response(200, "OK,99999999999"), CLoopbackHttpServer::response(404, "not found") },
          "サーバとの通信中に問題が発生しました" },
        { "a download cut short", { CLoopbackHttpServer::response(200, "OK,99999999999"),
                                    "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npart" },
          "サーバとの通信中に問題が発生しました" },
        { "an upload the server refuses", { CLoopbackHttpServer::response(200, "OK,1"),
                                            CLoopbackHttpServer::response(200, "NG,full") }, "full" },
        { "an upload answered with nonsense", { CLoopbackHttpServer::response(200, "OK,1"),
                                                CLoopbackHttpServer::response(200, "what") },
          "アップロード中にサーバが不正な応答を返しました" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CUnison u;
        u.saves.write("slot/save01.dat", "local");
        CLoopbackHttpServer server;
        for (const std::string& reply : c.replies)
            server.addReply(reply, true);
        u.run(server);
        EXPECT_EQ(u.vars().getString("s.result"), c.result);
        EXPECT_NE(u.takeLog().find(c.result), std::string::npos) << "the result is logged";
        // The download cases matter most here: the save may be replaced only by a complete body
        // from a good answer.
        EXPECT_EQ(u.saves.read("slot/save01.dat"), "local");
        EXPECT_FALSE(std::filesystem::exists(u.saves.path() / "slot" / "save01.dat.part"));
    }
}

TEST(SaveExchange, AStalledServerEndsTheExchangeAtTheBound)
{
    CUnison u;
    CLoopbackHttpServer server;
    server.addReply(Reply { "", false, true });
    // Each 1 ms pause of the wait counts a second: the bound comes after a few dozen polls.
    CFakeClock clock;
    // Each pause of 1 ms counts as 1 + 999 ms, so the 40 pauses allowed below stand for 40 seconds
    // at most.
    clock.oversleep = 999;
    // Installed after the engine has booted, so that only the exchange runs on the fake clock, and
    // declared after `clock`, so that it is gone before the clock is.
    CScopedClock scoped(clock);
    u.run(server);
    EXPECT_EQ(u.vars().getString("s.result"), "サーバとの通信中に問題が発生しました");
    EXPECT_LE(clock.sleeps.size(), 40u);
}

TEST(SaveExchange, ATricklingServerIsEndedByTheWholeRequestLimit)
{
    CScopedRequestLimits restore;
    // The limits are changed after `restore` is made, as they are shared by the whole process. No
    // fake clock is used, so the 500 ms are really waited for.
    CRequestTimer::limits.requestMs = 500;
    CRequestTimer::limits.noProgressMs = 1000000;
    CUnison u;
    u.saves.write("slot/save01.dat", "local");
    CLoopbackHttpServer server;
    CLoopbackHttpServer::CReply reply;
    // The 1000 spaces at 20 ms each stretch the reply to more than 20 seconds, far beyond the
    // limit, although bytes keep coming.
    reply.bytes = CLoopbackHttpServer::response(200, "OK,99999999999" + std::string(1000, ' '));
    reply.trickleMs = 20;
    server.addReply(reply);
    u.run(server);
    EXPECT_EQ(u.vars().getString("s.result"), "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(u.saves.read("slot/save01.dat"), "local");
}

TEST(SaveExchange, ANameThatLeavesTheSaveFolderIsRefusedBeforeAnythingIsSent)
{
    // The line break at the end makes the expected log line stop there.
    const std::string temporary = " is shaped like a temporary file of the engine\n";
    const struct {
        const char* name;
        // The line that tells why, when one does.
        std::string line;
    } cases[] = {
        { "../x.dat", "" },
        { "slot/../../x.dat", "" },
        { "..\\x.dat", "" },
        { "/tmp/x.dat", "" },
        { "", "" },
        // The write door's temporary files: the download would be refused only once the server answered.
        { "slot/.quorvel-0123456789abcdef.tmp", "unison: slot/.quorvel-0123456789abcdef.tmp" + temporary },
        { ".QUORVEL-0123456789ABCDEF.PART", "unison: .QUORVEL-0123456789ABCDEF.PART" + temporary },
    };
    // Covers leaving by .., also from inside a subfolder and with a backslash, an absolute path
    // and no name. The capital letters in the last name show that the temporary shape is matched
    // without regard to case.
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        CUnison u;
        CLoopbackHttpServer server;
        // Good replies stand ready, so a name that got through would complete its download and be
        // noticed.
        server.addReply(CLoopbackHttpServer::response(200, "OK,99999999999"));
        server.addReply(CLoopbackHttpServer::response(200, "server bytes"));
        u.engine->executeTag(
            CScriptBlock("unison", CParamMap { { "file", name }, { "server", server.url("/sync.php") } }, 1), false);
        EXPECT_EQ(u.vars().getString("s.result"), "指定されたファイルが開けません");
        EXPECT_TRUE(server.requests().empty()) << "the server hears nothing of it";
        if (!line.empty()) {
            // The "] " in front ties the text to the start of the message, right after the bracket
            // that closes the log's prefix.
            EXPECT_NE(u.takeLog().find("] " + line), std::string::npos);
        }
        // This is where "../x.dat" would have landed, one level above the save folder.
        EXPECT_FALSE(std::filesystem::exists(u.saves.path().parent_path() / "x.dat"));
    }
}

TEST(SaveExchange, AServerThatCannotBeReached)
{
    CUnison u;
    u.engine->executeTag(CScriptBlock("unison", CParamMap { { "file", "a.dat" }, { "server", "http://bad host/x" } }, 1),
                         false);
    // No server runs in this test: the space in the host name stops the request at its start,
    // which has a message of its own, different from that of a failed exchange.
    EXPECT_EQ(u.vars().getString("s.result"), "サーバへの接続に失敗しました")
        << "a name no resolver answers fails the start";
}

} // namespace
} // namespace quorvel
