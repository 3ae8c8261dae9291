// Every writer of a file whose name a script, a server or a player decides goes through one door:
// whatever stands at the file's name (a hard link to a file outside, a link to another save or out
// of the folder, a FIFO, a folder) is replaced, never written through, a write that fails leaves
// the old bytes, and no write takes or removes a name but its file's and its own temporary file's.
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "engine/SaveData.h"
#include "engine/SaveFolderFiles.h"
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FullDisk.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/UserOpens.h"
#include "text/GlyphCacheFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    // What the file holds when written; null when the writer decides it.
    const char* bytes;
    // The writer reads the file's time through its name, so a link there that leads out refuses
    // the write rather than being replaced.
    bool refusesLinkOut;
    // Writes file (beneath its folder); the failure it reported, when it reports one.
    std::function<std::optional<bool>(CWriterRig&, const std::string&)> write;
};

const CWriter WRITERS[] = {
    { "save", true, "slot.dat", nullptr, false,
      [](CWriterRig& rig, const std::string& file) -> std::optional<bool> {
          rig.engine->saveData->save(file, false, false);
          static_cast<CSaveData&>(*rig.engine->saveData).flush();
          return rig.takeLog().find(file + ": セーブデータを書き込めませんでした。") != std::string::npos;
      } },
    { "unison download", true, "slot.dat", "server bytes", true,
      [](CWriterRig& rig, const std::string& file) -> std::optional<bool> {
          rig.server.addReply(CLoopbackHttpServer::response(200, "OK,99999999999"));
          rig.server.addReply(CLoopbackHttpServer::response(200, "server bytes"));
          rig.run("unison", { { "file", file }, { "server", rig.server.url("/sync") }, { "appname", "a" },
                              { "id", "i" }, { "pass", "p" } });
          return rig.vars().getString("s.result") != "before";
      } },
    { "httpget file", false, "slot.dat", "server bytes", true,
      [](CWriterRig& rig, const std::string& file) -> std::optional<bool> {
          rig.server.addReply(CLoopbackHttpServer::response(200, "server bytes"));
          rig.run("httpget", { { "url", rig.server.url("/") }, { "filename", file }, { "varname_code", "c" } });
          rig.runWhileWaiting();
          return rig.vars().getInt("c") != 200;
      } },
    { "copy", false, "slot.dat", "copied", false,
      [](CWriterRig& rig, const std::string& file) -> std::optional<bool> {
          rig.run("file", { { "command", "copy" }, { "src", "data.txt" }, { "dst", file } });
          return rig.takeLog().find("書き込み先ファイルが作成できません。") != std::string::npos;
      } },
    // The cache's files are its prefix followed by "index.dat" and page names.
    { "glyph cache", false, "cache/index.dat", nullptr, false,
      [](CWriterRig&, const std::string& file) -> std::optional<bool> {
          saveFontCache(file.substr(0, file.size() - 9), CHARSET_UTF_8);
          return std::nullopt;
      } },
};

// The save made as the program ends, the backlog with it whatever the game allows: the same writer
// as a save's, so only the test of who may read what it writes runs it too.
const CWriter EXIT_SAVE = { "exit save", true, "slot.dat", nullptr, false,
                            [](CWriterRig& rig, const std::string& file) -> std::optional<bool> {
                                rig.engine->saveData->save(file, true, true);
                                static_cast<CSaveData&>(*rig.engine->saveData).flush();
                                return rig.takeLog().find(file + ": セーブデータを書き込めませんでした。")
                                    != std::string::npos;
                            } };

enum class EObstacle {
    HARD_LINK_OUT,
    LINK_TO_OTHER_SAVE,
    LINK_OUT,
    FIFO,
    FOLDER,
    PLAIN_FILE,
    PRIVATE_FILE,
    SAVE_FOLDER_SWAPPED
};

// The player's own file, readable by the player alone, and owned by someone else where the test may
// give it away: the file that replaces it keeps both.
constexpr mode_t PRIVATE_MODE = 0600;
constexpr uid_t PRIVATE_OWNER = 4321;
constexpr gid_t PRIVATE_GROUP = 4322;

TEST(FileWriters, WhatStandsAtTheNameIsReplacedNeverWrittenThroughAndOtherNamesStayAsTheyWere)
{
    const struct {
        const char* what;
        EObstacle obstacle;
    } obstacles[] = {
        { "a hard link to a file outside", EObstacle::HARD_LINK_OUT },
        { "a link to another save", EObstacle::LINK_TO_OTHER_SAVE },
        { "a link to a file outside", EObstacle::LINK_OUT },
        { "a FIFO", EObstacle::FIFO },
        { "a folder", EObstacle::FOLDER },
        { "a file of the player's", EObstacle::PLAIN_FILE },
        { "a file of the player's of mode 0600", EObstacle::PRIVATE_FILE },
        // Moved aside while the game runs, with a link to a folder outside put in its place: the
        // files go on landing in the folder the game started with.
        { "the save folder swapped for a link outside after start-up", EObstacle::SAVE_FOLDER_SWAPPED },
    };
    for (const CWriter& writer : WRITERS) {
        for (const auto& o : obstacles) {
            const bool swapped = o.obstacle == EObstacle::SAVE_FOLDER_SWAPPED;
            if (swapped && !writer.inSaveFolder)
                continue;
            // At the file's name, or at the names "<file>.tmp" and "<file>.part", which are the
            // player's or the game's own like any other.
            for (const bool atOwnNames : { false, true }) {
                if ((swapped && atOwnNames) || (o.obstacle == EObstacle::PLAIN_FILE && !atOwnNames)
                    || (o.obstacle == EObstacle::PRIVATE_FILE && atOwnNames))
                    continue;
                for (const bool componentWalk : { false, true }) {
                    SCOPED_TRACE(std::string(writer.name) + ": " + o.what + " at "
                                 + (atOwnNames ? "the file's name with .tmp and .part" : "the file's name") + ", "
                                 + (componentWalk ? "component walk" : "openat2"));
                    CWriterRig rig;
                    const fs::path heldSaves = swapped ? rig.game.path() / "moved" : rig.saves();
                    const fs::path file = (writer.inSaveFolder ? heldSaves : rig.game.path()) / writer.file;
                    const fs::path folder = file.parent_path();
                    const std::string nameBeneath = fs::relative(file, heldSaves).string();
                    const std::string written = writer.inSaveFolder ? nameBeneath : writer.file;
                    if (swapped) {
                        fs::rename(rig.saves(), heldSaves);
                        fs::create_directory_symlink(rig.outside.path(), rig.saves());
                    }
                    fs::create_directories(folder);
                    rig.write(fs::relative(folder / "other.dat", rig.game.path()).string(), "other");
                    if (atOwnNames)
                        rig.write(fs::relative(file, rig.game.path()).string(), "old");
                    std::vector<fs::path> planted;
                    if (atOwnNames)
                        planted = { file.string() + ".tmp", file.string() + ".part" };
                    else if (!swapped)
                        planted = { file };
                    for (const fs::path& at : planted) {
                        switch (o.obstacle) {
                        case EObstacle::HARD_LINK_OUT:
                            fs::create_hard_link(rig.outside.path() / "secret.txt", at);
                            break;
                        case EObstacle::LINK_TO_OTHER_SAVE:
                            fs::create_symlink("other.dat", at);
                            break;
                        case EObstacle::LINK_OUT:
                            fs::create_symlink(rig.outside.path() / "secret.txt", at);
                            break;
                        case EObstacle::FIFO:
                            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
                            break;
                        case EObstacle::FOLDER:
                            fs::create_directories(at / "inner");
                            break;
                        case EObstacle::PLAIN_FILE:
                            rig.write(fs::relative(at, rig.game.path()).string(), "the player's own");
                            break;
                        case EObstacle::PRIVATE_FILE:
                            rig.write(fs::relative(at, rig.game.path()).string(), "old");
                            ASSERT_EQ(::chmod(at.c_str(), PRIVATE_MODE), 0);
                            if (::geteuid() == 0) {
                                ASSERT_EQ(::chown(at.c_str(), PRIVATE_OWNER, PRIVATE_GROUP), 0);
                            }
                            break;
                        case EObstacle::SAVE_FOLDER_SWAPPED:
                            break;
                        }
                    }
                    const auto outsideBefore = snapshotTree(rig.outside.path(), {});
                    const auto folderBefore = snapshotTree(folder, {});

                    CFolderWall::forceComponentWalk(componentWalk);
                    const std::optional<bool> failed = writer.write(rig, written);
                    CFolderWall::forceComponentWalk(false);

                    EXPECT_EQ(snapshotTree(rig.outside.path(), {}), outsideBefore) << "nothing outside changes";
                    EXPECT_EQ(rig.game.read(fs::relative(folder / "other.dat", rig.game.path()).string()), "other")
                        << "no other save changes";
                    const auto folderAfter = snapshotTree(folder, {});
                    for (const fs::path& at : planted) {
                        if (at == file)
                            continue;
                        for (const auto& [path, what] : folderBefore)
                            if (path.rfind(at.string(), 0) == 0) {
                                const auto after = folderAfter.find(path);
                                EXPECT_TRUE(after != folderAfter.end() && after->second == what)
                                    << path << ": a name the write did not make stays as it was";
                            }
                    }
                    const bool folderAtName = o.obstacle == EObstacle::FOLDER && !atOwnNames;
                    const bool refused = o.obstacle == EObstacle::LINK_OUT && !atOwnNames && writer.refusesLinkOut;
                    if (failed) {
                        EXPECT_EQ(*failed, folderAtName || refused) << "the outcome is reported";
                    }
                    if (folderAtName) {
                        EXPECT_TRUE(fs::is_directory(file / "inner")) << "the folder at the name stays";
                    } else if (refused) {
                        EXPECT_TRUE(fs::is_symlink(file)) << "a refused write leaves the link";
                    } else {
                        struct stat info {};
                        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
                        EXPECT_TRUE(S_ISREG(info.st_mode)) << "a new file has the name";
                        EXPECT_EQ(info.st_nlink, 1u) << "and it is no link to another";
                        if (o.obstacle == EObstacle::PRIVATE_FILE) {
                            EXPECT_EQ(info.st_mode & 07777, PRIVATE_MODE) << "the player's permissions stay";
                            if (::geteuid() == 0) {
                                EXPECT_EQ(info.st_uid, PRIVATE_OWNER) << "and the owner";
                                EXPECT_EQ(info.st_gid, PRIVATE_GROUP);
                            }
                        }
                        const std::string bytes = rig.game.read(fs::relative(file, rig.game.path()).string());
                        if (writer.bytes) {
                            EXPECT_EQ(bytes, writer.bytes);
                        } else {
                            EXPECT_FALSE(bytes.empty());
                            EXPECT_NE(bytes, "old");
                        }
                    }
                    EXPECT_EQ(doorTemporariesIn(folder), std::vector<std::string> {}) << "no temporary file is left";
                }
            }
        }
    }
}

// A disk that takes no more bytes, and a file-size limit (ulimit -f) met at the first byte or
// partway: each write fails with its error, told where the writer tells its failures, the old file
// keeps its bytes and no temporary file is left. The signal the kernel sends past the limit is left
// as the process has it: it ends nothing.
TEST(FileWriters, AWriteTheDiskOrTheFileSizeLimitRefusesFailsAndKeepsTheOldFile)
{
    enum class ELimit { FULL_DISK, NO_BYTE, PARTWAY };
    const struct {
        const char* what;
        ELimit limit;
    } limits[] = {
        { "a full disk", ELimit::FULL_DISK },
        { "a file-size limit of no byte", ELimit::NO_BYTE },
        // Every writer's bytes are longer: the first write is cut short, the next one refused.
        { "a file-size limit of 4 bytes", ELimit::PARTWAY },
    };
    for (const CWriter& writer : WRITERS) {
        for (const auto& l : limits) {
            SCOPED_TRACE(std::string(writer.name) + ", " + l.what);
            CWriterRig rig;
            const fs::path file = (writer.inSaveFolder ? rig.saves() : rig.game.path()) / writer.file;
            const std::string relative = fs::relative(file, rig.game.path()).string();
            rig.write(relative, "old");
            std::optional<bool> failed;
            {
                std::optional<CFullDisk> full;
                std::optional<CFileSizeLimit> limit;
                if (l.limit == ELimit::FULL_DISK)
                    full.emplace();
                else
                    limit.emplace(l.limit == ELimit::NO_BYTE ? 0 : 4);
                failed = writer.write(rig, writer.file);
            }
            if (failed) {
                EXPECT_TRUE(*failed) << "the failure is told";
            }
            EXPECT_EQ(rig.game.read(relative), "old");
            EXPECT_EQ(doorTemporariesIn(file.parent_path()), std::vector<std::string> {}) << "no temporary file is left";
        }
    }
}

// Each write has a temporary file of its own: two writes of one name at once both land, one after
// the other, and neither fails because of the other.
TEST(FileWriters, TwoWritersOfOneNameAtOnceBothLand)
{
    CWriterRig rig;
    rig.write("big.txt", std::string(1 << 20, 'c'));
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        rig.vars().setInt("round", round);
        // The save is written by the save thread while the copy runs here.
        rig.engine->saveData->save("x.dat", false, false);
        rig.run("file", { { "command", "copy" }, { "src", "big.txt" }, { "dst", "save/x.dat" } });
        static_cast<CSaveData&>(*rig.engine->saveData).flush();
        const std::string log = rig.takeLog();
        EXPECT_EQ(log.find("書き込み先ファイルが作成できません。"), std::string::npos) << log;
        EXPECT_EQ(log.find("セーブデータを書き込めませんでした。"), std::string::npos) << log;
        const std::string bytes = rig.game.read("save/x.dat");
        EXPECT_TRUE(bytes == std::string(1 << 20, 'c') || bytes.compare(0, 3, "BOW") == 0)
            << "one of the two whole: " << bytes.substr(0, 16);
        ASSERT_EQ(doorTemporariesIn(rig.saves()), std::vector<std::string> {});
        ASSERT_TRUE(rig.fakes.platform->messageBoxes.empty());
    }
}

// What another user of the machine may open of a file while it is written: no more than the file
// it replaces lets them, from the moment the temporary file exists. An open made then would read
// every byte written later, so the bits given at the rename come too late.
TEST(FileWriters, WhileAFileIsWrittenOthersMayOpenNoMoreOfItThanOfTheFileItReplaces)
{
    // Someone who is neither the owner nor in the group.
    constexpr uid_t STRANGER = 65534;
    const auto strangerOpens = [](const fs::path& path) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(STRANGER) != 0 || ::setuid(STRANGER) != 0)
                _exit(2);
            _exit(::open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
    };
    const struct {
        const char* what;
        mode_t oldMode; // 0: no file stands at the name
        mode_t umask;
        mode_t expected;
        bool download;
    } rows[] = {
        { "a save over a slot of mode 0600", 0600, 022, 0600, false },
        { "a save over a slot of mode 0640, umask 077", 0640, 077, 0640, false },
        { "a new save, umask 022", 0, 022, 0644, false },
        { "a new save, umask 077", 0, 077, 0600, false },
        { "a download over a file of mode 0600", 0600, 022, 0600, true },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CWriterRig rig;
        const fs::path file = rig.saves() / "slot.dat";
        if (r.oldMode != 0) {
            rig.write("save/slot.dat", "old");
            ASSERT_EQ(::chmod(file.c_str(), r.oldMode), 0);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(file.c_str(), PRIVATE_OWNER, PRIVATE_GROUP), 0);
            }
        }
        const mode_t previousUmask = ::umask(r.umask);
        CAtomicFile save;
        std::vector<std::string> temporaries;
        if (r.download) {
            // The body trickles in: the download's file stands for seconds before it takes the name, so
            // that a test thread the machine's load holds back still finds it there.
            rig.server.addReply({ CLoopbackHttpServer::response(200, std::string(40, 'b')), false, false, 60 });
            rig.run("httpget", { { "url", rig.server.url("/") }, { "filename", "save/slot.dat" }, { "varname_code", "c" } });
            for (int i = 0; i < 5000 && temporaries.empty() && rig.engine->caret.status == CQuorvel::STATUS_HTTP; ++i) {
                rig.engine->update(rig.time += 16);
                temporaries = doorTemporariesIn(rig.saves());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else {
            const CFolderWall wall(rig.saves().string());
            ASSERT_FALSE(save.open(wall, "slot.dat"));
            ASSERT_FALSE(save.write("new", 3));
            temporaries = doorTemporariesIn(rig.saves());
        }
        ::umask(previousUmask);
        ASSERT_EQ(temporaries.size(), 1u) << "the file is being written";
        const fs::path temporary = rig.saves() / temporaries[0];
        struct stat info {};
        ASSERT_EQ(::stat(temporary.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, r.expected) << "the final file's bits while it is written";
        if (::geteuid() == 0) {
            if (r.oldMode != 0) {
                EXPECT_EQ(info.st_uid, PRIVATE_OWNER) << "and the final file's owner";
                EXPECT_EQ(info.st_gid, PRIVATE_GROUP);
            }
            EXPECT_EQ(strangerOpens(temporary), (r.expected & 0004) != 0 ? 0 : 1) << "another user's open";
        }
        if (r.download) {
            rig.runWhileWaiting();
            EXPECT_EQ(rig.vars().getInt("c"), 200);
            EXPECT_EQ(rig.game.read("save/slot.dat"), std::string(40, 'b'));
        } else {
            EXPECT_FALSE(save.commit());
            EXPECT_EQ(rig.game.read("save/slot.dat"), "new");
        }
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, r.expected) << "which the file keeps";
    }
}

// The player, not root, writes through every writer over a link or a file of another owner: the new
// file opens to no other user who could not open what stood at the name, through the link or not, and
// the player reads and writes it.
TEST(FileWriters, EveryWriterOverALinkOrAnotherOwnersFileLetsNoOtherUserReadMore)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "becoming the player and other users takes root";
    constexpr uid_t PLAYER = 4321;
    constexpr gid_t PLAYER_GROUP = 1600;
    constexpr gid_t SHARED_GROUP = 1700;
    constexpr uid_t OWNER = 4323;
    // Everyone but the player: of the player's own group, the old file's owner, of the shared group,
    // and two of no group of the others.
    const std::vector<COpener> others { { 4322, { PLAYER_GROUP } }, { OWNER, { OWNER } }, { 4324, { SHARED_GROUP } },
        { 4325, { 4325 } }, { 65534, { 65534 } } };
    std::vector<COpener> othersAndPlayer = others;
    othersAndPlayer.push_back({ PLAYER, { PLAYER_GROUP, SHARED_GROUP }, O_RDWR });
    enum class EOld { LINK, DANGLING_LINK, FILE };
    // Each row's file is in a folder of its own, row0 to row3, where the links lead into "away<row>".
    const struct {
        const char* what;
        EOld old;
        uid_t owner;
        mode_t oldMode;
        mode_t awayMode;
        mode_t mode; // of the new file
    } rows[] = {
        // First: the downloads refuse the links after it before they ask their server, whose replies
        // queue up.
        { "0040 of another owner, read through its group", EOld::FILE, OWNER, 0040, 0755, 0640 },
        { "a link to 0600 in a folder of mode 0700", EOld::LINK, PLAYER, 0600, 0700, 0600 },
        { "a link to 0644 in a folder of mode 0755", EOld::LINK, PLAYER, 0644, 0755, 0644 },
        { "a dangling link", EOld::DANGLING_LINK, PLAYER, 0, 0755, 0600 },
    };
    constexpr size_t ROWS = std::size(rows);
    std::vector<CWriter> writers(std::begin(WRITERS), std::end(WRITERS));
    writers.push_back(EXIT_SAVE);
    for (const CWriter& writer : writers) {
        SCOPED_TRACE(writer.name);
        CTempFolder outside;
        std::vector<std::string> names;
        for (size_t i = 0; i < ROWS; ++i) {
            names.push_back("row" + std::to_string(i) + "/" + writer.file);
            const fs::path away = outside.path() / ("away" + std::to_string(i));
            fs::create_directory(away);
            ASSERT_EQ(::chown(away.c_str(), PLAYER, SHARED_GROUP), 0);
            ASSERT_EQ(::chmod(away.c_str(), rows[i].awayMode), 0);
        }
        // The player's game, each step on the test's word: the game started, the files written, ended.
        int toChild[2];
        int toTest[2];
        ASSERT_EQ(::pipe(toChild), 0);
        ASSERT_EQ(::pipe(toTest), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(toChild[1]);
            ::close(toTest[0]);
            char word = 0;
            if (becomeUser(PLAYER, { PLAYER_GROUP, SHARED_GROUP }))
                _exit(1);
            {
                CWriterRig rig;
                std::string told;
                for (const std::string& name : names) {
                    const fs::path file = (writer.inSaveFolder ? rig.saves() : rig.game.path()) / name;
                    fs::create_directories(file.parent_path());
                    told += file.string() + "\n";
                }
                if (::write(toTest[1], told.data(), told.size()) != static_cast<ssize_t>(told.size())
                    || ::read(toChild[0], &word, 1) != 1)
                    _exit(1);
                told.clear();
                for (const std::string& name : names) {
                    const std::optional<bool> failed = writer.write(rig, name);
                    told += failed ? (*failed ? 'f' : 'w') : '?';
                }
                if (::write(toTest[1], told.data(), told.size()) != static_cast<ssize_t>(told.size())
                    || ::read(toChild[0], &word, 1) != 1)
                    _exit(1);
            }
            _exit(0);
        }
        ::close(toChild[0]);
        ::close(toTest[1]);
        const auto hear = [&](size_t length, char end) {
            std::string heard;
            char c = 0;
            while (heard.size() < length && ::read(toTest[0], &c, 1) == 1 && c != end)
                heard += c;
            return heard;
        };
        std::vector<fs::path> files;
        for (size_t i = 0; i < ROWS; ++i)
            files.push_back(hear(4096, '\n'));
        ASSERT_FALSE(files.back().empty()) << "the player's game started";
        std::vector<fs::path> targets;
        for (size_t i = 0; i < ROWS; ++i) {
            const auto& r = rows[i];
            targets.push_back(outside.path() / ("away" + std::to_string(i)) / "slot.dat");
            const fs::path old = r.old == EOld::FILE ? files[i] : targets[i];
            if (r.old != EOld::DANGLING_LINK) {
                std::ofstream(old) << "old";
                ASSERT_EQ(::chown(old.c_str(), r.owner, SHARED_GROUP), 0);
                ASSERT_EQ(::chmod(old.c_str(), r.oldMode), 0);
            }
            if (r.old != EOld::FILE)
                fs::create_symlink(targets[i], files[i]);
        }
        const std::vector<std::string> openedOld = opensOf(others, files);
        ASSERT_EQ(openedOld.size(), ROWS);
        ASSERT_EQ(::write(toChild[1], "g", 1), 1);
        const std::string outcomes = hear(ROWS, 0);
        ASSERT_EQ(outcomes.size(), ROWS) << "the player's writes ended";
        const std::vector<std::string> opened = opensOf(othersAndPlayer, files);
        ASSERT_EQ(opened.size(), ROWS);
        for (size_t i = 0; i < ROWS; ++i) {
            const auto& r = rows[i];
            SCOPED_TRACE(r.what);
            // The downloads read the file's time through its name: a link that leads out is refused.
            const bool refused = writer.refusesLinkOut && r.old != EOld::FILE;
            EXPECT_NE(outcomes[i], refused ? 'w' : 'f') << "the outcome told";
            struct stat info {};
            ASSERT_EQ(::lstat(files[i].c_str(), &info), 0);
            if (refused) {
                EXPECT_TRUE(S_ISLNK(info.st_mode)) << "a refused write leaves the link";
            } else {
                EXPECT_TRUE(S_ISREG(info.st_mode)) << "a new file has the name";
                EXPECT_EQ(info.st_mode & 07777, r.mode);
                EXPECT_EQ(info.st_uid, PLAYER);
                EXPECT_EQ(opened[i].back(), 'y') << "the player reads and writes its own file";
            }
            for (size_t j = 0; j < others.size(); ++j)
                if (openedOld[i][j] == 'n') {
                    EXPECT_EQ(opened[i][j], 'n') << "user " << others[j].user << " opens no more than before";
                }
            if (r.old == EOld::LINK) {
                std::ifstream in(targets[i]);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old") << "not written through";
            }
        }
        ASSERT_EQ(::write(toChild[1], "e", 1), 1);
        ::close(toChild[1]);
        ::close(toTest[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the player's game";
    }
}

// A name is at most 255 bytes; the temporary file beside it must fit too.
TEST(FileWriters, ANameOfTheLongestLengthIsWrittenByEveryWriter)
{
    for (const CWriter& writer : WRITERS) {
        SCOPED_TRACE(writer.name);
        CWriterRig rig;
        const std::string defaultName = writer.file;
        const size_t slash = defaultName.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : defaultName.substr(0, slash + 1);
        const std::string ending = defaultName.substr(folder.size());
        const std::string name = folder + std::string(255 - ending.size(), 'n') + ending;
        const std::optional<bool> failed = writer.write(rig, name);
        if (failed) {
            EXPECT_FALSE(*failed);
        }
        const fs::path file = (writer.inSaveFolder ? rig.saves() : rig.game.path()) / name;
        EXPECT_TRUE(fs::is_regular_file(file));
        if (writer.bytes) {
            EXPECT_EQ(rig.game.read(fs::relative(file, rig.game.path()).string()), writer.bytes);
        }
        EXPECT_EQ(doorTemporariesIn(file.parent_path()), std::vector<std::string> {});
    }
}

} // namespace
} // namespace quorvel
