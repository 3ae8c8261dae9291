// Names that must stay inside the save folder, run through every way a script names a file there
// (save, load, autosave, savess, lysave, unison) and through the debug server serving that folder,
// on the real stage and the real save data, with the kernel's walk and with the component walk.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "engine/SaveData.h"
#include "platform/FolderWall.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TreeSnapshot.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string urlEncoded(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-')
            encoded += static_cast<char>(c);
        else
            encoded += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return encoded;
}

// A game whose save folder "save" is a link to "realsave", which holds links that lead out to
// "outside"; slots that hold score 7 wait wherever an escaping name would land. Its debug server
// serves the save folder.
struct CWalledGame : CDisplayStageFixture {
    explicit CWalledGame(int charset)
    {
        currentCharset = charset;
        port = CLoopbackClient::freePort();
        fs::create_directories(saves());
        fs::create_directories(outside());
        fs::create_directory_symlink("realsave", game.path() / "save");
        fs::create_directory_symlink(outside(), saves() / "Link");
        fs::create_directories(saves() / "mid");
        fs::create_directory_symlink("../../outside", saves() / "mid" / "up");
        fs::create_directory_symlink("mid", saves() / "inLink");
        std::ofstream(outside() / "victim.dat") << "keep";
        fs::create_symlink(outside() / "victim.dat", saves() / "fileLink");
        plantPictureLink();
        fs::create_symlink("../outside/victim.dat", saves() / "autosave.dat");
        CDynamicVariables::getInstance()->set("SaveDataPath", (game.path() / "save").string());

        write("main.vsc", "[debug mode=1 level=3 server=" + std::to_string(port) + " server_root=save]\n"
                          "[lyc id=a width=8 height=8 color=ff0000]\n[takess]\n[stop]\n");
        CQuorvel::CServices services = fakes.services();
        services.stage = stage;
        services.makeSaveStore = nullptr;
        engine = std::make_unique<CQuorvel>(std::move(services));
        EXPECT_FALSE(engine->reset(false));
        frame(16);
        frame(32);
        vars().setInt("score", 7);
        run("save", { { "file", "slot.dat" } });
        flush();
        for (const fs::path& landing : { game.path() / "escaped.dat", outside() / "escaped.dat", outside() / "x.dat" })
            fs::copy_file(saves() / "slot.dat", landing);
        vars().setInt("score", 9);
        takeLog();
    }
    // A link leading out at the name a picture named "fileLink" takes, ".png" added.
    void plantPictureLink()
    {
        fs::remove(saves() / "fileLink.png");
        fs::create_symlink(outside() / "victim.dat", saves() / "fileLink.png");
    }
    fs::path saves() const { return game.path() / "realsave"; }
    fs::path outside() const { return game.path() / "outside"; }
    void run(const char* tag, std::initializer_list<CParamMap::value_type> params)
    {
        engine->executeTag(CScriptBlock(tag, CParamMap(params), 1), false);
    }
    void flush() { static_cast<CSaveData&>(*engine->saveData).flush(); }
    std::string get(const std::string& target)
    {
        CLoopbackClient client(port);
        client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        return client.readReplies([this] { frame(time += 16); });
    }
    uint16_t port = 0;
    uint32_t time = 32;
};

TEST(SaveFolderNames, NamesThatLeadOutWriteAndReadNothingOutsideInEveryWay)
{
    const struct {
        const char* why;
        std::string name;
        int charset = CHARSET_UTF_8;
    } cases[] = {
        { "one folder up", "../escaped.dat" },
        { "a folder walked back out", "sub/../../escaped.dat" },
        { "a UTF-8 lead byte before /..", "a\xf0/..//Link/escaped.dat" },
        { "a Shift_JIS lead byte before /..", "a\x81/../Link/x.dat", CHARSET_SHIFT_JIS },
        { "a folder inside that links outside", "Link/escaped.dat" },
        { "a link in the middle", "mid/up/escaped.dat" },
        { "a link to a file outside", "fileLink" },
        { "a link to a file outside, named with the picture's extension", "fileLink.png" },
        { "an absolute name", "/tmp/quorvel_wall_escape.dat" },
    };
    for (bool componentWalk : { false, true }) {
        CFolderWall::forceComponentWalk(componentWalk);
        for (const auto& c : cases) {
            const std::string why = std::string(c.why) + (componentWalk ? " (component walk)" : " (openat2)");
            CWalledGame g(c.charset);
            const auto before = snapshotTree(g.game.path(), g.saves());
            const char* name = c.name.c_str();
            // The console shows the game's text in UTF-8.
            const std::string shown = g.engine->toUtf8(c.name);

            g.run("load", { { "file", name } });
            EXPECT_EQ(g.vars().getInt("score"), 9) << why << ": nothing is restored";
            EXPECT_NE(g.takeLog().find("load: " + shown + " is outside the save folder"), std::string::npos) << why;

            // A save replaces a link at its own name, never following it: only the names that lead
            // out through a folder are refused. A picture's name is the one written, ".png" added
            // or not, and a link there is replaced as a save replaces one.
            const bool linkAtTheName = c.name == "fileLink" || c.name == "fileLink.png";
            for (const std::string tag : { "savess", "lysave" }) {
                g.plantPictureLink();
                if (tag == "savess")
                    g.run("savess", { { "file", name } });
                else
                    g.run("lysave", { { "id", "a" }, { "file", name } });
                EXPECT_EQ(g.takeLog().find(tag + ": " + shown + " is outside the save folder") == std::string::npos,
                          linkAtTheName) << why << ": " << tag;
                EXPECT_EQ(fs::is_regular_file(fs::symlink_status(g.saves() / "fileLink.png")), linkAtTheName)
                    << why << ": " << tag;
            }
            g.plantPictureLink();

            CLoopbackHttpServer server;
            server.addReply(CLoopbackHttpServer::response(200, "OK,99999999999"));
            server.addReply(CLoopbackHttpServer::response(200, "server bytes"));
            g.run("unison", { { "file", name }, { "server", server.url("/sync.php").c_str() } });
            EXPECT_TRUE(server.requests().empty()) << why << ": the save server hears nothing of it";

            const std::string reply = g.get("/" + urlEncoded(c.name));
            EXPECT_EQ(reply.compare(0, 14, "HTTP/1.1 404\r\n"), 0) << why << ": " << reply << "\n" << g.takeLog();

            // Saved last, since it may replace the link.
            g.run("save", { { "file", name } });
            g.flush();
            EXPECT_EQ(g.takeLog().find("save: " + shown + " is outside the save folder") == std::string::npos,
                      linkAtTheName) << why;
            EXPECT_EQ(fs::is_regular_file(fs::symlink_status(g.saves() / (linkAtTheName ? c.name : "fileLink"))),
                      linkAtTheName) << why;
            EXPECT_FALSE(g.engine->saveData->save("autosave.dat", false, false))
                << why << ": the link at the name is replaced";
            g.flush();
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(g.saves() / "autosave.dat"))) << why;

            EXPECT_EQ(snapshotTree(g.game.path(), g.saves()), before) << why;
            EXPECT_FALSE(fs::exists(g.saves() / "a\xf0")) << why << ": no folder is made for a refused name";
            EXPECT_FALSE(fs::exists("/tmp/quorvel_wall_escape.dat")) << why;
        }
    }
    CFolderWall::forceComponentWalk(false);
}

TEST(SaveFolderNames, LinksThatStayInsideWorkInEveryWay)
{
    for (bool componentWalk : { false, true }) {
        CFolderWall::forceComponentWalk(componentWalk);
        CWalledGame g(CHARSET_UTF_8);
        g.vars().setInt("score", 5);
        g.run("save", { { "file", "inLink/ok.dat" } });
        g.flush();
        EXPECT_TRUE(fs::exists(g.saves() / "mid" / "ok.dat")) << componentWalk;
        g.vars().setInt("score", 9);
        g.run("load", { { "file", "INLINK/OK.DAT" } });
        EXPECT_EQ(g.vars().getInt("score"), 5) << componentWalk << ": found again without regard to case";
        g.run("savess", { { "file", "inLink/shot" } });
        EXPECT_TRUE(fs::exists(g.saves() / "mid" / "shot.png")) << componentWalk;

        CLoopbackHttpServer server;
        server.addReply(CLoopbackHttpServer::response(200, "OK,99999999999"));
        server.addReply(CLoopbackHttpServer::response(200, "server bytes"));
        g.run("unison", { { "file", "inLink/ok.dat" }, { "server", server.url("/sync.php").c_str() } });
        std::ifstream downloaded(g.saves() / "mid" / "ok.dat", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(downloaded), {}), "server bytes") << componentWalk;

        EXPECT_EQ(CLoopbackClient::bodyOf(g.get("/inLink/ok.dat")), "server bytes") << componentWalk;
    }
    CFolderWall::forceComponentWalk(false);
}

// The save folder's names are kept from one save to the next: a slot the player adds, renames or
// removes meanwhile is found, or not, in any case of its letters, by loads and saves alike.
TEST(SaveFolderNames, SlotsThePlayerChangesBetweenSavesAreFoundInAnyCase)
{
    CWalledGame g(CHARSET_UTF_8);
    auto loadsScore = [&g](const char* file) {
        g.vars().setInt("score", 0);
        g.run("load", { { "file", file } });
        return g.vars().getInt("score");
    };
    auto save = [&g](const char* file, int score) {
        g.vars().setInt("score", score);
        g.run("save", { { "file", file } });
        g.flush();
    };
    save("first.dat", 9);

    fs::copy_file(g.saves() / "slot.dat", g.saves() / "PLAYER.DAT");
    EXPECT_EQ(loadsScore("player.dat"), 7) << "a slot the player added after the last save";
    save("Player.Dat", 11);
    EXPECT_FALSE(fs::exists(g.saves() / "Player.Dat")) << "the save replaces the player's slot";
    EXPECT_EQ(loadsScore("PLAYER.dat"), 11);

    fs::rename(g.saves() / "PLAYER.DAT", g.saves() / "Renamed.dat");
    EXPECT_EQ(loadsScore("player.dat"), 0) << "a slot the player renamed away";
    EXPECT_EQ(loadsScore("RENAMED.DAT"), 11);
    fs::remove(g.saves() / "Renamed.dat");
    save("RENAMED.dat", 12);
    EXPECT_TRUE(fs::exists(g.saves() / "RENAMED.dat")) << "a slot the player removed is made anew as named";
    EXPECT_EQ(loadsScore("renamed.DAT"), 12);
}

} // namespace
} // namespace quorvel
