// Every writer of a file whose name a script, a server or a player decides goes through one door:
// whatever stands at the file's name or at its temporary name (a hard link to a file outside, a link
// to another save, a FIFO, a folder) is replaced, never written through, and a write that fails
// leaves the old bytes.
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "engine/SaveData.h"
#include "engine/SaveFolderFiles.h"
#include "platform/FolderWall.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TreeSnapshot.h"
#include "text/GlyphCacheFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A booted engine with the real save data, saving into "save" beneath the game folder as the
// program's start-up holds it, beside a folder outside the game that holds a file a hard link may reach.
struct CWriterRig : CEngineFixture {
    CWriterRig()
    {
        write("main.vsc", "");
        write("data.txt", "copied");
        CDynamicVariables::getInstance()->set("SaveDataPath", saves().string());
        holdSaveFolder(std::make_shared<CFolderWall>(game.path().string()), "save", saves().string(), true);
        CQuorvel::CServices services = fakes.services();
        services.makeSaveStore = nullptr;
        engine = std::make_unique<CQuorvel>(services);
        EXPECT_FALSE(engine->reset(false));
        vars().setString("s.result", "before");
        outside.write("secret.txt", "secret");
        takeLog();
    }
    fs::path saves() const { return game.path() / "save"; }
    void run(const char* tag, const CParamMap& params) { engine->executeTag(CScriptBlock(tag, params, 1), false); }
    // Runs frames while the script waits for a request; bounded at ten seconds of 1 ms pauses.
    void runWhileWaiting()
    {
        for (int i = 0; i < 10000 && engine->caret.status == CQuorvel::STATUS_HTTP; ++i) {
            engine->update(time += 16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    CTempFolder outside;
    CLoopbackHttpServer server;
    uint32_t time = 1000;
};

struct CWriter {
    const char* name;
    // The file written: beneath the save folder, else beneath the game folder.
    bool inSaveFolder;
    const char* file;
    const char* temporarySuffix;
    // What the file holds when written; null when the writer decides it.
    const char* bytes;
    // Writes; the failure it reported, when it reports one.
    std::function<std::optional<bool>(CWriterRig&)> write;
};

const CWriter WRITERS[] = {
    { "save", true, "slot.dat", ".tmp", nullptr,
      [](CWriterRig& rig) -> std::optional<bool> {
          rig.engine->saveData->save("slot.dat", false, false);
          static_cast<CSaveData&>(*rig.engine->saveData).flush();
          return rig.takeLog().find("slot.dat: セーブデータを書き込めませんでした。") != std::string::npos;
      } },
    { "unison download", true, "slot.dat", ".part", "server bytes",
      [](CWriterRig& rig) -> std::optional<bool> {
          rig.server.addReply(CLoopbackHttpServer::response(200, "OK,99999999999"));
          rig.server.addReply(CLoopbackHttpServer::response(200, "server bytes"));
          rig.run("unison", { { "file", "slot.dat" }, { "server", rig.server.url("/sync") }, { "appname", "a" },
                              { "id", "i" }, { "pass", "p" } });
          return rig.vars().getString("s.result") != "before";
      } },
    { "httpget file", false, "slot.dat", ".part", "server bytes",
      [](CWriterRig& rig) -> std::optional<bool> {
          rig.server.addReply(CLoopbackHttpServer::response(200, "server bytes"));
          rig.run("httpget", { { "url", rig.server.url("/") }, { "filename", "slot.dat" }, { "varname_code", "c" } });
          rig.runWhileWaiting();
          return rig.vars().getInt("c") != 200;
      } },
    { "copy", false, "slot.dat", ".tmp", "copied",
      [](CWriterRig& rig) -> std::optional<bool> {
          rig.run("file", { { "command", "copy" }, { "src", "data.txt" }, { "dst", "slot.dat" } });
          return rig.takeLog().find("書き込み先ファイルが作成できません。") != std::string::npos;
      } },
    { "glyph cache", false, "cache/index.dat", ".tmp", nullptr,
      [](CWriterRig&) -> std::optional<bool> {
          saveFontCache("cache/", CHARSET_UTF_8);
          return std::nullopt;
      } },
};

enum class EObstacle { HARD_LINK_OUT, LINK_TO_OTHER_SAVE, FIFO, FOLDER, SAVE_FOLDER_SWAPPED };

TEST(FileWriters, WhatStandsAtTheNamesIsReplacedNeverWrittenThroughAndAFailureKeepsTheOldBytes)
{
    const struct {
        const char* what;
        EObstacle obstacle;
    } obstacles[] = {
        { "a hard link to a file outside", EObstacle::HARD_LINK_OUT },
        { "a link to another save", EObstacle::LINK_TO_OTHER_SAVE },
        { "a FIFO", EObstacle::FIFO },
        { "a folder", EObstacle::FOLDER },
        // Moved aside while the game runs, with a link to a folder outside put in its place: the
        // files go on landing in the folder the game started with.
        { "the save folder swapped for a link outside after start-up", EObstacle::SAVE_FOLDER_SWAPPED },
    };
    for (const CWriter& writer : WRITERS) {
        for (const auto& o : obstacles) {
            const bool swapped = o.obstacle == EObstacle::SAVE_FOLDER_SWAPPED;
            if (swapped && !writer.inSaveFolder)
                continue;
            for (const bool atTemporary : { false, true }) {
                if (swapped && atTemporary)
                    continue;
                for (const bool componentWalk : { false, true }) {
                    SCOPED_TRACE(std::string(writer.name) + ": " + o.what + " at the "
                                 + (atTemporary ? "temporary" : "final") + " name, "
                                 + (componentWalk ? "component walk" : "openat2"));
                    CWriterRig rig;
                    const fs::path heldSaves = swapped ? rig.game.path() / "moved" : rig.saves();
                    const fs::path file = (writer.inSaveFolder ? heldSaves : rig.game.path()) / writer.file;
                    const fs::path folder = file.parent_path();
                    const fs::path temporary = file.string() + writer.temporarySuffix;
                    if (swapped) {
                        fs::rename(rig.saves(), heldSaves);
                        fs::create_directory_symlink(rig.outside.path(), rig.saves());
                    }
                    fs::create_directories(folder);
                    rig.write(fs::relative(folder / "other.dat", rig.game.path()).string(), "other");
                    if (atTemporary)
                        rig.write(fs::relative(file, rig.game.path()).string(), "old");
                    const fs::path planted = atTemporary ? temporary : file;
                    const auto outsideBefore = snapshotTree(rig.outside.path(), {});
                    switch (o.obstacle) {
                    case EObstacle::HARD_LINK_OUT:
                        fs::create_hard_link(rig.outside.path() / "secret.txt", planted);
                        break;
                    case EObstacle::LINK_TO_OTHER_SAVE:
                        fs::create_symlink("other.dat", planted);
                        break;
                    case EObstacle::FIFO:
                        ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
                        break;
                    case EObstacle::FOLDER:
                        fs::create_directories(planted / "inner");
                        break;
                    case EObstacle::SAVE_FOLDER_SWAPPED:
                        break;
                    }

                    CFolderWall::forceComponentWalk(componentWalk);
                    const std::optional<bool> failed = writer.write(rig);
                    CFolderWall::forceComponentWalk(false);

                    EXPECT_EQ(snapshotTree(rig.outside.path(), {}), outsideBefore) << "nothing outside changes";
                    EXPECT_EQ(rig.game.read(fs::relative(folder / "other.dat", rig.game.path()).string()), "other")
                        << "no other save changes";
                    const bool mustFail = o.obstacle == EObstacle::FOLDER;
                    if (failed) {
                        EXPECT_EQ(*failed, mustFail) << "the outcome is reported";
                    }
                    if (mustFail && !atTemporary) {
                        EXPECT_TRUE(fs::is_directory(file / "inner")) << "the folder at the name stays";
                    } else if (mustFail) {
                        EXPECT_EQ(rig.game.read(fs::relative(file, rig.game.path()).string()), "old")
                            << "a failed write leaves the old bytes";
                    } else {
                        struct stat info {};
                        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
                        EXPECT_TRUE(S_ISREG(info.st_mode)) << "a new file has the name";
                        EXPECT_EQ(info.st_nlink, 1u) << "and it is no link to another";
                        const std::string bytes = rig.game.read(fs::relative(file, rig.game.path()).string());
                        if (writer.bytes) {
                            EXPECT_EQ(bytes, writer.bytes);
                        } else {
                            EXPECT_FALSE(bytes.empty());
                        }
                    }
                    if (o.obstacle == EObstacle::FOLDER && atTemporary) {
                        EXPECT_TRUE(fs::is_directory(temporary / "inner"));
                    } else {
                        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << "no temporary file is left";
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace quorvel
