// The save, window and desktop tags, run on the engine's fakes and, for saving and loading, on the
// engine's real save data.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "engine/SaveData.h"
#include "engine/SaveFileFormat.h"
#include "engine/SaveFolderFiles.h"
#include "platform/FolderWall.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FullDisk.h"
#include "tests/support/ThreadlessChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <new>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace quorvel {
namespace {

// Runs single script tags on a booted engine and checks what they leave behind: engine fields, the
// fakes' records, the log and, for saving and loading, files on disk. A test builds a
// CTagsFixture, feeds tags made by block() to run(), and reads the result. Tests of real save
// files call flush() before they look at the disk. SaveDataPath and PATH are process-wide, so the
// fixture sets the first for itself and the test that changes the second puts it back.
CScriptBlock block(const char* name, std::initializer_list<CParamMap::value_type> params = {})
{
    // Blocks get 1 as their last argument, and the error lines expected below name their place as
    // main.vsc(1).
    return CScriptBlock(name, CParamMap(params), 1);
}

// A booted engine on fakes, or on the real save data saving into "save" under the game folder.
struct CTagsFixture : CEngineFixture {
    // The script and SaveDataPath must be in place before the engine starts. The real-save branch
    // does not call boot(): it makes the engine itself from altered services and starts it with
    // reset().
    explicit CTagsFixture(bool realSaveData = false, int charset = CHARSET_UTF_8) : CEngineFixture(charset)
    {
        write("main.vsc", "[stop]\n");
        // The value sits in a singleton, not in the engine, so a later fixture in the same process
        // redirects it to its own game folder.
        CDynamicVariables::getInstance()->set("SaveDataPath", saveFolder().string());
        if (realSaveData) {
            CQuorvel::CServices services = fakes.services();
            // With no factory from the fakes the engine makes its own store, which is the
            // CSaveData that flush() casts to.
            services.makeSaveStore = nullptr;
            engine = std::make_unique<CQuorvel>(services);
            // False is the good result here. EXPECT is used because a fatal ASSERT returns from
            // its function, which a constructor does not allow.
            EXPECT_FALSE(engine->reset(false));
        } else {
            EXPECT_FALSE(boot());
        }
        // Drops what booting logged, so a test that searches the log finds lines of its own tags.
        takeLog();
    }
    // Gives the path without creating the folder; a test that puts files there before the first
    // save has to create it.
    std::filesystem::path saveFolder() const { return game.path() / "save"; }
    void run(const CScriptBlock& b) { engine->executeTag(b, false); }
    // Needs a fixture built with realSaveData: the cast is unchecked, and on the fake store it
    // would be undefined behaviour. After it the files can be checked on disk and the box for a
    // failed save has been raised, without a call to update().
    void flush() { static_cast<CSaveData&>(*engine->saveData).flush(); }
};

TEST(SaveWindowTags, AutosaveTakesOnlyTheThreeModes)
{
    struct Case {
        const char* why;
        // The values are given to one engine one after another, so a row can show what a later tag
        // does to an earlier mode.
        std::vector<const char*> allows; // nullptr: no allow parameter
        int mode;
    } cases[] = {
        { "each mode is taken", { "2" }, 2 },
        { "3 is no mode and keeps the previous one", { "1", "3" }, 1 },
        { "a tag without allow keeps the previous mode", { "2", nullptr }, 2 },
        { "0 turns it off", { "2", "0" }, 0 },
        { "text that is not exactly a digit keeps the mode", { "1", "02" }, 1 },
    };
    for (const Case& c : cases) {
        // A fresh engine for each row keeps the mode of one row from passing for the result of the
        // next.
        CTagsFixture f;
        for (const char* allow : c.allows)
            f.run(allow ? block("autosave", { { "allow", allow } }) : block("autosave"));
        // For { "1", "02" } the first tag sets 1; read as a number "02" would be 2, so a result of
        // 1 shows the text itself is compared.
        EXPECT_EQ(f.engine->autosaveMode, c.mode) << c.why;
    }
}

TEST(SaveWindowTags, SaveWithoutFileWritesGlobalAndSystemDataEvenWhenNothingChanged)
{
    CTagsFixture f(true);
    f.run(block("save"));
    f.flush();
    EXPECT_TRUE(std::filesystem::exists(f.saveFolder() / "saveg.dat"));
    EXPECT_TRUE(std::filesystem::exists(f.saveFolder() / "system.dat"));
    // With the file gone, finding it again after the second save proves a new write; otherwise the
    // first file would satisfy the check.
    std::filesystem::remove(f.saveFolder() / "saveg.dat");
    f.run(block("save"));
    f.flush();
    EXPECT_TRUE(std::filesystem::exists(f.saveFolder() / "saveg.dat")) << "written again although no global changed";
    // The count covers everything in the folder: saveg.dat and system.dat make 2, so a slot or a
    // leftover temporary file would make it 3.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.saveFolder()), {}), 2) << "no slot file";
}

TEST(SaveWindowTags, LoadRestoresASlotAndRunsTheTransitionOnlyAfterASuccess)
{
    CTagsFixture f(true);
    std::vector<std::string> transitions;
    // Replaces the trans tag with a recorder, so the test sees whether load called it and with
    // which type, without a transition running.
    f.engine->tags["trans"] = [&](const CScriptBlock& b, bool) { transitions.push_back(b.params.get("type")); };

    f.vars().setInt("score", 7);
    f.run(block("save", { { "file", "slot1.dat" } }));
    f.flush();
    ASSERT_TRUE(std::filesystem::exists(f.saveFolder() / "slot1.dat"));

    // The slot holds 7, so changing the live value to 9 makes a restored game differ from an
    // untouched one.
    f.vars().setInt("score", 9);
    // A type is given on purpose: without one, the missing transition would prove nothing about
    // the failure.
    f.run(block("load", { { "file", "missing.dat" }, { "type", "1" } }));
    EXPECT_EQ(f.vars().getInt("score"), 9) << "a missing slot leaves the game as it was";
    EXPECT_TRUE(transitions.empty()) << "and runs no transition";
    EXPECT_NE(f.takeLog().find("missing.dat: セーブデータを読み込めません。"), std::string::npos);

    f.run(block("load", { { "file", "slot1.dat" } }));
    EXPECT_EQ(f.vars().getInt("score"), 7);
    EXPECT_TRUE(transitions.empty()) << "no type, no transition";

    f.vars().setInt("score", 9);
    f.run(block("load", { { "file", "slot1.dat" }, { "type", "1" }, { "time", "300" } }));
    EXPECT_EQ(f.vars().getInt("score"), 7);
    // Exactly one entry: this load added it, and the two loads before it added none.
    EXPECT_EQ(transitions, std::vector<std::string> { "1" });
}

TEST(SaveWindowTags, SaveAndLoadNamesThatLeaveTheSaveFolderAreRefused)
{
    namespace fs = std::filesystem;
    CTagsFixture f(true);
    const fs::path outside = f.game.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(f.saveFolder());
    std::ofstream(f.game.path() / "victim.txt") << "keep";
    // A real slot beside the game and behind a link in the save folder: loading either must not restore it.
    f.vars().setInt("score", 7);
    f.run(block("save", { { "file", "slot1.dat" } }));
    f.flush();
    // These copies are valid slots, so a load that reached them would succeed and set score to 7;
    // the refusal has to come from the path.
    fs::copy_file(f.saveFolder() / "slot1.dat", f.game.path() / "outside.dat");
    fs::copy_file(f.saveFolder() / "slot1.dat", outside / "slot.dat");
    // The name linked/x.dat has no dots and starts inside the save folder; it leaves it only once
    // the link is followed.
    fs::create_directory_symlink(outside, f.saveFolder() / "linked");
    fs::create_symlink(f.game.path() / "victim.txt", f.saveFolder() / "autosave.dat");
    // Names that would land outside the test's own temporary folder carry the process id, so runs
    // side by side do not see each other's files.
    const std::string beyondGame = "quorvel_escape_" + std::to_string(::getpid()) + ".dat";
    f.takeLog();

    struct Case {
        const char* why;
        std::string name;
        // Empty for ../victim.txt, which exists from the start; that file is checked by its
        // content further down instead.
        fs::path mustNotExist;
    } saves[] = {
        { "a game file one folder up", "../victim.txt", {} },
        { "a folder walked back out", "sub/../../x.dat", f.game.path() / "x.dat" },
        { "beyond the game folder", "../../" + beyondGame, f.game.path().parent_path() / beyondGame },
        { "an absolute name", "/tmp/" + beyondGame, fs::path("/tmp") / beyondGame },
        { "a folder inside that links outside", "linked/x.dat", outside / "x.dat" },
    };
    for (const Case& c : saves) {
        f.run(block("save", { { "file", c.name.c_str() } }));
        f.flush();
        // The line names the tag's place, as every error line of a tag does.
        EXPECT_NE(f.takeLog().find("main.vsc(1): [save file=\"" + c.name + "\"] save: " + c.name +
                                   " is outside the save folder\n"),
                  std::string::npos)
            << c.why;
        if (!c.mustNotExist.empty()) {
            EXPECT_FALSE(fs::exists(c.mustNotExist)) << c.why;
        }
    }
    EXPECT_FALSE(fs::exists(f.saveFolder() / "sub")) << "no folder is made for a refused name";
    // A slot that is a link to a game file: the save replaces the link, by the tag and by the
    // autosave alike, and the game file keeps its bytes.
    for (const bool autosave : { false, true }) {
        // The pass before has turned the link into a regular file, so the link is laid anew for
        // the second way of saving.
        fs::remove(f.saveFolder() / "autosave.dat");
        fs::create_symlink(f.game.path() / "victim.txt", f.saveFolder() / "autosave.dat");
        if (autosave)
            EXPECT_FALSE(f.engine->saveData->save("autosave.dat", false, false));
        else
            f.run(block("save", { { "file", "autosave.dat" } }));
        f.flush();
        std::ifstream victim(f.game.path() / "victim.txt");
        // A write that followed the link would have replaced these bytes with save data.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
        // symlink_status looks at the entry itself. Plain is_regular_file on the path would follow
        // a link to victim.txt and be true even if the link were still there.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.saveFolder() / "autosave.dat")));
        const std::string log = f.takeLog();
        EXPECT_EQ(log.find("outside the save folder"), std::string::npos) << log;
        EXPECT_EQ(log.find("セーブデータを書き込めませんでした"), std::string::npos) << log;
    }

    f.vars().setInt("score", 9);
    for (const char* name : { "../outside.dat", "linked/slot.dat", "sub/../../outside.dat" }) {
        f.run(block("load", { { "file", name } }));
        EXPECT_EQ(f.vars().getInt("score"), 9) << name << ": nothing is restored, not even from the game folder";
        EXPECT_NE(f.takeLog().find("main.vsc(1): [load file=\"" + std::string(name) + "\"] load: " + name +
                                   " is outside the save folder\n"),
                  std::string::npos)
            << name;
    }
}

TEST(SaveWindowTags, ASaveFolderReachedThroughALinkStillSaves)
{
    namespace fs = std::filesystem;
    CTagsFixture f(true);
    fs::create_directories(f.game.path() / "real");
    fs::create_directory_symlink(f.game.path() / "real", f.game.path() / "alias");
    // The path changes after the engine has started, so the save must go by the value it finds
    // when the tag runs.
    CDynamicVariables::getInstance()->set("SaveDataPath", (f.game.path() / "alias").string());
    f.vars().setInt("score", 7);
    f.run(block("save", { { "file", "sub/slot1.dat" } }));
    f.flush();
    // Looked up through the real folder, not the alias, which shows where the bytes went; the
    // folder sub was made on the way.
    EXPECT_TRUE(fs::exists(f.game.path() / "real" / "sub" / "slot1.dat")) << f.takeLog();
    f.vars().setInt("score", 9);
    f.run(block("load", { { "file", "sub/slot1.dat" } }));
    EXPECT_EQ(f.vars().getInt("score"), 7);
}

// A save that cannot be written raises a box once, from the frame that learns of it, and leaves the
// earlier save of that name whole. The disk stands for full: unlike a read-only folder, that fails
// for a user who may write anywhere too.
TEST(SaveWindowTags, AFailedSaveTellsThePlayerOnceAndKeepsTheEarlierSave)
{
    namespace fs = std::filesystem;
    CTagsFixture f(true);
    f.vars().setInt("score", 7);
    f.run(block("save", { { "file", "slot1.dat" } }));
    f.flush();
    ASSERT_TRUE(fs::exists(f.saveFolder() / "slot1.dat"));
    // Held in an optional so that the full disk can be ended in the middle of the test, before the
    // slot is loaded.
    std::optional<CFullDisk> full(std::in_place);

    f.vars().setInt("score", 9);
    f.run(block("save", { { "file", "slot1.dat" } }));
    uint32_t now = 1000;
    // Bounds the wait in real time: if no box comes, the test fails after ten seconds instead of
    // hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.fakes.platform->messageBoxes.empty() && std::chrono::steady_clock::now() < end) {
        // Frames are run here instead of flush(), because the failure has to reach the player
        // through update() alone. The engine's clock moves 16 a turn while the sleep gives the
        // write real time to fail.
        f.engine->update(now += 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Fatal, since the next check reads element 0.
    ASSERT_EQ(f.fakes.platform->messageBoxes.size(), 1u) << f.takeLog();
    // One box covers the whole save: the slot and the two files of global and system data written
    // with it.
    EXPECT_NE(f.fakes.platform->messageBoxes[0].second.find("slot1.dat, saveg.dat, system.dat: セーブデータを書き込めませんでした。"),
              std::string::npos)
        << f.fakes.platform->messageBoxes[0].second;
    f.run(block("save", { { "file", "slot1.dat" } }));
    f.flush();
    EXPECT_EQ(f.fakes.platform->messageBoxes.size(), 1u) << "the same file failing again raises no second box";
    EXPECT_NE(f.takeLog().find("slot1.dat: セーブデータを書き込めませんでした。"), std::string::npos) << "each is logged";

    full.reset();
    f.run(block("load", { { "file", "slot1.dat" } }));
    // The failed saves held 9, so 7 can come only from the first one.
    EXPECT_EQ(f.vars().getInt("score"), 7) << "the earlier save is whole";
}

// The box and the log tell why the save failed and what it left: the earlier save of each name,
// when there is one, and nothing of the kind when there is none. A save that failed leaves the game's
// end with the status of a lost save; a name refused before any write does not.
TEST(SaveWindowTags, TheFailedSaveBoxSaysWhyAndWhetherTheEarlierSaveIsThere)
{
    namespace fs = std::filesystem;
    const std::string allKept = "前のセーブデータはそのまま残っています。";
    const std::string someKept = "前のセーブデータがそのまま残っているのは次のファイルです: ";
    const std::string diskAdvice = "保存先のフォルダに書き込めるか、ディスクの空きを確かめてください。";
    const std::string memoryAdvice = "メモリが足りません。";
    const std::string firstLineAlone = ": セーブデータを書き込めませんでした。";
    enum class EFailure { FULL_DISK, FOLDER_REPLACED_BY_LINK_OUT, NAME_LEADS_OUT, TEMPORARY_NAME, NO_MEMORY };
    const struct {
        const char* why;
        bool earlierSlot;
        bool earlierGlobals;
        EFailure failure;
        std::string name;
        // Compared with the tail of the box text, so it fixes what the message ends with and that
        // nothing follows.
        std::string boxEnd;
        // The advice the box holds, if any; the other is not there.
        const std::string* advice;
        // The log's line about the slot.
        std::string logLine;
        // The expected result of reportFailedSaves(true): true where a write was tried and lost,
        // false where the name was refused beforehand.
        bool saveLost;
    } cases[] = {
        { "a full disk over an earlier save", true, true, EFailure::FULL_DISK, "slot1.dat", allKept, &diskAdvice,
          "slot1.dat: セーブデータを書き込めませんでした。(File too large)", true },
        { "a full disk at the first save", false, false, EFailure::FULL_DISK, "slot1.dat", diskAdvice, &diskAdvice,
          "slot1.dat: セーブデータを書き込めませんでした。(File too large)", true },
        { "a full disk, a new slot beside earlier global files", false, true, EFailure::FULL_DISK, "slot1.dat",
          someKept + "saveg.dat, system.dat", &diskAdvice, "slot1.dat: セーブデータを書き込めませんでした。(", true },
        { "the save folder removed, a link out in its place", true, true, EFailure::FOLDER_REPLACED_BY_LINK_OUT,
          "slot1.dat", diskAdvice, &diskAdvice, "slot1.dat: セーブデータを書き込めませんでした。(", true },
        // Nothing was tried on the disk: the folder's rights and the disk's room are not the matter.
        { "a name leading out of the folder", true, true, EFailure::NAME_LEADS_OUT, "../slot1.dat",
          "../slot1.dat" + firstLineAlone, nullptr, "save: ../slot1.dat is outside the save folder", false },
        { "a name of the shape of the engine's temporary files", true, true, EFailure::TEMPORARY_NAME,
          ".quorvel-0123456789abcdef.tmp", ".quorvel-0123456789abcdef.tmp" + firstLineAlone, nullptr,
          "save: .quorvel-0123456789abcdef.tmp is shaped like a temporary file of the engine", false },
        { "no memory to compress the files", true, true, EFailure::NO_MEMORY, "slot1.dat", allKept, &memoryAdvice,
          "slot1.dat: メモリが足りないため、セーブデータを書き込めませんでした。", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CTagsFixture f(true);
        CTempFolder outside;
        holdSaveFolder(std::make_shared<CFolderWall>(f.game.path().string()), "save", f.saveFolder().string(), true);
        f.vars().setInt("score", 7);
        if (c.earlierSlot)
            f.run(block("save", { { "file", "slot1.dat" } }));
        // An empty name writes the global and system files without a slot, which sets up the row
        // where only those exist beforehand.
        if (c.earlierGlobals)
            f.engine->saveData->save("", false, true);
        f.flush();
        CSaveData& data = static_cast<CSaveData&>(*f.engine->saveData);
        // Declared outside the switch so that the full disk lasts beyond its case and through the
        // failing save.
        std::optional<CFullDisk> full;
        switch (c.failure) {
        case EFailure::FULL_DISK:
            full.emplace();
            break;
        case EFailure::FOLDER_REPLACED_BY_LINK_OUT:
            // The folder has to go first: a link cannot be created at a path that is taken.
            fs::remove_all(f.saveFolder());
            fs::create_directory_symlink(outside.path(), f.saveFolder());
            break;
        case EFailure::NO_MEMORY:
            // Throws what a failed allocation throws, so the path for missing memory runs without
            // using memory up.
            data.setEncoder([](char, const void*, std::size_t) -> std::vector<unsigned char> { throw std::bad_alloc(); });
            break;
        // In these two cases the name alone causes the failure, so there is nothing to prepare.
        case EFailure::NAME_LEADS_OUT:
        case EFailure::TEMPORARY_NAME:
            break;
        }
        f.takeLog();
        f.run(block("save", { { "file", c.name.c_str() } }));
        f.flush();
        // Both causes are lifted before the later save of slot2.dat, which stands for the game
        // going on normally.
        full.reset();
        data.setEncoder(SaveFileFormat::encode);
        const std::string log = f.takeLog();
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        ASSERT_EQ(f.fakes.platform->messageBoxes.size(), 1u) << log;
        const std::string& text = f.fakes.platform->messageBoxes[0].second;
        // rfind with position 0 tests for a prefix: the box must begin with the name as the tag
        // gave it.
        EXPECT_EQ(text.rfind(c.name, 0), 0u) << text;
        EXPECT_NE(text.find(firstLineAlone), std::string::npos) << text;
        // The min keeps substr in range. A text shorter than the expected end is compared whole
        // and fails as a mismatch instead of throwing.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.boxEnd.size())), c.boxEnd) << text;
        // For a row with &diskAdvice the first turn expects the text present and the second
        // expects it absent; for nullptr both expect it absent.
        for (const std::string* advice : { &diskAdvice, &memoryAdvice })
            EXPECT_EQ(text.find(*advice) != std::string::npos, advice == c.advice) << text;
        // The game goes on and saves another slot.
        f.run(block("save", { { "file", "slot2.dat" } }));
        // Asked after another save was requested, so that later save must not wipe out the earlier
        // loss.
        EXPECT_EQ(f.engine->saveData->reportFailedSaves(true), c.saveLost) << "what the exit status tells";
        EXPECT_TRUE(fs::is_empty(outside.path())) << "nothing lands outside";
    }
}

TEST(SaveWindowTags, ResetKeepsOnlyGlobalAndSystemVariablesAndSavesThemFirst)
{
    CTagsFixture f;
    f.vars().setInt("g.cleared", 1);
    f.vars().setInt("s.textspeed", 3);
    f.vars().setInt("chapter", 4);
    // Moved off the start, so that 0 after the reset shows the caret was really set back.
    f.engine->caret.index = 1;
    f.run(block("reset"));
    EXPECT_EQ(f.vars().getInt("g.cleared"), 1);
    EXPECT_EQ(f.vars().getInt("s.textspeed"), 3);
    // The name has neither the g. nor the s. prefix, so the reset drops it.
    EXPECT_FALSE(f.vars().find("chapter"));
    EXPECT_EQ(f.engine->caret.file, "main.vsc");
    EXPECT_EQ(f.engine->caret.index, 0) << "the boot script starts again";
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(f.fakes.saveStore->saves.empty());
    // An empty name means no slot is written, and force asks for the write even if nothing
    // changed.
    EXPECT_EQ(f.fakes.saveStore->saves.back().fileName, "");
    EXPECT_TRUE(f.fakes.saveStore->saves.back().force);
}

TEST(SaveWindowTags, KeyconfigReplacesTheKeysOfARole)
{
    CTagsFixture f;
    // A role missing from the table and a role with an empty set both come back as an empty set,
    // so the checks do not depend on how the engine stores a role without keys.
    auto keysOf = [&](int role) {
        auto found = f.engine->keyConfig->getRoleKeys().find(role);
        return found == f.engine->keyConfig->getRoleKeys().end() ? std::set<int>() : found->second;
    };
    ASSERT_FALSE(keysOf(CQuorvel::KEY_ROLE_ADVANCE).empty()) << "the default table gives advance its keys";

    f.run(block("keyconfig", { { "role", "0" }, { "keys", "32,13,256" } }));
    // Equality with the full set shows that the default keys are gone, not merely added to. The
    // set sorts, so the order in the tag does not matter.
    EXPECT_EQ(keysOf(CQuorvel::KEY_ROLE_ADVANCE), (std::set<int> { 13, 32, 256 }));

    f.run(block("keyconfig", { { "role", "0" } }));
    EXPECT_TRUE(keysOf(CQuorvel::KEY_ROLE_ADVANCE).empty()) << "a role without keys keeps none";

    // Plain auto copies the table; a reference would follow any change and make the comparison
    // below pass regardless.
    const auto before = f.engine->keyConfig->getRoleKeys();
    f.run(block("keyconfig", { { "keys", "32" } }));
    EXPECT_EQ(f.engine->keyConfig->getRoleKeys(), before);
    EXPECT_NE(f.takeLog().find("roleパラメータが必要です。"), std::string::npos);
}

TEST(SaveWindowTags, MouseMovesHidesAndAutohidesTheCursor)
{
    struct Case {
        const char* why;
        // An initializer_list does not own its elements. Bracing the rows in place makes their
        // arrays live as long as cases, which would not hold for a Case kept beyond this scope.
        std::initializer_list<CParamMap::value_type> params;
        size_t moves;
        bool shown;
        uint32_t hideDelay;
    } cases[] = {
        { "left alone does not move the cursor", { { "left", "10" } }, 0, true, 0 },
        { "left and top move it", { { "left", "10" }, { "top", "20" } }, 1, true, 0 },
        { "hide hides it for good", { { "hide", "1" } }, 0, false, 0 },
        { "autohide sets the delay", { { "autohide", "1500" } }, 0, true, 1500 },
    };
    for (const Case& c : cases) {
        CTagsFixture f;
        // A clock value unlike zero, so that finding it in lastMouseMove shows the tag copied it.
        f.engine->now = 4242;
        f.run(block("mouse", c.params));
        EXPECT_EQ(f.fakes.input->cursorMoves.size(), c.moves) << c.why;
        EXPECT_EQ(f.fakes.platform->cursorShown, c.shown) << c.why;
        EXPECT_EQ(f.engine->mouseHidden, !c.shown) << c.why;
        EXPECT_EQ(f.engine->cursorHideDelay, c.hideDelay) << c.why;
        if (c.hideDelay) {
            EXPECT_EQ(f.engine->lastMouseMove, 4242u) << "the delay counts from now";
        }
    }
    // The table counts cursor moves; this second part checks where the cursor goes and what
    // happens when autohide is ended.
    CTagsFixture f;
    f.run(block("mouse", { { "left", "10" }, { "top", "20" } }));
    EXPECT_EQ(f.fakes.input->cursorMoves.at(0), std::make_pair(10, 20));
    f.run(block("mouse", { { "autohide", "800" } }));
    f.fakes.platform->cursorShown = false; // the frame hid it after the delay
    // Zero both clears the delay and undoes a hiding that has already happened; otherwise the
    // cursor would stay hidden with nothing due to show it.
    f.run(block("mouse", { { "autohide", "0" } }));
    EXPECT_TRUE(f.fakes.platform->cursorShown) << "autohide 0 shows the cursor at once";
    EXPECT_EQ(f.engine->cursorHideDelay, 0u);
}

TEST(SaveWindowTags, RclickAndAvoidSettings)
{
    CTagsFixture f;
    f.run(block("rclick"));
    EXPECT_TRUE(f.engine->rclickEnabled) << "absent allow enables the right-click key";
    EXPECT_EQ(f.engine->rclickFile, "rclick.vsc");
    // Both settings change in one tag, so allow 0 does not keep the file from being stored.
    f.run(block("rclick", { { "allow", "0" }, { "file", "menu.vsc" } }));
    EXPECT_FALSE(f.engine->rclickEnabled);
    EXPECT_EQ(f.engine->rclickFile, "menu.vsc");

    f.run(block("avoid", { { "file", "cover.png" }, { "windowbutton", "2" } }));
    EXPECT_EQ(f.engine->avoidFile, "cover.png");
    EXPECT_EQ(f.engine->avoidButtonMode, 2);
    // Unlike autosave, which keeps its mode when the parameter is absent, this tag falls back to
    // an empty file and mode 0.
    f.run(block("avoid"));
    EXPECT_EQ(f.engine->avoidFile, "") << "both are always written";
    EXPECT_EQ(f.engine->avoidButtonMode, 0);
}

TEST(SaveWindowTags, CaptionIsGivenToTheWindowInUtf8)
{
    CTagsFixture f(false, CHARSET_SHIFT_JIS);
    // Written as byte escapes because this source is UTF-8. The second byte of the middle
    // character, 0x5B, is also the ASCII bracket, so the conversion must go by whole characters.
    f.run(block("caption", { { "data", "\x83\x51\x81\x5B\x83\x80" } })); // "ゲーム" in Shift_JIS
    EXPECT_EQ(f.fakes.platform->title, "ゲーム");
}

TEST(SaveWindowTags, OnlyWebAndMailAddressesAreBrowsable)
{
    struct Case {
        const char* url;
        bool browsable;
    } cases[] = {
        { "http://example.com/", true },
        { "HTTPS://example.com/a?b=c&d", true },
        { "mailto:someone@example.com", true },
        { "file:///etc/passwd", false },
        { "/usr/bin/xterm", false },
        { "-e", false },
        { "javascript:alert(1)", false },
        { "http://", false },
        { "http://a\nhttp://b", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CQuorvel::isBrowsableAddress(c.url), c.browsable) << c.url;
}

// The opener is found on PATH: a stand-in there writes down the arguments it was given.
TEST(SaveWindowTags, OpenbrowserHandsTheAddressAsOneArgumentToTheOpener)
{
    CTagsFixture f;
    const std::filesystem::path bin = f.game.path() / "bin";
    const std::filesystem::path out = f.game.path() / "args.txt";
    std::filesystem::create_directories(bin);
    {
        // The inner scope closes the file before it is run: Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream script(bin / "xdg-open");
        // Writes to a .part file and renames it when done, so args.txt appears complete and the
        // wait below cannot read half of it. The brackets show where each argument starts and
        // ends.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " << out.string() << ".part\nmv "
               << out.string() << ".part " << out.string() << "\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

    f.run(block("openbrowser", { { "url", "file:///etc/passwd" } }));
    EXPECT_NE(f.takeLog().find("開けないアドレスです。"), std::string::npos);
    f.run(block("openbrowser", { { "url", "https://example.com/a b;$(touch x)&c" } }));
    // The opener runs as a process of its own, so its output is waited for, at most 1000 times 10
    // ms, about ten seconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Restored before the checks, since later tests in this process share the environment.
    setenv("PATH", savedPath.c_str(), 1);

    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // A shell would split this at the space, the semicolon and the ampersand; a single pair of
    // brackets shows the address arrived whole.
    EXPECT_EQ(text.str(), "[https://example.com/a b;$(touch x)&c]") << "one argument, read by no shell";
    EXPECT_FALSE(std::filesystem::exists(f.game.path() / "x"));

    // Under a process-count limit the opener is there but cannot start: not told as missing. The
    // child is forked after the opener's threads ran, which ThreadSanitizer's runtime refuses to carry on
    // from; the ordinary build runs this row.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_EQ(test::failureWithoutThreads([&f]() -> std::string {
        f.run(block("openbrowser", { { "url", "https://example.com/" } }));
        const std::string log = f.takeLog();
        // Both halves count: the right reason must be logged, and the message for a missing opener
        // must not appear beside it.
        return log.find("] openbrowser: no opener could be started (too many processes)\n") != std::string::npos
                && log.find("アドレスを開くプログラムがありません。") == std::string::npos
            ? ""
            : "told: " + log;
    }),
        "");
#endif
}

} // namespace
} // namespace quorvel
