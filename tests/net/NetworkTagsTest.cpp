// [httpget], [httppost] and [unison] on a booted engine (fakes for the window side) against scripted
// servers on 127.0.0.1.
#include "core/QuorvelVariables.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedRequestLimits.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace quorvel {
namespace {

// Boots an engine on a script of one file and records in `trace` which [probe] tags ran, so a test
// can tell whether the script went on, jumped to its label or stopped. Tests that call
// runWhileWaiting() and then read the trace first give one more update(), so they don't depend on
// the script's next tags running in the same frame in which the wait ended.
struct CNetScript : CEngineFixture {
    explicit CNetScript(const std::string& mainScript)
    {
        write("main.vsc", mainScript);
        // boot() answers true on failure. EXPECT is used because a constructor cannot use gtest's
        // ASSERT macros.
        EXPECT_FALSE(boot());
        // The tag can be added once boot() has made the engine. It captures `this`, so the fixture
        // must stay where it was built. Each run adds its n and a space: [probe n=after] leaves
        // "after ".
        engine->tags["probe"] = [this](const CScriptBlock& block, bool) { trace += block.params.get("n") + " "; };
        // Drops what booting logged, so that a later takeLog() shows what the script's own run
        // wrote.
        takeLog();
    }
    // Runs frames while the script waits for the request; bounded at ten seconds of 1 ms pauses.
    void runWhileWaiting(uint32_t step = 16)
    {
        // The update comes before the check because the request starts in a frame: checked first,
        // a fresh script would look finished. A request that fails at its start returns here after
        // one round.
        for (int i = 0; i < 10000; ++i) {
            // Engine time moves by `step` a frame while real time moves by about a millisecond, so
            // a long time limit can be met quickly by taking larger steps.
            engine->update(time += step);
            if (engine->caret.status != CQuorvel::STATUS_HTTP)
                return;
            // Gives the server real time to answer; without the pause the 10000 frames could be
            // used up before a reply crosses the socket.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Not fatal: the caller goes on, and its own expectations then show the state the engine
        // was stuck in.
        ADD_FAILURE() << "the request never ended";
    }
    std::string trace;
    // Engine time in milliseconds. Tests move it on with += before they pass it to update(), so it
    // doesn't run backwards within a script.
    uint32_t time = 1000;
};

TEST(NetworkTags, HttpgetStoresCodeAndBodyRunsTheHandlerAndTheScriptGoesOn)
{
    // Made before the script, whose text needs the server's URL, and so destroyed after the engine
    // that talks to it.
    CLoopbackHttpServer server;
    // The explicit length of 15 (8 + 1 + 6) keeps the zero byte and "hidden" in the body; built
    // from the bare literal, the string would end at "not here" and prove nothing.
    server.addReply(CLoopbackHttpServer::response(404, std::string("not here\0hidden", 15)));
    // Header pairs 0 and 2 are given and 1 is left out, which makes the gap checked below. The
    // label sends the script past [probe n=skipped], so the trace tells a jump from simply going
    // on.
    CNetScript s("[httpget url=\"" + server.url("/a b?x") + "\" varname_code=c varname_data=d label=done "
                 "header_key0=X-A header_value0=1 header_key2=X-C header_value2=3]\n[probe n=skipped]\n*done\n[probe n=handler]\n");
    s.engine->update(s.time);
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_HTTP) << "the frame returns while the request runs";
    s.runWhileWaiting();
    s.engine->update(s.time += 16);
    EXPECT_EQ(s.vars().getInt("c"), 404) << "any status is a completion";
    EXPECT_EQ(s.vars().getString("d"), "not here") << "the text ends at the first zero byte";
    EXPECT_EQ(s.trace, "handler ");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    // rfind with position 0 looks at the start alone, so this is a prefix test. The space in the
    // path goes out as it was written, not as %20.
    EXPECT_EQ(request.rfind("GET /a b?x HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("\r\nX-A: 1\r\n"), std::string::npos);
    EXPECT_EQ(request.find("X-C"), std::string::npos) << "the header list ends at the first gap";
}

TEST(NetworkTags, FailuresReachTheScriptAsCodeAndMessageWithStepAndError)
{
    CLoopbackHttpServer server;
    struct Case {
        const char* why;
        // Left without its closing bracket, because the loop appends the variable names and the
        // bracket.
        std::string tag;
        CLoopbackHttpServer::CReply reply;
        // Engine milliseconds a frame. At 5000 the silent server's time limit is reached in far
        // fewer real pauses than at 16.
        uint32_t frameStep;
        int code;
        std::string data;
        // A download's file: what it held before (null: none), which it still holds afterwards.
        const char* file = nullptr;
        const char* before = nullptr;
    };
    // The two bad addresses fail before any server is involved and give -1; the failures that
    // follow a connection give -3. The pair in brackets at the end of each message is the step and
    // the error. The reply { "", true, false } is the server that closes at once, { "", false,
    // true } the one that stays silent.
    const Case cases[] = {
        { "a host no resolver could answer", "[httpget url=\"http://bad host/\"", {}, 16, -1,
          "ドメインが見つからないか、不正なURLです (125,11001)" },
        { "a port past 65535", "[httpget url=\"http://127.0.0.1:70000/\"", {}, 16, -1,
          "ドメインが見つからないか、不正なURLです (150,0)" },
        { "a server that closes without answering", "[httpget url=\"" + server.url("/") + "\"", { "", true, false },
          16, -3, "サーバからの受信に失敗しました (165,0)" },
        // An empty answer is no download: the file that was there stays, and none is made.
        { "an empty answer to a download over a file", "[httpget url=\"" + server.url("/") + "\" filename=e.txt",
          { CLoopbackHttpServer::response(200, ""), false, false }, 16, -3, "サーバからの受信に失敗しました (522,0)",
          "e.txt", "old" },
        { "an empty answer to a first download", "[httpget url=\"" + server.url("/") + "\" filename=e.txt",
          { CLoopbackHttpServer::response(200, ""), false, false }, 16, -3, "サーバからの受信に失敗しました (522,0)",
          "e.txt", nullptr },
        { "a server that never answers meets the bound", "[httpget url=\"" + server.url("/") + "\"",
          { "", false, true }, 5000, -3, "サーバからの受信に失敗しました (600,10060)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The cases with a bad address never reach this server, so no reply is queued for them.
        if (c.tag.find(server.url("/")) != std::string::npos)
            server.addReply(c.reply);
        CNetScript s(c.tag + " varname_code=c varname_data=d]\n[probe n=after]\n");
        // Written after boot but before the first frame, since the download starts in that frame.
        if (c.before)
            s.write(c.file, c.before);
        s.runWhileWaiting(c.frameStep);
        s.engine->update(s.time += 16);
        EXPECT_EQ(s.vars().getInt("c"), c.code);
        EXPECT_EQ(s.vars().getString("d"), c.data);
        EXPECT_EQ(s.trace, "after ");
        if (c.file) {
            // The file exists afterwards exactly when it existed before: a failed download neither
            // creates nor removes it.
            EXPECT_EQ(std::filesystem::exists(s.game.path() / c.file), c.before != nullptr);
            if (c.before) {
                EXPECT_EQ(s.game.read(c.file), c.before);
            }
            // The iterator does not go into subfolders; e.txt lies at the top of the game folder,
            // so a temporary file left beside it would be found.
            for (const auto& entry : std::filesystem::directory_iterator(s.game.path()))
                EXPECT_FALSE(CAtomicFile::isTemporaryName(entry.path().filename().string())) << entry.path();
        }
    }
}

TEST(NetworkTags, ATricklingServerIsEndedByTheWholeRequestLimit)
{
    struct Case {
        const char* why;
        const char* extra;
        uint32_t requestMs;
        uint32_t downloadMs;
    };
    // Each case gives its own kind of request 2000 ms and the other kind 1000000 ms. Ending near
    // 2000 therefore shows which of the two limits was applied.
    const Case cases[] = {
        { "a body kept in memory", "", 2000, 1000000 },
        { "a download to a file", " filename=dl/got.dat", 1000000, 2000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A byte every 20 ms is progress: only the whole request's limit can end it.
        CScopedRequestLimits restore;
        // The limits are static and would carry over into the next case or test, so `restore` has
        // to be made before they are changed.
        CRequestTimer::limits.requestMs = c.requestMs;
        CRequestTimer::limits.downloadMs = c.downloadMs;
        // Puts the no-progress limit out of reach, so that it cannot be what ends the request.
        CRequestTimer::limits.noProgressMs = 1000000;
        CLoopbackHttpServer server;
        CLoopbackHttpServer::CReply reply;
        // At 20 ms a byte the body alone needs about 20 seconds, while 2000 ms of engine time pass
        // in 125 frames of 16 ms. The limit thus comes long before the reply is complete.
        reply.bytes = CLoopbackHttpServer::response(200, std::string(1000, 'x'));
        reply.trickleMs = 20;
        server.addReply(reply);
        CNetScript s("[httpget url=\"" + server.url("/") + "\" varname_code=c varname_data=d" + c.extra
                     + "]\n[probe n=after]\n");
        const uint32_t started = s.time;
        s.runWhileWaiting();
        EXPECT_GE(s.time - started, 2000u);
        EXPECT_LT(s.time - started, 3000u) << "the limit of its kind, not the other";
        s.engine->update(s.time += 16);
        EXPECT_EQ(s.vars().getInt("c"), -3);
        EXPECT_EQ(s.vars().getString("d"), "サーバからの受信に失敗しました (600,10060)");
        EXPECT_EQ(s.trace, "after ");
        EXPECT_FALSE(std::filesystem::exists(s.game.path() / "dl" / "got.dat"));
        // The folder may or may not have been made by the time the request is ended; both are
        // accepted, but a file inside it is not.
        if (std::filesystem::exists(s.game.path() / "dl"))
            for (const auto& entry : std::filesystem::directory_iterator(s.game.path() / "dl"))
                ADD_FAILURE() << entry.path() << ": nothing of it is left";
    }
}

TEST(NetworkTags, ADownloadedFileIsHeldBeneathTheGameFolder)
{
    CTempFolder outside;
    // Goes one level up and down into `outside`, which it reaches when both temporary folders
    // share a parent.
    const std::string up = "../" + outside.path().filename().string();
    struct Case {
        const char* why;
        std::string filename;
        bool held;
        // What the refusal's log line says after the name.
        const char* cause;
    };
    const char* const OUTSIDE = " is outside the game folder";
    const Case cases[] = {
        { "a name inside, its folders made", "sub/in.txt", true, nullptr },
        { "a name leading up and out", up + "/x.txt", false, OUTSIDE },
        { "an absolute name", (outside.path() / "x.txt").string(), false, OUTSIDE },
        { "a link inside leading out", "linkOut/x.txt", false, OUTSIDE },
        { "a link inside leading out, as the name itself", "linkOut", false, OUTSIDE },
        { "an alias no one made", ":nowhere/x.txt", false, " names no known folder" },
        // The write door would refuse it only after the whole body came.
        { "the shape of the engine's temporary files", "sub/.quorvel-0123456789abcdef.part", false,
          " is shaped like a temporary file of the engine" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CLoopbackHttpServer server;
        // Queued for the refused names too: if a request did go out it would be answered, and
        // would then show up in requests().
        server.addReply(CLoopbackHttpServer::response(200, "body"));
        CNetScript s("[httpget url=\"" + server.url("/") + "\" filename=\"" + c.filename
                     + "\" varname_code=c varname_data=d]\n[probe n=after]\n");
        // Has to exist before the first frame, in which the tag checks the file name. It points to
        // a folder, so it serves both as a step inside a name and as the whole name.
        std::filesystem::create_directory_symlink(outside.path(), s.game.path() / "linkOut");
        s.runWhileWaiting();
        s.engine->update(s.time += 16);
        EXPECT_EQ(s.trace, "after ");
        const std::string log = s.takeLog();
        if (c.held) {
            EXPECT_EQ(s.vars().getInt("c"), 200);
            EXPECT_EQ(s.game.read("sub/in.txt"), "body");
            EXPECT_EQ(log.find("filename: "), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("main.vsc(1): [httpget "), std::string::npos) << "the tag's place: " << log;
            EXPECT_NE(log.find("filename: " + c.filename + c.cause), std::string::npos) << log;
            EXPECT_EQ(s.vars().getInt("c"), -1);
            EXPECT_EQ(s.vars().getString("d"), "書き込み先ファイルが作成できません (522,0)") << "not the domain's fault";
            EXPECT_TRUE(server.requests().empty()) << "nothing is asked for";
        }
        // `outside` is shared by all cases, so a file written there by one case also fails those
        // after it.
        EXPECT_TRUE(std::filesystem::is_empty(outside.path())) << "nothing is written outside";
    }
}

TEST(NetworkTags, CancelAndASecondRequestLeaveTheRememberedStatusAlone)
{
    CLoopbackHttpServer server;
    // A reply that never comes keeps the request running until the cancel.
    server.addReply(CLoopbackHttpServer::CReply { "", false, true });
    // [exit] stands between the two probes, so "handler" can enter the trace only by a jump to the
    // label.
    CNetScript s("[httpget url=\"" + server.url("/") + "\" varname_code=c label=done]\n[probe n=after]\n[exit]\n*done\n[probe n=handler]\n");
    // A value the request would not give by itself, so that a result stored in spite of the cancel
    // is noticed.
    s.vars().setInt("c", 7);
    // No answer can arrive, so the status must still be STATUS_HTTP after these frames; the first
    // of them starts the request.
    for (int i = 0; i < 5; ++i)
        s.engine->update(s.time += 16);
    ASSERT_EQ(s.engine->caret.status, CQuorvel::STATUS_HTTP);
    // A handler or Lua code that runs a second request meanwhile.
    s.engine->executeTag(CScriptBlock("httpget", CParamMap("url", server.url("/second")), 0), false);
    EXPECT_EQ(s.engine->caret.previousStatus, CQuorvel::STATUS_RUN);
    // The cancel is asked for through a script variable and takes effect in the frames that
    // follow.
    s.vars().setInt("s.http.cancel", 1);
    s.engine->update(s.time += 16);
    s.engine->update(s.time += 16);
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_EXIT) << "the script went on to its end";
    EXPECT_EQ(s.trace, "after ") << "no handler after a cancel";
    EXPECT_EQ(s.vars().getInt("c"), 7) << "no result after a cancel";
}

TEST(NetworkTags, HttppostSendsAFormOrAMultipartBody)
{
    struct Case {
        const char* why;
        std::string fields;
        std::string contentType;
        std::vector<std::string> bodyPieces; // in this order
        std::string log;
    };
    // The body is multipart only when a file really goes with it: the missing file is dropped, so
    // its case falls back to a plain form holding a=1. The explicit length on the file's piece
    // keeps the zero byte in the expected text.
    const Case cases[] = {
        { "values only: the pairs joined as they stand", "key0=a value0=\"1 2\" key1=b value1=x&y",
          "Content-Type: application/x-www-form-urlencoded", { "\r\n\r\na=1 2&b=x&y" }, "" },
        { "no fields: an empty form", "", "Content-Type: application/x-www-form-urlencoded",
          { "Content-Length: 0\r\n" }, "" },
        { "a value and a file", "key0=a value0=1 key1=up file1=data/up.bin",
          "Content-Type: multipart/form-data; boundary=",
          { "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n",
            std::string("Content-Disposition: form-data; name=\"up\"; filename=\"up.bin\"\r\n\r\nF\0ILE\r\n", 66) },
          "" },
        { "a missing file is logged and skipped", "key0=a value0=1 key1=up file1=none.bin key2=k",
          "Content-Type: application/x-www-form-urlencoded", { "\r\n\r\na=1" },
          "file1パラメータで指定されたファイルが見つかりません。" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CLoopbackHttpServer server;
        server.addReply(CLoopbackHttpServer::response(200, "ok"));
        // The script has no probe and needs no further frame: the code is already stored when the
        // status leaves STATUS_HTTP.
        CNetScript s("[httppost url=\"" + server.url("/post") + "\" " + c.fields + " varname_code=c]\n");
        // The zero byte shows that the file is sent by its length and not as zero-terminated text.
        s.write("data/up.bin", std::string("F\0ILE", 5));
        s.runWhileWaiting();
        EXPECT_EQ(s.vars().getInt("c"), 200);
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string request = server.requests()[0];
        EXPECT_EQ(request.rfind("POST /post HTTP/1.1\r\n", 0), 0u);
        EXPECT_NE(request.find(c.contentType), std::string::npos);
        // Each search starts where the last piece was found, so pieces that are present but in the
        // wrong order fail.
        size_t at = 0;
        for (const std::string& piece : c.bodyPieces) {
            at = request.find(piece, at);
            ASSERT_NE(at, std::string::npos) << piece;
        }
        const std::string log = s.takeLog();
        // The one case with a log text also passes key2 without value2 or file2, so the second
        // message is expected there too.
        if (!c.log.empty()) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
            EXPECT_NE(log.find("key2パラメータに対応する value2パラメータまたは file2パラメータがありません。"),
                      std::string::npos);
        }
    }
}

} // namespace
} // namespace quorvel
