/*
 * Checks what the engine settles before a game runs, from the command line and the paths to the
 * save folder, the start-up report and the single-instance claim. The simpler tests pass their
 * input straight to a function; the save folder and report tests go through settings in the
 * process-wide variable store, which their fixture resets around each test. The save folder tests
 * use real folders, links and permissions and judge both the returned path, empty when refused,
 * and the text in problem. A setting made early in a test stays in force until it is set again.
 */
#include "shell/Startup.h"

#include "core/Charset.h"
#include "core/PackFile.h"
#include "engine/SaveFolderFiles.h"
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"
#include "platform/SingleInstance.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TreeSnapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {
namespace {

using Options = CDynamicVariables::Arguments;

TEST(CommandLineTest, OptionsAndBareValuesFollowTheGrammar)
{
    // Bare values get the keys 0, 1, 2 from a counter of their own: in the third case "game" is 0
    // and "a b" is 1, -x takes 'c d' as its value, and e becomes 2 as if -x were not there.
    const struct {
        const char* line;
        Options expected;
        const char* why;
    } cases[] = {
        {"-w 1280 -fsr", {{"w", "1280"}, {"fsr", ""}}, "a value, then an option at the end"},
        {"/p 12345", {{"p", "12345"}}, "a slash starts an option too"},
        {"game \"a b\" -x 'c d' e", {{"0", "game"}, {"1", "a b"}, {"x", "c d"}, {"2", "e"}}, "quotes of both kinds"},
        {"-a -b", {{"a", ""}, {"b", ""}}, "an option right after an option has no value"},
        {"-x", {{"x", ""}}, "an option alone"},
        {"-a \"\" b", {{"a", ""}, {"0", "b"}}, "an empty quoted value"},
        {"a\tb", {{"0", "a\tb"}}, "a tab is an ordinary character"},
        {"-t \"open end", {{"t", "open end"}}, "an unterminated quote runs to the end"},
        {"-k 1 -k 2", {{"k", "2"}}, "a repeated key keeps the last value"},
        {"   ", {}, "only spaces"},
    };
    for (const auto& c : cases) {
        Options options;
        parseCommandLine(c.line, options);
        EXPECT_EQ(options, c.expected) << c.why;
    }
}

TEST(StartupPathsTest, GameFolderIsThePathUpToItsLastSeparator)
{
    // The separator itself is dropped, either slash counts, and a bare file name gives an empty
    // folder. In the Shift_JIS case the bytes are 5C 61 5C 83 5C: the cut is at the third, where a
    // plain byte search would take the fifth.
    EXPECT_EQ(gameFolderOf("/games/demo/quorvel", CHARSET_UTF_8), "/games/demo");
    EXPECT_EQ(gameFolderOf("C:\\games\\game.exe", CHARSET_UTF_8), "C:\\games");
    EXPECT_EQ(gameFolderOf("game.exe", CHARSET_UTF_8), "");
    // "ソ" (83 5C) ends in the separator's byte but is one character.
    EXPECT_EQ(gameFolderOf("\\a\\\x83\x5C", CHARSET_SHIFT_JIS), "\\a");
}

TEST(StartupPathsTest, PackArchiveIsChosenInTheOrderOwnNameRootProgram)
{
    // The files appear in reverse order of preference, so each new one must displace the previous
    // answer: the program, then root.pfs, then the archive sharing the program's name. root.pfs is
    // joined with a backslash even though root uses slashes.
    CTempFolder folder;
    const std::string root = folder.path().string();
    const std::string program = root + "/game.exe";
    folder.write("game.exe", "MZ");
    EXPECT_EQ(choosePackFilePath(program, root, CHARSET_UTF_8), program) << "neither archive: the program itself";
    folder.write("root.pfs", "x");
    EXPECT_EQ(choosePackFilePath(program, root, CHARSET_UTF_8), root + "\\root.pfs");
    folder.write("game.pfs", "x");
    EXPECT_EQ(choosePackFilePath(program, root, CHARSET_UTF_8), root + "/game.pfs");
}

TEST(StartupPathsTest, ScreenSaverSwitches)
{
    // Only the key counts for p: with the value 123 or with none the answer is the same. An empty
    // command line is treated as c is.
    EXPECT_EQ(screenSaverRequest({{"p", "123"}}), ScreenSaverRequest::EndSilently);
    EXPECT_EQ(screenSaverRequest({{"P", ""}}), ScreenSaverRequest::EndSilently);
    EXPECT_EQ(screenSaverRequest({{"S", ""}}), ScreenSaverRequest::Run);
    EXPECT_EQ(screenSaverRequest({{"c", ""}}), ScreenSaverRequest::ShowTitleAndEnd);
    EXPECT_EQ(screenSaverRequest({}), ScreenSaverRequest::ShowTitleAndEnd);
}

// Gives each test its own variable store and puts back packFilePath and currentCharset, globals
// that other tests in the same process also see. The store is released before and after, so
// leftovers of an earlier test cannot supply a setting.
class StartupStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDynamicVariables::releaseInstance();
        savedPack = packFilePath;
        savedCharset = currentCharset;
        currentCharset = CHARSET_UTF_8;
    }
    void TearDown() override
    {
        CDynamicVariables::releaseInstance();
        packFilePath = savedPack;
        currentCharset = savedCharset;
    }
    CDynamicVariables& store() { return *CDynamicVariables::getInstance(); }
    CTempFolder folder;
    std::string savedPack;
    int savedCharset = 0;
};

TEST_F(StartupStoreTest, SaveFolderFollowsSavePathCsidlAndNoSave)
{
    const std::string game = folder.path().string();
    namespace fs = std::filesystem;
    std::string problem;

    store().set("ini.SavePath", "");
    store().set("ini.SavePathCSIDL", -1);
    EXPECT_EQ(prepareSaveFolder(game, CHARSET_UTF_8, problem), game) << "no save path: the game folder";

    store().set("ini.SavePath", "save\\slot");
    store().set("ini.NoSave", true);
    EXPECT_EQ(prepareSaveFolder(game, CHARSET_UTF_8, problem), game + "/save/slot") << "a native path, as s.savepath shows it";
    EXPECT_FALSE(fs::exists(folder.path() / "save")) << "NoSave makes no folder";

    store().set("ini.NoSave", false);
    EXPECT_EQ(prepareSaveFolder(game, CHARSET_UTF_8, problem), game + "/save/slot");
    EXPECT_TRUE(fs::is_directory(folder.path() / "save" / "slot"));
    EXPECT_FALSE(fs::exists(folder.path() / "save" / "slot" / "dummy")) << "the probe file is removed";

    // The folder made is held: one put in its place later by a link is not followed.
    store().set("SaveDataPath", game + "/save/slot");
    fs::rename(folder.path() / "save" / "slot", folder.path() / "save" / "moved");
    fs::create_directories(folder.path() / "elsewhere");
    fs::create_directory_symlink("../elsewhere", folder.path() / "save" / "slot");
    // False means the write succeeded, as the next line shows: x.dat sits in the folder that was
    // renamed to moved, while the link now at the old path leads to a folder that stays empty.
    EXPECT_FALSE(writeNativeFileAtomically(*openSaveFolder(true), "x.dat", "x", 1));
    EXPECT_TRUE(fs::exists(folder.path() / "save" / "moved" / "x.dat"));
    EXPECT_TRUE(fs::is_empty(folder.path() / "elsewhere"));
    // A player who removes the save folder while the game runs gets it made again where it was.
    fs::remove(folder.path() / "save" / "slot");
    fs::remove_all(folder.path() / "save" / "moved");
    EXPECT_FALSE(writeNativeFileAtomically(*openSaveFolder(true), "y.dat", "y", 1));
    EXPECT_TRUE(fs::exists(folder.path() / "save" / "slot" / "y.dat"));
    // symlink_status does not follow links, so this passes only for a real folder at the path.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder.path() / "save" / "slot")));

    store().set("ini.SavePathCSIDL", 5);
    // With NoSave back on, asking for a special folder makes nothing in the real user's folders.
    // SavePath is still save\slot from above, which is why the result contains /save/slot.
    store().set("ini.NoSave", true);
    const std::string special = prepareSaveFolder(game, CHARSET_UTF_8, problem);
    EXPECT_NE(special.rfind("/save/slot"), std::string::npos);
    EXPECT_NE(special.substr(0, game.size()), game) << "a special folder, not the game folder";

    // Only the second backslash separates: 83 5C is one character, so the name splits into that
    // character and x.
    store().set("ini.SavePath", "\x83\x5C\\x");
    store().set("ini.SavePathCSIDL", -1);
    EXPECT_EQ(prepareSaveFolder(game, CHARSET_SHIFT_JIS, problem), game + "/\x83\x5C/x")
        << "a Shift_JIS trail byte 0x5C is no separator";
}

// SAVEPATH names a folder below the game folder (or below the user folder of SAVEPATH_CSIDL), walked
// there as every name of the game is: what leads out is refused, and nothing is made outside.
TEST_F(StartupStoreTest, SaveFolderStaysBelowTheFolderItIsPlacedIn)
{
    namespace fs = std::filesystem;
    const char* const savedHome = std::getenv("HOME");
    // Copied at once, because setenv below may invalidate the pointer getenv returned.
    const std::string oldHome = savedHome ? savedHome : "";
    const int csidlProfile = 40;
    // madeBelow is where the folder truly appears, with links and ".." resolved: inside/saves
    // turns up as real/saves, since inside links to real.
    const struct {
        const char* savePath;
        int csidl;
        const char* madeBelow; // null: refused
        const char* why;
    } cases[] = {
        {"save", -1, "save", "a plain name"},
        {"save\\slot", -1, "save/slot", "a nested name"},
        {"/abs/saves", -1, "abs/saves", "an absolute name is placed below the game folder"},
        {"in\\..\\back", -1, "back", "\"..\" that stays inside"},
        {"inside/saves", -1, "real/saves", "a link that stays inside"},
        {"..\\escaped", -1, nullptr, "\"..\" leads out"},
        {"../escaped", -1, nullptr, "\"..\" with a slash"},
        {"a/../../escaped", -1, nullptr, "\"..\" past a folder not made yet"},
        {"in/../../escaped", -1, nullptr, "\"..\" past a folder that exists"},
        {"out/saves", -1, nullptr, "a link leading out"},
        {"/../escaped", -1, nullptr, "an absolute name that climbs"},
        {"save", csidlProfile, "save", "below the user folder"},
        {"../escaped", csidlProfile, nullptr, "\"..\" leads out of the user folder"},
        {"out/saves", csidlProfile, nullptr, "a link leading out of the user folder"},
    };
    // The cases run under both ways of walking a path, each time in a root of its own, so folders
    // made in the first pass cannot help the second.
    for (const bool componentWalk : {false, true}) {
        CFolderWall::forceComponentWalk(componentWalk);
        const fs::path root = folder.path() / (componentWalk ? "component-walk" : "kernel-walk");
        const fs::path game = root / "game";
        const fs::path home = root / "home";
        fs::create_directories(game / "in");
        fs::create_directories(game / "real");
        fs::create_directories(home);
        fs::create_directories(root / "outside");
        fs::create_directory_symlink("../outside", game / "out");
        fs::create_directory_symlink("real", game / "inside");
        fs::create_directory_symlink("../outside", home / "out");
        setenv("HOME", home.c_str(), 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (componentWalk ? ", the component walk" : ", the kernel's walk"));
            store().set("ini.SavePath", c.savePath);
            store().set("ini.SavePathCSIDL", c.csidl);
            store().set("ini.NoSave", false);
            const fs::path base = c.csidl < 0 ? game : home;
            // Taken before the call and without the contents of base: accepted names do make
            // folders inside base, and the two snapshots must still match.
            const auto before = snapshotTree(root, base);
            // A leftover text shows that success clears problem rather than leaving it alone.
            std::string problem = "stale";
            const std::string saveFolder = prepareSaveFolder(game.string(), CHARSET_UTF_8, problem);
            if (c.madeBelow) {
                EXPECT_EQ(problem, "");
                // The returned path is the text of the setting, not the resolved place: in\..\back
                // gives game/in/../back, although the folder made is game/back.
                EXPECT_EQ(saveFolder, base.string() + "/" + replaceAll(c.savePath, "\\", "/", CHARSET_UTF_8));
                EXPECT_TRUE(fs::is_directory(base / c.madeBelow));
            } else {
                EXPECT_EQ(saveFolder, "");
                EXPECT_EQ(problem, std::string("system.ini の SAVEPATH=") + c.savePath
                                       + " は使えません。\nセーブフォルダは " + base.string() + " の中に置いてください。");
            }
            EXPECT_EQ(snapshotTree(root, base), before) << "nothing is made outside the folder";
        }
        EXPECT_TRUE(fs::is_empty(root / "outside"));
        // Catches a climbing name that is quietly clamped to the base, as /../escaped would be if
        // its ".." were dropped.
        EXPECT_FALSE(fs::exists(game / "escaped"));
    }
    CFolderWall::forceComponentWalk(false);
    oldHome.empty() ? unsetenv("HOME") : setenv("HOME", oldHome.c_str(), 1);
}

// A save folder that cannot be one stops the start, naming why, instead of every save failing later.
TEST_F(StartupStoreTest, ASaveFolderThatCannotBeMadeStopsTheStartSayingWhy)
{
    namespace fs = std::filesystem;
    const fs::path game = folder.path() / "game";
    fs::create_directories(game / "closed");
    folder.write("game/afile", "x");
    // tofile leads to a file in game, dangling to a name in game that does not exist, and loop to
    // itself. None of them leaves game, so the refusals below have to come from opening the
    // folder, not from a path that leads out.
    fs::create_symlink("afile", game / "tofile");
    fs::create_symlink("notyet", game / "dangling");
    fs::create_symlink("loop", game / "loop");
    // Another user reaches the game folder, but may not make a folder in "closed".
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((game / "closed").c_str(), 0555), 0);
    const struct {
        const char* savePath;
        const char* reason;
        const char* why;
        bool asAnotherUser = false;
    } cases[] = {
        {"afile", "Not a directory", "a file at the name"},
        {"tofile", "Not a directory", "a link to a file inside"},
        {"dangling", "No such file or directory", "a link inside to nothing"},
        {"afile/save", "Not a directory", "a file on the way"},
        {"loop", "Too many levels of symbolic links", "a link in a loop"},
        {"closed/save", "Permission denied", "a folder the player may not make", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        store().set("ini.SavePath", c.savePath);
        store().set("ini.SavePathCSIDL", -1);
        store().set("ini.NoSave", false);
        std::string problem;
        std::string saveFolder;
        if (c.asAnotherUser) {
            // Root makes any folder: a user of its own tries, in a child.
            if (::geteuid() != 0)
                saveFolder = prepareSaveFolder(game.string(), CHARSET_UTF_8, problem);
            else {
                int told[2];
                ASSERT_EQ(::pipe(told), 0);
                const pid_t child = ::fork();
                if (child == 0) {
                    ::close(told[0]);
                    // The group goes first: once the user id is given up, the process may no
                    // longer change its group.
                    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                        _exit(2);
                    saveFolder = prepareSaveFolder(game.string(), CHARSET_UTF_8, problem);
                    const std::string said = saveFolder + '\n' + problem;
                    // _exit skips the exit handlers and buffered output inherited from the test
                    // process. Status 0 is given only when the whole message went into the pipe.
                    _exit(::write(told[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
                }
                ::close(told[1]);
                std::string said;
                char buffer[512];
                // Reading ends when the child's exit closes the last write end, which is why the
                // parent closed its own above. Draining before waitpid also keeps a long message
                // from blocking the child.
                for (ssize_t got; (got = ::read(told[0], buffer, sizeof buffer)) > 0;)
                    said.append(buffer, static_cast<size_t>(got));
                ::close(told[0]);
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                // Only the first newline divides path from problem, as problem holds newlines
                // itself. A refusal starts with the newline, so find gives 0: the path is empty
                // and problem is everything from position 1.
                saveFolder = said.substr(0, said.find('\n'));
                problem = said.substr(said.find('\n') + 1);
            }
        } else {
            saveFolder = prepareSaveFolder(game.string(), CHARSET_UTF_8, problem);
        }
        EXPECT_EQ(saveFolder, "");
        EXPECT_EQ(problem, std::string("system.ini の SAVEPATH=") + c.savePath + " は使えません。\nセーブフォルダ "
                               + game.string() + "/" + c.savePath + " を開けません。(" + c.reason + ")")
            << "the start stops with a box that says why";
    }
    EXPECT_FALSE(fs::exists(game / "notyet")) << "nothing is made through a link to nothing";
}

TEST_F(StartupStoreTest, ReportListsPatchesAndPaths)
{
    const std::string root = folder.path().string();
    packFilePath = root + "/game.pfs";
    folder.write("game.pfs", "x");
    folder.write("game.pfs.000", "x");
    // Patch 001 is absent, so the expected list "0 2" shows that a gap does not end the search.
    folder.write("game.pfs.002", "x");
    store().set("GameDataPath", root);
    store().set("SaveDataPath", root + "\\save");
    store().set("ini.Boot", "start.vsc");

    const std::string expected = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + packFilePath +
                                 " <OK>\nパッチファイル状況: 0 2 \nホームディレクトリ: " + root +
                                 "\nセーブディレクトリ: " + root + "\\save\n起動スクリプトパス: start.vsc\n";
    EXPECT_EQ(buildStartupReport(), expected);

    packFilePath = root + "/missing.pfs";
    EXPECT_NE(buildStartupReport().find(" <NG>\n"), std::string::npos);

    currentCharset = CHARSET_SHIFT_JIS;
    // rfind with position 0 can only match at the start, so this tests the report's opening words.
    EXPECT_EQ(buildStartupReport().rfind(utf8ToSjis("起動スクリプトの読み込みに失敗しました。"), 0), 0u)
        << "the fixed texts follow the process charset";
}

TEST(StartupPathsTest, PathsWithCharactersOutsideShiftJisStayUtf8)
{
    // Starts true so that the first call has to write false itself.
    bool lost = true;
    EXPECT_EQ(pathToShiftJis("/games/\xE3\x81\x82", lost), "/games/\x82\xA0");
    EXPECT_FALSE(lost);
    // "한" has no Shift_JIS form: converting would name another file.
    EXPECT_EQ(pathToShiftJis("/games/\xED\x95\x9C", lost), "/games/\xED\x95\x9C");
    EXPECT_TRUE(lost);
}

TEST(SingleInstanceTest, ASecondClaimOnTheSameNameIsRefused)
{
    // The process id keeps two test runs on one machine from claiming the same name.
    const std::string name = "quorvel-test-" + std::to_string(::getpid());
    EXPECT_EQ(claimSingleInstance(name), InstanceClaim::Acquired);
    EXPECT_EQ(claimSingleInstance(name), InstanceClaim::HeldElsewhere);
    EXPECT_EQ(claimSingleInstance(name + "-other"), InstanceClaim::Acquired);
}

} // namespace
} // namespace quorvel
