// Save files and the engine's save data: the global and system files, slot bodies, the tag
// histories and what a restore replays.
#include "engine/SaveData.h"

#include "core/DynamicVariables.h"
#include "core/Memory.h"
#include "core/QuorvelVariables.h"
#include "core/Serializer.h"
#include "engine/SaveFileFormat.h"
#include "lua/Lua.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/engine/TextStageFixture.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FullDisk.h"
#include "tests/support/ThreadlessChild.h"
#include "text/TextLayer.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

using Bytes = std::vector<unsigned char>;

// An engine that owns the real save data, saving into "save" under the game folder.
class CSaveFixture : public CEngineFixture {
public:
    // The save path goes into the shared dynamic variables at construction, before bootReal makes
    // the engine, so every file of the test lands under this fixture's own game folder. A fixture
    // made later points the same variable at its own folder, which is why tests with several cases
    // make a new fixture for each.
    explicit CSaveFixture(int charset = CHARSET_UTF_8) : CEngineFixture(charset)
    {
        CDynamicVariables::getInstance()->set("SaveDataPath", saveFolder().string());
    }
    std::filesystem::path saveFolder() const { return game.path() / "save"; }
    std::filesystem::path savePath(const std::string& name) const { return saveFolder() / name; }

    // Builds the engine from the fake services with only the save store left out, then resets it.
    // Like the engine calls it wraps, it returns false on success, so callers write ASSERT_FALSE.
    // Scripts the boot needs, main.vsc above all, have to be written first.
    bool bootReal()
    {
        CQuorvel::CServices services = fakes.services();
        // With no factory for the save store the engine makes its own CSaveData, and the unchecked
        // cast in data() depends on that.
        services.makeSaveStore = nullptr;
        // The new engine is constructed before the assignment destroys the old one. Tests that
        // restart therefore call engine.reset() themselves first, so that the old engine has
        // finished with its files before the new one reads them.
        engine = std::make_unique<CQuorvel>(services);
        return engine->reset(false);
    }
    // The reference belongs to the current engine: it is valid only after bootReal and dangles
    // once fixture.engine is reset or replaced.
    CSaveData& data() { return static_cast<CSaveData&>(*engine->saveData); }

    // Reads the file as it is on the disk now. Saves are written behind the game, so a test calls
    // flush() before this; a file that cannot be opened gives an empty vector rather than a
    // failure.
    Bytes readFile(const std::string& name) const
    {
        std::ifstream in(savePath(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Puts bytes in the save folder without going through the engine, replacing a file of that
    // name. The folder is made here because a test may write its first file before the engine has
    // saved anything.
    void writeFile(const std::string& name, const Bytes& bytes) const
    {
        std::filesystem::create_directories(saveFolder());
        std::ofstream out(savePath(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The decoded body of a save file as an archive ready to read.
    SaveFileFormat::Contents decode(const std::string& name) const
    {
        Bytes bytes = readFile(name);
        SaveFileFormat::Contents contents;
        std::string why;
        // SaveFileFormat::decode returns false on success and explains a failure in why. EXPECT is
        // used because ASSERT cannot leave a function that returns a value, so after a failure the
        // caller still receives whatever contents holds.
        EXPECT_FALSE(SaveFileFormat::decode(bytes.data(), bytes.size(), contents, why)) << name << ": " << why;
        return contents;
    }
};

// Replaces a tag's handler by one that records the names it runs, in order.
void recordTags(CQuorvel& engine, std::vector<std::string>& names, std::initializer_list<const char*> tags)
{
    // The lambdas keep a reference to names, so the vector has to outlive every tag the engine
    // runs afterwards. The real handlers are gone from this engine: a recorded tag has no effect
    // besides its entry in the list.
    for (const char* tag : tags)
        engine.tags[tag] = [&names](const CScriptBlock& block, bool replay) {
            // A tag run outside a replay gets a "!" after its name. An expected list of plain
            // names therefore proves two things at once, the order of the tags and that each ran
            // as a replay.
            names.push_back(block.name.str() + (replay ? "" : "!"));
        };
}

CScriptBlock block(const char* name, std::initializer_list<CParamMap::value_type> params, int line = 0)
{
    return CScriptBlock(name, CParamMap(params), line);
}

// Reads one variable out of a decoded body into a CQuorvelVariables of its own, so the engine
// under test is not touched. The tag is the number of the field that holds the variables, for
// example 1 for the "s." variables in system.dat.
std::string variableText(const SaveFileFormat::Contents& contents, uint32_t tag, const std::string& name)
{
    CSerializer archive;
    archive.beginReadCurrentLayout(std::make_shared<CMemory>(contents.body.data(),
                                                             static_cast<uint32_t>(contents.body.size())));
    CQuorvelVariables variables;
    variables.deserializeByPrefix(archive, static_cast<int>(tag));
    return variables.getString(name);
}

} // namespace

// Follows the global and system files through three saves: one with a changed global, one with
// only a system variable changed, and a forced one. An empty slot name means that no slot file is
// written, so only the rules for these two files are at work.
TEST(SaveDataFiles, GlobalAndSystemDataSurviveARestartAndAreWrittenOnlyWhenGlobalsChange)
{
    CSaveFixture fixture;
    fixture.write("main.vsc", "a\nb\n");
    ASSERT_FALSE(fixture.bootReal());
    CQuorvel& engine = *fixture.engine;
    fixture.vars().setString("g.name", "ann");
    fixture.vars().setInt("s.volume", 300);
    engine.readMarks["main.vsc"] = { 0, 1 };
    engine.saveData->save("", false, false);
    // The save is only queued until here; without the flush the checks on the files would race
    // with the writing thread.
    fixture.data().flush();
    ASSERT_TRUE(std::filesystem::exists(fixture.savePath("saveg.dat"))) << "a changed global writes both files";
    EXPECT_EQ(fixture.decode("saveg.dat").kind, 'G');
    EXPECT_EQ(variableText(fixture.decode("system.dat"), 1, "s.volume"), "300");

    // A system variable alone does not make the files due.
    fixture.vars().setInt("s.volume", 400);
    engine.saveData->save("", false, false);
    fixture.data().flush();
    // Memory holds 400 while the file still says 300: the save found no changed global and was not
    // forced, so it left both files alone.
    EXPECT_EQ(variableText(fixture.decode("system.dat"), 1, "s.volume"), "300");

    // Forced, both are written; a fresh engine reads them back at boot.
    engine.saveData->save("", false, true);
    EXPECT_FALSE(engine.variables->globalsDirty);
    // No flush comes before this because destroying the engine waits for its last writes. The
    // local reference engine dangles from here on, which is why the remaining lines go through
    // fixture.
    fixture.engine.reset();
    ASSERT_FALSE(fixture.bootReal());
    EXPECT_EQ(fixture.vars().getString("g.name"), "ann");
    EXPECT_EQ(fixture.vars().getInt("s.volume"), 400);
    // The read marks were set on the first engine only, so finding both block numbers here shows
    // they travel with these files and not with a slot.
    EXPECT_EQ(fixture.engine->readMarks["main.vsc"], (std::unordered_set<int> { 0, 1 }));
}

// Two separate rules about writing: with NoSave set a save leaves no trace on the disk, and the
// remembered buffer sizes change only after a body has really been written.
TEST(SaveDataFiles, NoSaveWritesNothingAndBuffersGrowOnlyAfterAWrite)
{
    {
        CSaveFixture fixture;
        CDynamicVariables::getInstance()->set("ini.NoSave", true);
        fixture.write("main.vsc", "");
        ASSERT_FALSE(fixture.bootReal());
        fixture.vars().setString("g.x", "1");
        // A true result means the slot was not saved, although the call is forced and names a
        // slot.
        EXPECT_TRUE(fixture.engine->saveData->save("slot.dat", false, true)) << "nothing is written";
        fixture.data().flush();
        EXPECT_FALSE(std::filesystem::exists(fixture.saveFolder()));
        EXPECT_FALSE(fixture.engine->variables->globalsDirty) << "the dirty flag clears all the same";
        // The three sizes are the starting ones. They are compared here so that a save that writes
        // nothing is seen not to change them, and the second half starts from the same 20480.
        EXPECT_EQ(fixture.data().slotBufferSize, 20480u);
        EXPECT_EQ(fixture.data().globalBufferSize, 2048u);
        EXPECT_EQ(fixture.data().systemBufferSize, 10240u);
    }
    // This half needs NoSave to be off, since its save must reach the disk. The block above ends
    // first so that two fixtures do not share the dynamic variables at the same time.
    CSaveFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.bootReal());
    // About 50000 bytes of locals make the slot body pass 40960.
    for (int i = 0; i < 1000; ++i)
        fixture.vars().setString("v" + std::to_string(i), std::string(40, 'x'));
    fixture.engine->saveData->save("slot.dat", false, false);
    EXPECT_EQ(fixture.data().slotBufferSize, 20480u) << "a size grows once its file is on the disk";
    fixture.data().flush();
    // 81920 is 20480 doubled twice: a body of about 50000 bytes is too long for 20480 and for
    // 40960, and fits in 81920.
    EXPECT_EQ(fixture.data().slotBufferSize, 81920u);
    EXPECT_FALSE(std::filesystem::exists(fixture.savePath("saveg.dat"))) << "nothing global changed";
}

// Saves a slot once with room on the disk and once without, then compares the file byte by byte.
// Equal bytes show that the second attempt neither truncated nor partly replaced the first save.
TEST(SaveDataFiles, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    CSaveFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.bootReal());
    fixture.vars().setString("v", "old");
    fixture.engine->saveData->save("slot.dat", false, false);
    fixture.data().flush();
    const Bytes before = fixture.readFile("slot.dat");
    fixture.vars().setString("v", "new");
    // Taking the log empties it, so the message looked for below can only come from the failed
    // write.
    fixture.takeLog();
    {
        const CFullDisk full;
        fixture.engine->saveData->save("slot.dat", false, false);
        // The flush has to happen while CFullDisk is alive. The write may run on another thread,
        // and if it were still waiting when the scope ended it would find a disk with room and
        // succeed.
        fixture.data().flush();
    }
    EXPECT_EQ(fixture.readFile("slot.dat"), before);
    EXPECT_NE(fixture.takeLog().find("slot.dat: セーブデータを書き込めませんでした。"), std::string::npos);
    EXPECT_EQ(fixture.data().slotBufferSize, 20480u);
}

// Each damaged file is made from one good saveg.dat or encoded around a body of its own, then
// loaded. The load must report failure, log it and leave the variables untouched, even when the
// damage only shows after part of the body has been read.
TEST(SaveDataFiles, RefusedFilesChangeNothingAndAreLogged)
{
    CSaveFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.bootReal());
    fixture.vars().setString("g.keep", "yes");
    fixture.engine->saveData->save("", false, true);
    fixture.data().flush();
    const Bytes good = fixture.readFile("saveg.dat");

    Bytes badMagic = good;
    // The first three bytes must spell BOW; byte 3 is the kind, and the version and the length
    // follow it.
    badMagic[0] = 'C';
    // Overwrites bytes 4 to 7 with the version, lowest byte first: 999 is 0x3E7 and becomes E7 03
    // 00 00, and 1100 is 0x44C and becomes 4C 04 00 00.
    auto withVersion = [&](uint32_t version) {
        Bytes file = good;
        for (int i = 0; i < 4; ++i)
            file[4 + i] = static_cast<unsigned char>(version >> (8 * i));
        return file;
    };
    Bytes hugeLength = good;
    // The length takes bytes 8 to 11, lowest first, so this sets its top byte and makes it at
    // least 0x7F000000.
    hugeLength[11] = 0x7F; // about two gigabytes declared for a few hundred compressed bytes
    Bytes corrupt = good;
    // XOR with a value other than zero changes the byte whatever it was, so the stream is damaged
    // whatever the good file contained.
    corrupt[good.size() - 3] ^= 0x55;
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    // A variables field whose first pair is whole and whose second name claims 0x7fffffff bytes.
    auto forgedLength = [](char kind, uint32_t field) {
        // Declares two pairs. The first, g.keep = "after", is complete; the second gives its
        // name's length as 0x7FFFFFFF and then holds only three bytes. A reader that stored pairs
        // as it went would already have changed g.keep before meeting the bad length, and the
        // "before" check in the loop below catches exactly that.
        CSerializer archive;
        archive.beginWriteField(field, false);
        archive.writeValue(uint32_t { 2 });
        archive.writeString("g.keep");
        archive.writeString("after");
        archive.writeValue(uint32_t { 0x7FFFFFFF });
        archive.writeBytes("g.x", 3);
        const std::shared_ptr<CMemory> body = archive.finish();
        // The container is encoded normally, so its header and its compressed stream are both
        // sound and the reader gets as far as the variables inside.
        return SaveFileFormat::encode(kind, body->getData(), body->getSize());
    };
    const struct {
        Bytes file;
        const char* why;
    } cases[] = {
        { Bytes { 'B', 'O', 'W' }, "shorter than a header" },
        { badMagic, "no BOW" },
        { withVersion(999), "version 999" },
        { withVersion(1100), "version 1100" },
        { hugeLength, "a length no compressed body can hold" },
        { corrupt, "a damaged stream" },
        { cut, "a stream that ends early" },
        { SaveFileFormat::encode(SaveFileFormat::kGlobal, "not an archive", 14),
          "a sound stream around a body no save wrote" },
        { forgedLength(SaveFileFormat::kSystem, 1), "system data with a text length of 0x7fffffff" },
        { forgedLength(SaveFileFormat::kGlobal, 2), "global data with a text length of 0x7fffffff" },
    };
    for (const auto& c : cases) {
        fixture.writeFile("g.dat", c.file);
        // Each round puts the value back, so a restore that slips through in one case cannot hide
        // in the next. It differs from both "yes" in the good file and "after" in the made-up
        // body.
        fixture.vars().setString("g.keep", "before");
        fixture.takeLog();
        // True means the load failed.
        EXPECT_TRUE(fixture.engine->saveData->load("g.dat")) << c.why;
        EXPECT_EQ(fixture.vars().getString("g.keep"), "before") << c.why;
        EXPECT_NE(fixture.takeLog().find("g.dat: セーブデータを読み込めません。"), std::string::npos) << c.why;
    }
    // A missing file fails like the others, but without a log entry: asking for a slot nobody has
    // saved yet is ordinary use.
    EXPECT_TRUE(fixture.engine->saveData->load("missing.dat"));
    EXPECT_EQ(fixture.takeLog(), "") << "a file that does not exist yet is not an error";

    // One that is there but may not be read says why. Root reads any file: the load is made with
    // another user's rights on the disk (its reach to the save folder opened to it).
    fixture.writeFile("locked.dat", good);
    ASSERT_EQ(::chmod(fixture.savePath("locked.dat").c_str(), 0), 0);
    // Another user needs search permission on the game folder to reach the file at all. Without it
    // the refusal would come from the folder and not from the file's own mode.
    ASSERT_EQ(::chmod(fixture.game.path().c_str(), 0755), 0);
    const bool asRoot = ::geteuid() == 0;
    // setfsuid returns the previous id and changes file access for the calling thread only, so the
    // load has to open the file on this thread to be refused. Leaving id 0 also drops root's right
    // to pass over file modes. Without root the mode 0 set above is enough, since it shuts out the
    // owner too.
    const int fileUser = asRoot ? ::setfsuid(65534) : 0;
    EXPECT_TRUE(fixture.engine->saveData->load("locked.dat"));
    if (asRoot)
        ::setfsuid(static_cast<uid_t>(fileUser));
    // The identity is already put back here; the q.dat written further down would otherwise be
    // refused as well.
    EXPECT_NE(fixture.takeLog().find("locked.dat: セーブデータを読み込めません。(Permission denied)"), std::string::npos);

    // An unknown kind is read as success and restores nothing.
    Bytes otherKind = good;
    // Only the kind byte changes, so magic, version, length and stream stay valid and the kind
    // alone decides the outcome.
    otherKind[3] = 'Q';
    fixture.writeFile("q.dat", otherKind);
    fixture.vars().setString("g.keep", "changed");
    EXPECT_FALSE(fixture.engine->saveData->load("q.dat"));
    EXPECT_EQ(fixture.vars().getString("g.keep"), "changed");
}

// Saves and loads through the engine under the script's spelling of a name, and looks at the disk
// under the native one. Both directions are needed: a wrong conversion applied the same way twice
// would still load back, but the file would be in the wrong place.
TEST(SaveDataFiles, AJapaneseSlotNameLandsUnderItsNativeNameInEitherCharset)
{
    // The native names are those the engine has always written: saves made before stay found.
    const struct {
        int charset;
        // The name as the script's charset spells it. In Shift_JIS the second byte of a character
        // can equal a backslash: 95 5C is 表 and 83 5C is ソ. In the second case only the single 5C
        // after 8E A6 (示) separates a folder, so the name has to be split character by character,
        // giving the folder 表示 and the file ソフト.dat.
        std::string name;
        const char* onDisk;
    } cases[] = {
        { CHARSET_SHIFT_JIS, "\x83Z\x81[\x83u\x82P.dat", "セーブ１.dat" },
        { CHARSET_SHIFT_JIS, "\x95\\\x8E\xA6\\\x83\\\x83t\x83g.dat", "表示/ソフト.dat" },
        { CHARSET_UTF_8, "セーブ１.dat", "セーブ１.dat" },
        { CHARSET_UTF_8, "表示\\ソフト.dat", "表示/ソフト.dat" },
    };
    for (const auto& c : cases) {
        CSaveFixture fixture(c.charset);
        fixture.write("main.vsc", "");
        ASSERT_FALSE(fixture.bootReal());
        fixture.vars().setString("v", "saved");
        EXPECT_FALSE(fixture.engine->saveData->save(c.name, false, false)) << c.onDisk;
        fixture.data().flush();
        // In the cases with a separator this also shows that the save made the folder in between,
        // which nothing in the test creates.
        EXPECT_TRUE(std::filesystem::is_regular_file(fixture.savePath(c.onDisk))) << c.onDisk;
        fixture.vars().setString("v", "changed");
        EXPECT_FALSE(fixture.engine->saveData->load(c.name)) << c.onDisk;
        EXPECT_EQ(fixture.vars().getString("v"), "saved") << c.onDisk;
        // Both the write and the read failure messages contain this word, so its absence rules out
        // either of them.
        EXPECT_EQ(fixture.takeLog().find("セーブデータ"), std::string::npos) << c.onDisk;
    }
}

// The hook names a Lua function that does not exist. Its failure must stay its own: it is logged,
// and the slot is still written.
TEST(SaveDataFiles, AFailingHookIsLoggedAndSwitchedOff)
{
    CSaveFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.bootReal());
    fixture.engine->hookSave = "noSuchFunction";
    fixture.takeLog();
    fixture.engine->saveData->save("slot.dat", false, false);
    // Looked for before the flush, because the hook runs inside save() and not with the later
    // write.
    EXPECT_NE(fixture.takeLog().find("[Lua] onSave noSuchFunction: "), std::string::npos);
    // The name is cleared, so the next save does not fail on the same hook again. The field test
    // below has to define its hook functions for this reason.
    EXPECT_EQ(fixture.engine->hookSave, "");
    fixture.data().flush();
    EXPECT_TRUE(std::filesystem::exists(fixture.savePath("slot.dat"))) << "the save itself goes on";
}

// Table of everything a slot carries: set changes one part of the engine and restored tells
// whether it came back. All entries are set, saved, reset and loaded together, so a field that is
// written and read in different places also upsets those after it. A new saved field gets an entry
// here.
TEST(SaveDataSlot, EveryEngineFieldComesBackAfterAReset)
{
    CSaveFixture fixture;
    fixture.write("main.vsc", "one\ntwo\nthree\n");
    fixture.write("sub.vsc", "four\nfive\n");
    ASSERT_FALSE(fixture.bootReal());
    CQuorvel& e = *fixture.engine;

    struct Field {
        const char* name;
        std::function<void()> set;
        // The value given in set must differ from what a reset leaves; otherwise this returns true
        // even when the field is not in the save.
        std::function<bool()> restored;
    };
    // The lambdas hold e by reference, which works because the test resets this same engine
    // instead of building a new one. Several entries share the message layer "m", so each has to
    // touch a part of it that no other entry uses.
    const std::vector<Field> fields = {
        { "autoModeAllowed", [&] { e.autoModeAllowed = true; }, [&] { return e.autoModeAllowed; } },
        { "auto mode icons", [&] { e.messageLayers["m"].icon(CMessageLayerState::AUTO_MODE_ICON).layer = "icon"; },
          [&] { return e.messageLayers["m"].icon(CMessageLayerState::AUTO_MODE_ICON).layer == "icon"; } },
        { "skipAllowed", [&] { e.skipAllowed = false; }, [&] { return !e.skipAllowed; } },
        { "macroFiles", [&] { e.macroFiles = { "a.vsc", "b.vsc" }; },
          [&] { return e.macroFiles == std::vector<std::string> { "a.vsc", "b.vsc" }; } },
        { "readTracking", [&] { e.readTracking = false; }, [&] { return !e.readTracking; } },
        { "caret and call stack", [&] { ASSERT_FALSE(e.call("sub.vsc", "")); e.caret.index = 1; },
          [&] { return e.caret.file == "sub.vsc" && e.caret.index == 1 && e.callStack.size() == 1
                       && e.callStack[0].file == "main.vsc"; } },
        { "rclick", [&] { e.rclickEnabled = true; e.rclickFile = "menu.vsc"; e.inRclick = true; e.rclickDepth = 2; },
          [&] { return e.rclickEnabled && e.rclickFile == "menu.vsc" && e.inRclick && e.rclickDepth == 2; } },
        { "autosaveMode", [&] { e.autosaveMode = 2; }, [&] { return e.autosaveMode == 2; } },
        { "debug", [&] { e.debugMode = 2; e.debugLevel = 7; }, [&] { return e.debugMode == 2 && e.debugLevel == 7; } },
        { "automode stops", [&] { e.autoModeStopByClick = e.autoModeStopByStop = false; },
          [&] { return !e.autoModeStopByClick && !e.autoModeStopByStop; } },
        { "syncSeNames", [&] { e.syncSeNames = { "voice" }; }, [&] { return e.syncSeNames.size() == 1; } },
        { "skipUnread", [&] { e.skipUnread = true; }, [&] { return e.skipUnread; } },
        { "avoid", [&] { e.avoidFile = "cover.png"; e.avoidButtonMode = 3; },
          [&] { return e.avoidFile == "cover.png" && e.avoidButtonMode == 3; } },
        { "message layers", [&] { e.messageLayers.currentName = "m2"; e.messageLayers.chgmsgStack = { "m1" }; },
          [&] { return e.messageLayers.currentName == "m2" && e.messageLayers.chgmsgStack.size() == 1
                       && e.variables->getString("s.current_message_layer") == "m2"; } },
        { "hide", [&] { e.hideEnabled = true; e.hideLayers = { "a", "b" }; },
          [&] { return e.hideEnabled && e.hideLayers.size() == 2; } },
        { "backlog settings",
          [&] {
              e.backLogLayerId = "log";
              e.backLogWrite = e.backLogIncludeFont = false;
              e.backLogEnabled = true;
              e.backLogHideLayers = { "x" };
              e.messageLayers["m"].icon(CMessageLayerState::BACK_LOG_ICON).enabled = true;
          },
          [&] { return e.backLogLayerId == "log" && !e.backLogWrite && !e.backLogIncludeFont && e.backLogEnabled
                       && e.backLogHideLayers.count("x") && e.messageLayers["m"].icon(CMessageLayerState::BACK_LOG_ICON).enabled; } },
        { "glyphs", [&] { e.messageLayers["m"].glyph().homing = true; },
          [&] { return e.messageLayers["m"].glyph().homing; } },
        { "cursorHideDelay", [&] { e.cursorHideDelay = 1500; }, [&] { return e.cursorHideDelay == 1500u; } },
        { "key handlers",
          [&] {
              e.keyHandlers[13] = block("jump", { { "file", "a" } });
              e.repeatKeyHandlers[-1] = block("call", {});
          },
          [&] { return e.keyHandlers[13].params.get("file") == "a" && e.repeatKeyHandlers.count(-1); } },
        { "mode handlers",
          [&] {
              e.autoModeInHandler = block("call", { { "label", "in" } });
              e.backLogOutHandler = block("call", { { "label", "out" } });
          },
          [&] { return e.autoModeInHandler.params.get("label") == "in"
                       && e.backLogOutHandler.params.get("label") == "out"; } },
        { "window handlers",
          [&] {
              e.windowButtonHandlers[2] = block("jump", {});
              e.windowButtonHandler = block("call", {});
              e.screenDirectionHandler = block("jump", {});
          },
          [&] { return e.windowButtonHandlers.count(2) && e.windowButtonHandler.name == "call"
                       && e.screenDirectionHandler.name == "jump"; } },
        { "hooks",
          [&] {
              e.hookEnterFrame = "f1";
              e.hookClickWaitIn = "f2";
              e.hookClickWaitOut = "f3";
              e.hookSave = "f4";
              e.hookLoad = "f5";
              e.hookInputEvent = "f6";
              e.hookDebugSkipOut = "f7";
          },
          [&] { return e.hookEnterFrame == "f1" && e.hookClickWaitIn == "f2" && e.hookClickWaitOut == "f3"
                       && e.hookSave == "f4" && e.hookLoad == "f5" && e.hookInputEvent == "f6" && e.hookDebugSkipOut == "f7"; } },
        { "local variables", [&] { e.variables->setString("local", "v"); },
          [&] { return e.variables->getString("local") == "v"; } },
        { "default font",
          [&] {
              e.defaultFont.property.width = 300;
              e.defaultFont.overflow = 1;
          },
          [&] { return e.defaultFont.property.width == 300 && e.defaultFont.overflow == 1; } },
        { "text and window tweens",
          [&] {
              int time = 100;
              for (int kind = 0; kind < CMessageLayerState::TWEEN_KINDS; ++kind) {
                  CTextLayer::CTweenInfo tween;
                  tween.param = CTextLayer::CTweenInfo::PARAM_XSCALE;
                  tween.diff = 1.5f;
                  // Each kind gets a time of its own, counting up from 100. Lists saved correctly
                  // but given back to the wrong kind would then show a wrong time.
                  tween.time = time++;
                  e.messageLayers["m"].tweens(CMessageLayerState::TWEENS(kind)) = { tween, tween };
              }
          },
          [&] {
              int time = 100;
              for (int kind = 0; kind < CMessageLayerState::TWEEN_KINDS; ++kind) {
                  // Looks at the second of the two tweens, so a list cut to its first entry fails,
                  // and so does a wrong length. The count goes up with the kinds just as in set,
                  // since time++ is reached whenever the earlier comparisons hold.
                  const auto& list = e.messageLayers["m"].tweens(CMessageLayerState::TWEENS(kind));
                  if (list.size() != 2 || list[1].param != CTextLayer::CTweenInfo::PARAM_XSCALE
                      || list[1].diff != 1.5f || list[1].time != time++)
                      return false;
              }
              return true;
          } },
        { "key configuration",
          [&] {
              // The advance role is emptied and given Enter (13) and A (65), while the hide role
              // is left alone. Coming back, the first has to replace the default keys and the
              // second has to equal them.
              e.keyConfig->clearRole(CQuorvel::KEY_ROLE_ADVANCE);
              e.keyConfig->addKey(CQuorvel::KEY_ROLE_ADVANCE, 13);
              e.keyConfig->addKey(CQuorvel::KEY_ROLE_ADVANCE, 65);
          },
          [&] {
              // Enter and A from the save; the wheel notch of the default table comes back with them.
              const auto& keys = e.keyConfig->getRoleKeys();
              return keys.at(CQuorvel::KEY_ROLE_ADVANCE) == std::set<int> { 13, 65 }
                  && e.keyConfig->hasWheelDown(CQuorvel::KEY_ROLE_ADVANCE)
                  && keys.at(CQuorvel::KEY_ROLE_HIDE) == std::set<int> { 32, 154 };
          } },
    };
    for (const Field& field : fields)
        field.set();
    // These three are turned on to show the opposite of the table: a restore leaves them off.
    e.autoMode = e.commandSkip = e.controlSkip = true;
    // Gives the save and load hooks of the table real functions. Without them both calls would
    // fail, hookSave would be cleared before the slot was written, and the "hooks" entry could not
    // come back.
    ASSERT_FALSE(e.lua->doString("function f4() end function f5() end"));
    e.saveData->save("slot.dat", false, false);
    // Puts the engine's fields back to their starting values, so that what the table finds
    // afterwards can only come from the file.
    ASSERT_FALSE(e.reset(true));
    ASSERT_FALSE(e.saveData->load("slot.dat"));
    for (const Field& field : fields)
        EXPECT_TRUE(field.restored()) << field.name;
    EXPECT_FALSE(e.autoMode || e.commandSkip || e.controlSkip) << "a restore leaves the reading modes off";
    EXPECT_NE(e.caret.status, CQuorvel::STATUS_LOADING);
}

// The position saved is index 1, the block [x a=2], together with a copy of that block. After the
// script has changed, the load compares the copy with what is at the index now and, if they
// differ, looks for the block elsewhere.
TEST(SaveDataSlot, PositionsAreRepairedAgainstTheBlockTheyWereSavedOn)
{
    // Blocks on one line keep their line numbers when a block is inserted before them on that line.
    const std::string original = "[x a=1][x a=2][x a=3]\n";
    const struct {
        const char* name;
        // With [x a=2] saved at index 1, "shifted" has it at index 3 on the same line, so the
        // caret moves there. "gone" has [x a=9] in its place and no match. In the last case the
        // block is still at index 1 but one line lower, which does not count as the same block,
        // and the index stays.
        std::string changed;
        int index;
        const char* log;
    } cases[] = {
        { "unchanged", original, 1, nullptr },
        { "shifted", "[x a=0][x a=0][x a=1][x a=2][x a=3]\n", 3, "ロードデータを自己修復しました file:main.vsc index:1->3" },
        { "gone", "[x a=1][x a=9][x a=3]\n", 1, "ロードデータの自己修復に失敗しました file:main.vsc index:1" },
        { "moved to another line", "\n[x a=1][x a=2][x a=3]\n", 1, "ロードデータの自己修復に失敗しました" },
    };
    for (const auto& c : cases) {
        CSaveFixture fixture;
        fixture.write("main.vsc", original);
        fixture.write("far.vsc", "a\n");
        ASSERT_FALSE(fixture.bootReal());
        fixture.engine->caret.index = 1;
        // A stacked caret in a file that is not loaded is saved without a copy and never repaired.
        fixture.engine->callStack.push_back(CQuorvel::CCaret("far.vsc", 5));
        fixture.engine->saveData->save("slot.dat", false, false);
        // Destroying the engine finishes the write and drops the parsed script; the next boot then
        // reads the changed text.
        fixture.engine.reset();
        fixture.write("main.vsc", c.changed);
        ASSERT_FALSE(fixture.bootReal());
        fixture.takeLog();
        ASSERT_FALSE(fixture.engine->saveData->load("slot.dat"));
        const std::string log = fixture.takeLog();
        if (c.log)
            EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
        else
            EXPECT_EQ(log.find("自己修復"), std::string::npos) << c.name << ": " << log;
        // The stacked caret has no copy to compare with, so it gives neither a repair nor a
        // failure message. Its index 5 is kept even though far.vsc holds a single line.
        EXPECT_EQ(log.find("far.vsc"), std::string::npos) << c.name;
        EXPECT_EQ(fixture.engine->caret.index, c.index) << c.name;
        EXPECT_EQ(fixture.engine->callStack.at(0).index, 5) << c.name;
    }
}

// Saving inside a call records the block the caller stands on, here index 1. After the return the
// script moves to index 3 and saves again. If the record of the first save stayed with the caret,
// loading b.dat would see a mismatch and move the script back to index 1.
TEST(SaveDataSlot, AReturnedCaretIsNotRepairedBackToWhereItWasCalledFrom)
{
    CSaveFixture fixture;
    fixture.write("main.vsc", "[x a=1][x a=2][x a=3][x a=4]\n");
    fixture.write("sub.vsc", "s\n");
    ASSERT_FALSE(fixture.bootReal());
    CQuorvel& e = *fixture.engine;
    e.caret.index = 1;
    ASSERT_FALSE(e.call("sub.vsc", ""));
    e.saveData->save("a.dat", false, false);
    ASSERT_FALSE(e.returnFromCall());
    e.caret.index = 3;
    e.saveData->save("b.dat", false, false);
    fixture.takeLog();
    ASSERT_FALSE(e.saveData->load("b.dat"));
    EXPECT_EQ(e.caret.file, "main.vsc");
    EXPECT_EQ(e.caret.index, 3);
    EXPECT_EQ(fixture.takeLog().find("自己修復"), std::string::npos);
}

// First the name check alone, then one save that goes through it. A name fails when it starts with
// a slash or a backslash, or when ".." is a whole part of the path. Two dots inside a longer name,
// as in a..b.vsc, are allowed.
TEST(SaveDataSlot, UnsafeScriptNamesInASaveAreDropped)
{
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        { "main.vsc", true }, { "sub\\a.vsc", true }, { "a..b.vsc", true }, { "", true },
        { "..\\x.vsc", false }, { "a/../../x.vsc", false }, { "\\etc\\x", false }, { "/etc/x", false },
        { "a\xf0/../../x.vsc", false }, { "C:\\x.vsc", true }, // a drive is only a folder's name here
    };
    // The name with the byte F0 tests the splitting: F0 can begin a longer character, and a scan
    // that swallowed the slash after it would not see the ".." part behind that slash.
    for (const auto& c : cases)
        EXPECT_EQ(CSaveData::isSafeScriptName(c.name), c.safe) << c.name;

    CSaveFixture fixture;
    fixture.write("main.vsc", "a\n");
    ASSERT_FALSE(fixture.bootReal());
    // The caret is set directly because the save writes the name as it stands; the check happens
    // on loading. The load still succeeds, and only the caret loses its script.
    fixture.engine->caret = CQuorvel::CCaret("..\\outside.vsc", 0);
    fixture.engine->saveData->save("slot.dat", false, false);
    fixture.takeLog();
    ASSERT_FALSE(fixture.engine->saveData->load("slot.dat"));
    EXPECT_EQ(fixture.engine->caret.file, "") << "the caret ends its script instead";
    EXPECT_NE(fixture.takeLog().find("..\\outside.vsc"), std::string::npos);
}

// Puts one bad script name into every kind of place a slot can hold one, next to good entries of
// the same kind. The load must remove just the entries with the bad name, keep their neighbours
// and still succeed.
TEST(SaveDataSlot, EveryScriptNameOfASlotThatLeadsOutOfTheGameIsDroppedAndTheRestStays)
{
    // A script beside the game folder, named through ".." and by its absolute path.
    CTempFolder outside;
    // The outside script has the same label *x as good.vsc, so a tag looked up there would really
    // find something to run.
    outside.write("x.vsc", "*x\n");
    const std::string names[] = { "../" + outside.path().filename().string() + "/x.vsc",
                                  (outside.path() / "x.vsc").string() };
    for (const std::string& bad : names) {
        CSaveFixture fixture;
        fixture.write("main.vsc", "a\n");
        fixture.write("good.vsc", "*x\n");
        ASSERT_FALSE(fixture.bootReal());
        CQuorvel& e = *fixture.engine;
        CSaveData& data = fixture.data();
        // The good name comes first and the bad one second, so the expected list shows that one
        // element is removed and not the whole list.
        e.macroFiles = { "good.vsc", bad };
        e.rclickFile = bad;
        e.keyHandlers[13] = block("setonpush", { { "key", "13" }, { "file", bad } });
        e.keyHandlers[14] = block("setonpush", { { "key", "14" }, { "file", "good.vsc" } });
        e.repeatKeyHandlers[15] = block("setonpush", { { "key", "15" }, { "keyrepeat", "1" }, { "file", bad } });
        e.windowButtonHandlers[2] = block("setonwindowbutton", { { "button", "2" }, { "file", bad } });
        e.windowButtonHandler = block("setonwindowbutton", { { "file", bad }, { "label", "x" } });
        e.autoModeInHandler = block("setonautomodein", { { "file", bad } });
        e.screenDirectionHandler = block("setondirchg", { { "file", bad }, { "label", "x" } });
        e.hideInHandler = block("setonhidein", { { "file", "good.vsc" }, { "label", "x" } });
        // The queue is filtered block by block: the jump goes, and the wait behind it stays and
        // keeps its turn.
        e.caret.queue = { block("jump", { { "file", bad } }), block("wait", {}) };
        // The "file" of a layer-making tag is its picture, not a script.
        data.layerTags["a"] = { block("lyc", { { "id", "a" }, { "file", "pic.png" } }),
                                block("setonclick", { { "id", "a" }, { "file", bad } }),
                                block("lyevent", { { "id", "a" }, { "type", "click" }, { "file", "good.vsc" } }),
                                block("lytween", { { "id", "a" }, { "file", bad }, { "label", "x" } }) };
        // Only the link with the bad name is dropped. Its closing /link has no file and is
        // replayed on its own, as the expected list below shows.
        data.messageLayerTags[""] = { block("print", { { "data", "a" } }), block("link", { { "file", bad } }),
                                      block("/link", {}) };
        e.autosaveMode = 2;
        // The layers are on the screen: nothing waits for a flip.
        e.flipScreen();
        e.saveData->save("slot.dat", false, false);

        std::vector<std::string> replayed;
        // The recorders are put in after the save and before the load, so the list holds what the
        // restore runs and nothing from the setup.
        recordTags(e, replayed, { "lyc", "setonclick", "lyevent", "lytween", "print", "link", "/link" });
        fixture.takeLog();
        ASSERT_FALSE(e.saveData->load("slot.dat"));
        const std::string log = fixture.takeLog();
        EXPECT_NE(log.find("セーブデータのスクリプト名 " + bad + " は使えません。"), std::string::npos) << log;

        EXPECT_EQ(e.macroFiles, std::vector<std::string> { "good.vsc" }) << bad;
        // A name from the save that is refused is not replaced by an empty one: the value the
        // engine gets on reset remains, which also shows that the load resets before it restores.
        EXPECT_EQ(e.rclickFile, "rclick.vsc") << "the reset's file stays: " << bad;
        // A handler with a bad name is erased with its key, not left as an empty block, so only
        // key 14 remains.
        EXPECT_EQ(e.keyHandlers.size(), 1u) << bad;
        EXPECT_TRUE(e.keyHandlers.count(14)) << bad;
        EXPECT_TRUE(e.repeatKeyHandlers.empty() && e.windowButtonHandlers.empty()) << bad;
        EXPECT_TRUE(e.windowButtonHandler.name.empty() && e.autoModeInHandler.name.empty()
                    && e.screenDirectionHandler.name.empty())
            << bad;
        EXPECT_EQ(e.hideInHandler.params.get("file"), "good.vsc") << bad;
        std::vector<std::string> queued;
        for (const CScriptBlock& each : e.caret.queue)
            queued.push_back(each.name.str());
        EXPECT_EQ(queued, std::vector<std::string> { "wait" }) << bad;
        // The page's tags are replayed before those of the picture layers. lyc stays although it
        // has a file parameter, because there it is a picture; setonclick and lytween go because
        // theirs names a script.
        EXPECT_EQ(replayed, (std::vector<std::string> { "print", "/link", "lyc", "lyevent" })) << bad;
        // Layer "a" keeps lyc and lyevent in the history as well. Filtering the replay alone would
        // let the next save write the bad name again.
        EXPECT_EQ(data.layerTags["a"].size(), 2u) << "a later save does not carry them again: " << bad;
        EXPECT_EQ(e.caret.file, "main.vsc") << bad;
        EXPECT_EQ(e.autosaveMode, 2) << bad;

        // An undefined tag looks in the macro files that are left.
        e.executeTag(block("x", {}), false);
        EXPECT_EQ(e.caret.file, "good.vsc") << bad;
        EXPECT_EQ(e.scripts.count(bad), 0u) << "nothing outside the game was loaded: " << bad;
    }
}

// The script waits after the flip on something with no end in the save, and a layer "done" is made
// only behind that wait. If the restore brought the wait back as it was, the script would stand
// still forever and "done" would not appear.
TEST(SaveDataSlot, AWaitThatNothingInTheSaveCanEndGoesOnAfterTheRestore)
{
    // Each wait ends with a tween, a transition or a deadline of the running game, none of which
    // a save holds.
    const struct {
        const char* name;
        const char* wait;
    } cases[] = {
        { "sync tween", "[lytween id=a param=left from=0 to=10 time=100000 sync=1]" },
        { "transition without input", "[trans type=1 time=100000 input=0]" },
        { "cut", "[trans type=0]" },
    };
    for (const auto& c : cases) {
        CDisplayStageFixture f;
        CDynamicVariables::getInstance()->set("SaveDataPath", (f.game.path() / "save").string());
        f.write("main.vsc", std::string("[lyc id=a width=4 height=4 color=ffffff]\n[flip]\n") + c.wait
                                + "\n[lyc id=done width=4 height=4 color=ffffff]\n");
        CQuorvel::CServices services = f.fakes.services();
        // The fixture's own stage is used because the test asks it for real layers; the save store
        // is left out as in bootReal.
        services.stage = f.stage;
        services.makeSaveStore = nullptr;
        f.engine = std::make_unique<CQuorvel>(services);
        ASSERT_FALSE(f.engine->reset(false));
        f.frame(10);
        // Makes sure that the script really stands in the wait when it is saved; a script already
        // past it would make the rest of the test pass for nothing.
        ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT) << c.name;
        f.engine->saveData->save("slot.dat", false, false);
        ASSERT_FALSE(f.engine->saveData->load("slot.dat"));
        // These times are far below the 100000 of the tween and of the transition, so neither can
        // have ended by running out.
        for (uint32_t time : { 20u, 30u, 40u })
            f.frame(time);
        EXPECT_TRUE(f.layer("done")) << c.name << ": " << f.takeLog();
    }
}

// Tests the two ways a tag enters the history and how it leaves. recordLayerTag picks the layer
// from the id, merge gets the parameters that identify an entry from its caller, and erase removes
// the entries whose parameters match all those given.
TEST(SaveDataHistories, LayerTagsMergeByNameAndKeyParameters)
{
    CSaveFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.bootReal());
    CSaveData& data = fixture.data();
    data.recordLayerTag(block("lyprop", { { "id", "a" }, { "left", "1" }, { "top", "2" } }));
    data.recordLayerTag(block("lyprop", { { "id", "a" }, { "left", "5" } }));
    data.recordLayerTag(block("lyprop", { { "left", "9" } })); // no id: not recorded
    ASSERT_EQ(data.layerTags["a"].size(), 1u) << "one lyprop entry accumulates every property";
    EXPECT_EQ(data.layerTags["a"][0].params.get("left"), "5");
    EXPECT_EQ(data.layerTags["a"][0].params.get("top"), "2");

    CLayerTagHistory& history = data.getLayerTags();
    const std::vector<std::string> keys = { "a", "b" };
    // An entry is identified by the tag's name and by both keys. The first call stores (1,1) with
    // x, the second (2,1) with y, and the third finds (1,1) again and turns x into z, leaving two
    // entries in their old order.
    history.merge(block("lyevent", { { "id", "e" }, { "a", "1" }, { "b", "1" }, { "v", "x" } }), keys);
    history.merge(block("lyevent", { { "id", "e" }, { "a", "2" }, { "b", "1" }, { "v", "y" } }), keys);
    history.merge(block("lyevent", { { "id", "e" }, { "a", "1" }, { "b", "1" }, { "v", "z" } }), keys);
    ASSERT_EQ(data.layerTags["e"].size(), 2u);
    EXPECT_EQ(data.layerTags["e"][0].params.get("v"), "z") << "merged into the first, not appended";

    data.recordLayerTag(block("lytween", { { "id", "e" }, { "param", "alpha" } }));
    // Only b is asked for, and both lyevent entries have b = 1, so both go. The lytween recorded
    // just before has another name and stays.
    history.erase("e", "lyevent", { { "b", "1" } });
    ASSERT_EQ(data.layerTags["e"].size(), 1u) << "every matching entry goes";
    EXPECT_EQ(data.layerTags["e"][0].name, "lytween");
    history.erase("e", "lytween", { { "param", "left" } });
    EXPECT_EQ(data.layerTags["e"].size(), 1u) << "a differing value keeps the entry";
}

// Fills each history directly, with tags that belong there and tags that do not, then checks the
// order of a restore: indent, the page, the picture layers, the music and the looping sounds.
// Layer "a" comes before "b" although "b" was filled first.
TEST(SaveDataHistories, ARestoreReplaysOnlyWhatEachHistoryRecordsInOrder)
{
    CSaveFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.bootReal());
    CQuorvel& e = *fixture.engine;
    CSaveData& data = fixture.data();
    data.layerTags["b"] = { block("lyprop", { { "id", "b" } }), block("callnative", { { "module", "evil" } }) };
    data.layerTags["a"] = { block("lyc", { { "id", "a" } }), block("lytween", { { "id", "a" } }) };
    // sceout is not in the expected list: it is not run as a tag, but decides that the page ends
    // hidden, so the hide effect is handed to the stage. calllua has no place in a page's history
    // and is skipped with a log entry.
    data.messageLayerTags["m"] = { block("print", { { "data", "hi" } }), block("sceout", {}),
                                   block("calllua", { { "function", "os.exit" } }) };
    data.pageIndent["m"] = block("indent", {});
    data.loopingSounds["rain"] = block("seplay", { { "id", "rain" } });
    data.bgmPlaying = true;
    data.bgmBlock = block("splay", {});
    CTextLayer::CTweenInfo hideEffect;
    // An unusual number, so that the stage's last window tween can be recognised as the hide
    // effect and not as one of another kind.
    hideEffect.time = 123;
    e.messageLayers["m"].tweens(CMessageLayerState::WINDOW_HIDE) = { hideEffect };
    // The layers are on the screen: nothing waits for a flip.
    e.flipScreen();
    e.saveData->save("slot.dat", false, false);

    std::vector<std::string> ran;
    // The tags that must not run have recorders as well. Without them a wrongly replayed
    // callnative would run its real handler and leave no sign in the list.
    recordTags(e, ran, { "lyc", "lyprop", "lytween", "callnative", "calllua", "print", "sceout", "indent", "seplay",
                         "splay" });
    fixture.takeLog();
    ASSERT_FALSE(e.saveData->load("slot.dat"));
    EXPECT_EQ(ran, (std::vector<std::string> { "indent", "print", "lyc", "lytween", "lyprop", "splay", "seplay" }));
    const std::string log = fixture.takeLog();
    EXPECT_NE(log.find("[callnative]"), std::string::npos) << log;
    EXPECT_NE(log.find("[calllua]"), std::string::npos) << log;
    ASSERT_FALSE(fixture.fakes.stage->windowTweens.empty());
    ASSERT_EQ(fixture.fakes.stage->windowTweens.back().size(), 1u);
    EXPECT_EQ(fixture.fakes.stage->windowTweens.back()[0].time, 123) << "the page ended hidden: its hide effect";
    EXPECT_GT(fixture.fakes.stage->textFinishes, 0) << "a hidden page has its hide effect finished";
}

// The same body is loaded under two version numbers. Version 1002 is the last for which a stored
// "0" is turned into FFFFFF; from 1003 on a zero is taken as meant.
TEST(SaveDataHistories, OldSavesTurnAZeroColourMultiplierIntoWhite)
{
    for (uint32_t version : { 1002u, 1003u }) {
        CSaveFixture fixture;
        fixture.write("main.vsc", "");
        ASSERT_FALSE(fixture.bootReal());
        CSaveData& data = fixture.data();
        data.layerTags["a"] = { block("lyprop", { { "id", "a" }, { "colormultiply", "0" } }) };
        CSerializer archive;
        // The slot is serialized and encoded by hand because save() gives no way to choose the
        // version in the header.
        data.serializeSlot(archive, false);
        std::shared_ptr<CMemory> body = archive.finish();
        Bytes file = SaveFileFormat::encode('S', body->getData(), body->getSize());
        // Only the lowest byte of the version is replaced: 1002 is 0x3EA and 1003 is 0x3EB, so the
        // two differ in that byte alone. This relies on encode writing a version whose upper bytes
        // are the same, that is one from 768 to 1023.
        file[4] = static_cast<unsigned char>(version & 0xFF);
        fixture.writeFile("old.dat", file);
        std::vector<std::string> ran;
        recordTags(*fixture.engine, ran, { "lyprop" });
        ASSERT_FALSE(fixture.engine->saveData->load("old.dat"));
        EXPECT_EQ(data.layerTags["a"][0].params.get("colormultiply"), version == 1002 ? "FFFFFF" : "0") << version;
    }
}

// A raw archive has no field numbers, so reader and writer must agree on what comes next. The
// music block is written only if the flag before it is true; reading it regardless, or skipping it
// when it is there, would shift every later field.
TEST(SaveDataSlot, APositionalArchiveHoldsTheMusicBlockOnlyWhenMusicPlays)
{
    for (bool playing : { false, true }) {
        CSaveFixture fixture;
        fixture.write("main.vsc", "");
        ASSERT_FALSE(fixture.bootReal());
        CSaveData& data = fixture.data();
        data.bgmPlaying = playing;
        // Set in both rounds. With playing false the block is there but must be left out of the
        // archive, and a writer that ignored the flag would be noticed.
        data.bgmBlock = block("splay", { { "file", "bgm.ogg" } });
        fixture.vars().setString("after", "music");
        CSerializer writer;
        writer.setRaw(true);
        data.serializeSlot(writer, false);
        std::shared_ptr<CMemory> body = writer.finish();
        std::vector<std::string> ran;
        recordTags(*fixture.engine, ran, { "splay" });
        CSerializer reader;
        // Both ends must be set to raw before any data passes. A reader expecting numbered fields
        // would take plain values for field headers.
        reader.setRaw(true);
        reader.beginReadCurrentLayout(body);
        data.restoreSlot(reader);
        EXPECT_EQ(fixture.vars().getString("after"), "music") << "fields after the flag stay in step";
        EXPECT_EQ(ran.size(), playing ? 1u : 0u);
    }
}

// First a tween with every field set goes out and back. Then records as older saves wrote them,
// with a whole number for the amount, are read and converted to the float used now.
TEST(SaveDataTweens, RecordsRoundTripAndOldFixedPointAmountsConvert)
{
    CSaveData::CTweenInfoSerializer serializer;
    CTextLayer::CTweenInfo tween;
    tween.param = 3;
    tween.entire = true;
    tween.ease = 4;
    tween.diff = 0.25f;
    tween.time = 300;
    tween.delay = 20;
    tween.randomdelay = true;
    tween.yoyo = 2;
    tween.outward = true;
    {
        CSerializer writer;
        // The serializer takes a pointer to the tween inside the std::any, for writing and for
        // reading alike. Any other content, like the int 5 below, makes it return false without an
        // error.
        std::any value = &tween;
        ASSERT_TRUE(serializer.serialize(writer, value));
        CSerializer reader;
        reader.beginReadCurrentLayout(writer.finish());
        CTextLayer::CTweenInfo read;
        std::any target = &read;
        ASSERT_TRUE(serializer.deserialize(reader, target));
        EXPECT_EQ(read.diff, 0.25f);
        EXPECT_TRUE(read.entire && read.randomdelay && read.outward);
        // Five whole numbers are compared through their sum, 329. The values are unequal, so one
        // left at zero changes it.
        EXPECT_EQ(read.time + read.delay + read.yoyo + read.ease + read.param, 300 + 20 + 2 + 4 + 3);
    }
    std::any other = 5;
    CSerializer unused;
    EXPECT_FALSE(serializer.serialize(unused, other)) << "other types are left to other extensions";

    // The kind of parameter decides the conversion. For 3 and 4 the amount is fixed point with 16
    // fraction bits: 98304 / 65536 is 1.5 and 163840 / 65536 is 2.5. For 2 it is divided by 255,
    // and for 0 it is taken as it is.
    const struct {
        uint32_t param;
        int32_t amount;
        float expected;
    } cases[] = {
        { 3, 98304, 1.5f }, { 4, 163840, 2.5f }, { 2, 255, 1.0f }, { 0, 7, 7.0f },
    };
    for (const auto& c : cases) {
        CSerializer writer;
        // Only the parameter (field 5) and the old amount (field 3) are written. The fields not in
        // the record have to be accepted as missing.
        writer.write(c.param, 5);
        writer.write(c.amount, 3);
        CSerializer reader;
        reader.beginReadCurrentLayout(writer.finish());
        CTextLayer::CTweenInfo read;
        std::any target = &read;
        ASSERT_TRUE(serializer.deserialize(reader, target));
        EXPECT_FLOAT_EQ(read.diff, c.expected) << c.param << " " << c.amount;
    }
}

// A record is a role count followed, for each role, by its number, a key count and the keys. A
// whole record replaces the table; one that ends early or declares more than it can hold must
// change nothing, not even the roles read before the break.
TEST(SaveDataSlot, KeyConfigurationRecordsThatAreCutOrForgedLeaveTheTableAsItWas)
{
    struct Case {
        const char* name;
        std::vector<int32_t> values; // after the u32 role count
        uint32_t roles;
        // In the second case both role entries are number 0, with key 65 and then key 32; the
        // first wins, so {65} is expected. In the third case 137 stands for the wheel and is
        // filtered out, which leaves 65.
        std::set<int> advanceKeys; // role 0 afterwards; empty = the default table untouched
    };
    const CQuorvel::CQuorvelKeyConfig defaults;
    const std::vector<Case> cases = {
        { "whole", { 0, 2, 65, 13 }, 1, { 13, 65 } },
        { "a role twice keeps its first set", { 0, 1, 65, 0, 1, 32 }, 2, { 65 } },
        { "the wheel is no key: it stays in the role's flags", { 0, 2, 137, 65 }, 1, { 65 } },
        { "cut inside the keys", { 0, 3, 65, 13 }, 1, {} },
        { "more roles than bytes", { 0, 1, 65 }, 3, {} },
        { "a key count no role can have", { 0, 0x40000000 }, 1, {} },
    };
    for (const Case& c : cases) {
        // A positional record, so that a cut really ends the bytes.
        std::vector<int32_t> words = { static_cast<int32_t>(c.roles) };
        words.insert(words.end(), c.values.begin(), c.values.end());
        CSerializer reader;
        reader.setRaw(true);
        reader.beginReadCurrentLayout(
            std::make_shared<CMemory>(words.data(), static_cast<uint32_t>(words.size() * sizeof(int32_t))));
        // The role count is the first word, so reading has to begin at byte 0 whatever the call
        // before has done to the position.
        reader.getStream()->setPosition(0);
        CQuorvel::CQuorvelKeyConfig config;
        config.deserialize(reader);
        EXPECT_TRUE(config.hasWheelDown(CQuorvel::KEY_ROLE_ADVANCE)) << c.name << ": the wheel flags are not saved";
        if (c.advanceKeys.empty()) {
            // The whole table is compared and not only the advance role, so a role taken over
            // before the record broke off would be seen.
            EXPECT_EQ(config.getRoleKeys(), defaults.getRoleKeys()) << c.name;
            continue;
        }
        EXPECT_EQ(config.getRoleKeys().at(CQuorvel::KEY_ROLE_ADVANCE), c.advanceKeys) << c.name;
        // The record lists role 0 only, so the hide role disappears instead of keeping its default
        // keys. The wheel flags are treated the other way round and survive, since they are not in
        // the record.
        EXPECT_EQ(config.getRoleKeys().count(CQuorvel::KEY_ROLE_HIDE), 0u) << c.name << ": roles the record lacks";
    }
}

namespace {

// Boots an engine with the real save data on the text stage's message layers.
CSaveData& bootOnTextStage(CTextStageFixture& f)
{
    // The script and the save path have to be in place before the engine is made and reset. The
    // returned reference belongs to f.engine and lasts no longer than it does.
    f.write("main.vsc", "");
    CDynamicVariables::getInstance()->set("SaveDataPath", (f.game.path() / "save").string());
    f.engine = std::make_unique<CQuorvel>(f.realSaveServices());
    EXPECT_FALSE(f.engine->reset(false));
    return static_cast<CSaveData&>(*f.engine->saveData);
}

} // namespace

// Two pages with different endings share one slot. The unnamed layer ends with sceout and so is
// hidden, "m2" ends with scein and is shown, and "spare" is not attached. Each must come back in
// its own state, with its text, font and effect.
TEST(SaveDataSlot, ARestoredPageComesBackOnItsMessageLayerWithItsFontAndWindowEffect)
{
    CTextStageFixture f;
    auto& data = bootOnTextStage(f);
    CQuorvel& e = *f.engine;

    f.stage->selectMessageLayer("", 1);
    f.stage->selectMessageLayer("m2", 1);
    f.stage->selectMessageLayer("spare", 0);
    CFontProperty style;
    style.setFromTag(CParamMap({ { "size", "20" }, { "rubysize", "0" }, { "width", "200" }, { "height", "40" } }));
    // The second font differs from the first only in colour, so the colour found after the load
    // tells which entry of the stack is in force.
    CFontProperty red = style;
    red.setFromTag(CParamMap({ { "color", "FF0000" } }));
    data.pageFontStacks[""] = { style, red };
    data.pageFontStacks["m2"] = { style };
    data.messageLayerTags[""] = { block("print", { { "data", "abc" } }), block("rt", {}),
                                  block("print", { { "data", "de" } }), block("scein", {}), block("sceout", {}) };
    data.messageLayerTags["m2"] = { block("sceout", {}), block("print", { { "data", "xy" } }), block("scein", {}) };
    CTextLayer::CTweenInfo slow;
    // Long enough that no effect can end by itself during the test. A finished effect was
    // therefore finished by the restore, and one that is still running was left alone.
    slow.time = 5000;
    e.messageLayers[""].tweens(CMessageLayerState::WINDOW_SHOW) = { slow };
    e.messageLayers["m2"].tweens(CMessageLayerState::WINDOW_SHOW) = { slow };
    e.messageLayers[""].tweens(CMessageLayerState::WINDOW_HIDE) = { slow };
    e.messageLayers.currentName = "m2";
    // The windows are on the screen: nothing waits for a flip.
    e.flipScreen();
    e.saveData->save("slot.dat", false, false);

    // What a fresh start leaves: the layers out of the tree and empty.
    f.stage->resetLayers();
    ASSERT_FALSE(e.reset(true));
    ASSERT_FALSE(e.saveData->load("slot.dat"));

    auto& layers = f.stage->messageLayers;
    EXPECT_TRUE(layers[""].attached && layers["m2"].attached);
    // count comes first because the [] of a map would add an entry for "spare" by asking for it.
    EXPECT_FALSE(layers.count("spare") && layers["spare"].attached);
    // Joins the text of all units, with "|" between lines. Empty lines at the start leave no mark,
    // since the separator is added only when some text is already there.
    auto text = [&](const std::string& name) {
        std::string page;
        for (const auto& line : static_cast<CTextLayer&>(*layers[name].layer).getLines()) {
            page += page.empty() ? "" : "|";
            for (const auto& unit : line->blocks)
                page += unit->text;
        }
        return page;
    };
    EXPECT_EQ(text(""), "abc|de");
    EXPECT_EQ(text("m2"), "xy");
    auto& main = static_cast<CTextLayer&>(*layers[""].layer);
    auto& second = static_cast<CTextLayer&>(*layers["m2"].layer);
    EXPECT_EQ(main.property.color, 0xFF0000u) << "the top of the page's font stack";
    EXPECT_EQ(second.property.color, 0xFFFFFFu);
    EXPECT_EQ(e.messageLayers[""].fontStack().size(), 2u);
    EXPECT_TRUE(main.areTextTweensDone()) << "a page that ended hidden has its hide effect finished";
    EXPECT_FALSE(second.areTextTweensDone()) << "a shown page leaves its show effect running";
    // "m2" was current when the game was saved. The stage, the engine's own name and the script
    // variable each keep that fact, and all three have to agree after the load.
    EXPECT_EQ(f.stage->currentMessageLayer, layers["m2"].layer);
    EXPECT_EQ(e.messageLayers.currentName, "m2");
    EXPECT_EQ(e.variables->getString("s.current_message_layer"), "m2");
}

TEST(SaveDataSlot, ALoadWithoutTransitionShowsTheRestoredScreenAtOnce)
{
    // Saved with a red picture and a line of text on screen; loaded as a game does at its start.
    CTextStageFixture f;
    // The script saves itself once its click wait is over, so the slot is written with the picture
    // and the text already on the screen.
    f.write("main.vsc", std::string(PAGE_STYLE)
                            + "[lyc id=bg width=640 height=480 color=ff0000]\n[flip]\nああ@\n"
                              "[save file=\"s.dat\"]\n[stop]\n");
    CDynamicVariables::getInstance()->set("SaveDataPath", (f.game.path() / "save").string());
    f.engine = std::make_unique<CQuorvel>(f.realSaveServices());
    ASSERT_FALSE(f.engine->reset(false));
    f.frame(10);
    f.frame(30, true);
    // Checks the starting point: a picture that had not been shown before the save would make the
    // same check after the load meaningless.
    ASSERT_EQ(f.pixel(300, 300), 0xFF0000u);
    static_cast<CSaveData&>(*f.engine->saveData).flush();

    f.run("load", CParamMap({ { "file", "s.dat" } }));
    // Just one frame is drawn after the load and no flip is run, so the picture has to be on the
    // visible side by the restore's own doing.
    f.frame(50);
    EXPECT_EQ(f.pixel(300, 300), 0xFF0000u) << "the restored picture is on screen, not only on the back page";
    EXPECT_EQ(f.pageText(), "ああ");
}

// A renamed message layer takes its settings, its place in the [chgmsg] stack and its "~NAME" history
// to its new name, replacing what a layer there had; the old name keeps nothing, before a save and
// after its load, and a layer made there again starts in the default style.
TEST(SaveDataSlot, ARenamedMessageLayerTakesItsStateAlongAndLeavesItsOldNameClean)
{
    struct Case {
        const char* why;
        const char* from;
        const char* to;
        bool fromFirst; // m1 (red, an in tween, a glyph, an icon, a ~NAME history) or m2 (a show tween only)
        // Entering m1 stacks the unnamed layer and entering m2 stacks m1, giving { "", "m1" }.
        // Renaming m1 to d changes its entry to d. Renaming m2 to m1 leaves the stack as it is and
        // changes the current name, and m1's former state is gone, so fromFirst is false.
        std::deque<std::string> stack;
        const char* current;
    } cases[] = {
        { "the stacked layer to a free name", "m1", "d", true, { "", "d" }, "m2" },
        { "the current layer onto the stacked one", "m2", "m1", false, { "", "m1" }, "m1" },
    };
    for (const Case& c : cases) {
        CTextStageFixture f;
        bootOnTextStage(f);
        CQuorvel& e = *f.engine;
        // Each setting goes to the layer that is current at the time: everything up to the print
        // belongs to m1, and only the show tween after the second chgmsg belongs to m2. Moving a
        // call across that border breaks what expectMoved assumes.
        f.run("chgmsg", { { "id", "m1" }, { "layered", "1" } });
        f.run("font", CParamMap("color", "FF0000"));
        f.run("scetween", { { "mode", "add" }, { "type", "in" }, { "param", "alpha" }, { "diff", "-255" },
                            { "time", "100" } });
        f.run("glyph", { { "layer", "g" }, { "homing", "1" } });
        f.run("automode", CParamMap("layer", "autoicon"));
        f.run("lyprop", { { "id", "~m1" }, { "alpha", "128" } });
        f.run("print", CParamMap("data", "abc"));
        f.run("chgmsg", { { "id", "m2" }, { "layered", "1" } });
        f.run("scetween", { { "mode", "add" }, { "type", "show" }, { "param", "left" }, { "diff", "10" },
                            { "time", "50" } });
        f.run("lyrename", { { "id", c.from }, { "to", c.to } });

        // Used before the save and after the load, so both states meet the same conditions. An
        // ASSERT inside ends only this lambda and the test goes on. The lookups use find, which
        // reports a missing layer instead of making one.
        auto expectMoved = [&](const char* when) {
            const std::string why = std::string(c.why) + ", " + when;
            EXPECT_EQ(e.messageLayers.find(c.from), nullptr) << why;
            const CMessageLayerState* moved = e.messageLayers.find(c.to);
            ASSERT_NE(moved, nullptr) << why;
            ASSERT_NE(moved->findFontStack(), nullptr) << why;
            EXPECT_EQ(moved->findFontStack()->back().property.color == 0xFF0000u, c.fromFirst) << why;
            EXPECT_EQ(moved->findTweens(CMessageLayerState::TEXT_IN) != nullptr, c.fromFirst) << why;
            EXPECT_EQ(moved->findTweens(CMessageLayerState::WINDOW_SHOW) != nullptr, !c.fromFirst) << why;
            EXPECT_EQ(moved->findGlyph() && moved->findGlyph()->homing, c.fromFirst) << why;
            const CIconInfo* icon = moved->findIcon(CMessageLayerState::AUTO_MODE_ICON);
            EXPECT_EQ(icon && icon->enabled && icon->layer == "autoicon", c.fromFirst) << why;
            const CLayerTagHistory& history = e.saveData->getLayerTags();
            EXPECT_EQ(history.find("~" + std::string(c.to)) != nullptr, c.fromFirst) << why;
            EXPECT_EQ(history.find("~" + std::string(c.from)), nullptr) << why;
            EXPECT_EQ(e.messageLayers.chgmsgStack, c.stack) << why;
            EXPECT_EQ(e.messageLayers.currentName, c.current) << why;
            EXPECT_EQ(e.variables->getString("s.current_message_layer"), c.current) << why;
        };
        expectMoved("in play");
        e.saveData->save("slot.dat", false, false);
        f.stage->resetLayers();
        ASSERT_FALSE(e.reset(true));
        ASSERT_FALSE(e.saveData->load("slot.dat")) << c.why;
        expectMoved("after the load");

        // Makes a layer under the old name again. stack = 0 enters it without stacking the current
        // one. Anything the rename or the load left under that name would show in the checks that
        // follow.
        f.run("chgmsg", { { "id", c.from }, { "stack", "0" } });
        const CMessageLayerState& fresh = e.messageLayers.current();
        ASSERT_NE(fresh.findFontStack(), nullptr) << c.why;
        // One entry, the default style: m1's stack with the red font must not be picked up again.
        EXPECT_EQ(fresh.findFontStack()->size(), 1u) << c.why;
        EXPECT_EQ(fresh.findFontStack()->back().property.color, e.defaultFont.property.color) << c.why;
        EXPECT_EQ(fresh.findTweens(CMessageLayerState::TEXT_IN), nullptr) << c.why;
        EXPECT_EQ(fresh.findTweens(CMessageLayerState::WINDOW_SHOW), nullptr) << c.why;
        EXPECT_EQ(fresh.findGlyph(), nullptr) << c.why;
        EXPECT_EQ(fresh.findIcon(CMessageLayerState::AUTO_MODE_ICON), nullptr) << c.why;
    }
}

namespace {

// What the line-breaking settings of a message layer do to text on an empty page.
struct LineRules {
    bool prohibitsHead; // "い" may not begin a line
    bool indents; // "「" opens an indent
    bool joinsDigits; // "1" and "2" form one unit

    // Lets a whole set of rules be compared in one EXPECT_EQ; PrintTo below makes the failure
    // message name each rule.
    bool operator==(const LineRules&) const = default;
};

// GoogleTest finds this function through the namespace of LineRules, so both have to stay in the
// same one. Without it the struct would be printed as plain bytes.
void PrintTo(const LineRules& rules, std::ostream* out)
{
    *out << "{ prohibitsHead " << rules.prohibitsHead << ", indents " << rules.indents << ", joinsDigits "
         << rules.joinsDigits << " }";
}

// Probes in a style of its own, two lines of ten characters, so the layer's style does not matter.
LineRules lineRulesOf(CTextLayer& layer)
{
    // Size 20 in a width of 200 gives ten characters to a line, and a height of 40 gives two
    // lines. The probes below count on exactly these numbers.
    CFontProperty style;
    style.setFromTag(CParamMap({ { "size", "20" }, { "rubysize", "0" }, { "width", "200" }, { "height", "40" } }));
    layer.property = style.property;
    LineRules rules {};
    const std::string a10 = "ああああああああああ"; // one full line
    layer.clearPageNow();
    layer.addText((a10 + "い").c_str());
    // Eleven characters are written. Without the rule the first line takes ten and "い" begins the
    // second; with it "い" may not stand there, so the first line ends up with another number of
    // units than ten.
    rules.prohibitsHead = !layer.getLines().empty() && layer.getLines()[0]->blocks.size() != 10;
    layer.clearPageNow();
    // Removes indents that are still open, since the depth must be exactly 1 after one bracket.
    // The same call after the probe closes the one it has opened.
    layer.unindent(-1);
    layer.addText("「");
    rules.indents = layer.getIndentDepth() == 1;
    layer.unindent(-1);
    layer.clearPageNow();
    layer.addText("12");
    rules.joinsDigits = !layer.getLines().empty() && layer.getLines()[0]->blocks.size() == 1;
    // The page is left empty: probing destroys the layer's text and style, so a test does it only
    // when it no longer needs either.
    layer.clearPageNow();
    return rules;
}

// Gives the name of the tag stored for a layer, or an empty string if there is none, which is how
// the case table writes "no entry". Looking a layer up adds nothing to the map, so the later
// empty() checks stay true to what the save data did.
std::string tagNameIn(const std::map<std::string, CScriptBlock>& map, const std::string& layer)
{
    auto found = map.find(layer);
    return found == map.end() ? "" : found->second.name.str();
}

} // namespace

// Settings wait as pending while their page is being written and come into force at the page
// break. Each case saves on one side of that break. indent and wordparts share one place, so the
// later of the two replaces the earlier.
TEST(SaveDataSlot, ProhibitIndentAndWordPartsOfEarlierPagesComeBackWithTheSave)
{
    const CScriptBlock prohibit = block("prohibit", { { "head", "い" } });
    const CScriptBlock indent = block("indent", { { "pair", "「」" } });
    const CScriptBlock wordparts = block("wordparts", { { "parts", "12" } });
    const struct {
        std::vector<CScriptBlock> tags;
        bool pageBreak;
        // What the probes must find after the load. In the first case indents is false although an
        // indent was set, because wordparts came after it and took its place; the stored name
        // under pageIndent is then "wordparts".
        LineRules restored;
        // The entries the save data holds after the load: prohibit and indent in force, then pending.
        const char* pageProhibit;
        const char* pageIndent;
        const char* pendingProhibit;
        const char* pendingIndent;
        const char* why;
    } cases[] = {
        { { prohibit, indent, wordparts }, true, { true, false, true }, "prohibit", "wordparts", "", "",
          "the finished page's settings are in force; word parts after indent replace it" },
        { { wordparts, indent }, true, { false, true, false }, "", "indent", "", "",
          "indent after word parts replaces them" },
        { { prohibit, indent }, false, { true, true, false }, "", "", "prohibit", "indent",
          "settings of the page being written are saved pending and replayed with its text" },
    };
    for (const auto& c : cases) {
        CTextStageFixture f;
        CSaveData& data = bootOnTextStage(f);
        CQuorvel& e = *f.engine;
        f.stage->selectMessageLayer("", 1);
        for (const CScriptBlock& tag : c.tags)
            e.executeTag(tag, false);
        if (c.pageBreak)
            f.run("rp");
        e.saveData->save("slot.dat", false, false);

        f.stage->resetLayers();
        ASSERT_FALSE(e.reset(true));
        // Proves that the reset and the new layers carry no setting over, so what the next probe
        // finds was brought by the load.
        ASSERT_EQ(lineRulesOf(f.layer()), LineRules {}) << "a fresh layer has none of the settings";
        ASSERT_FALSE(e.saveData->load("slot.dat"));
        EXPECT_EQ(lineRulesOf(f.layer()), c.restored) << c.why;
        // The replay records nothing: the pending entries are the saved ones, not those replayed.
        EXPECT_EQ(tagNameIn(data.pageProhibit, ""), c.pageProhibit) << c.why;
        EXPECT_EQ(tagNameIn(data.pageIndent, ""), c.pageIndent) << c.why;
        EXPECT_EQ(tagNameIn(data.pendingProhibit, ""), c.pendingProhibit) << c.why;
        EXPECT_EQ(tagNameIn(data.pendingIndent, ""), c.pendingIndent) << c.why;

        // The next page break puts what was pending in force.
        f.run("rp");
        EXPECT_TRUE(data.pendingProhibit.empty() && data.pendingIndent.empty()) << c.why;
        // If the page break came before the save, nothing is pending and a second one leaves the
        // entries alone. Otherwise this break moves them, so the names expected as pending are now
        // looked for among those in force.
        EXPECT_EQ(tagNameIn(data.pageProhibit, ""), c.pageBreak ? c.pageProhibit : c.pendingProhibit) << c.why;
        EXPECT_EQ(tagNameIn(data.pageIndent, ""), c.pageBreak ? c.pageIndent : c.pendingIndent) << c.why;
    }
}

TEST(SaveDataFiles, SavesWrittenBehindTheGameOnOtherThreadsLandInOrderAndLoadsWaitForThem)
{
    CSaveFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.bootReal());
    CQuorvel& e = *fixture.engine;
    // Faster than the disk: the waiting bodies of one file give way to the newest.
    for (int i = 1; i <= 30; ++i) {
        // The value tells the saves apart, so the number read back shows which body reached the
        // file last.
        e.variables->setInt("v", i);
        e.saveData->save("slot.dat", false, false);
        if (i == 10)
            e.saveData->save("other.dat", false, false);
    }
    // Overwrites the variable in memory, so the 30 below has to come from the file. There is no
    // flush before the load on purpose: the load itself must wait for the queued writes.
    e.variables->setInt("v", 0);
    ASSERT_FALSE(e.saveData->load("slot.dat")) << "read as soon as it is saved";
    EXPECT_EQ(e.variables->getInt("v"), 30);
    ASSERT_FALSE(e.saveData->load("other.dat"));
    // other.dat was saved once, at 10, in the middle of the others. Newer bodies of slot.dat may
    // replace older ones of the same file, but they must not push out a waiting body of another
    // file.
    EXPECT_EQ(e.variables->getInt("v"), 10);

    // The engine going away waits for what it saved last.
    e.variables->setInt("v", 31);
    e.saveData->save("slot.dat", false, false);
    fixture.engine.reset();
    ASSERT_FALSE(fixture.bootReal());
    ASSERT_FALSE(fixture.engine->saveData->load("slot.dat"));
    EXPECT_EQ(fixture.engine->variables->getInt("v"), 31);
}

// A process that may start no more threads (a process-count or address-space limit): the save is
// written on the game's thread, and one that cannot be written is told as any failed save, never an
// abort.
TEST(SaveDataFiles, ASaveWhereNoThreadCanStartIsWrittenOrToldAsAFailedSave)
{
    for (const bool fullDisk : { false, true }) {
        SCOPED_TRACE(fullDisk ? "and a full disk" : "a disk with room");
        CSaveFixture fixture;
        fixture.write("main.vsc", "");
        // Boots the engine and sets the value to save, while check does the saving. It is passed
        // second but has to run first, since check uses the engine made here. Both return an empty
        // string for success and otherwise say what went wrong.
        const auto prepare = [&]() -> std::string {
            if (fixture.bootReal())
                return "no boot";
            fixture.vars().setString("v", "kept");
            // Root creates the save folder ahead of time and gives it to THREADLESS_USER, so that
            // a check running as that user may write there. Without root the folder already
            // belongs to the right user.
            if (::geteuid() == 0) {
                std::filesystem::create_directories(fixture.saveFolder());
                if (::chown(fixture.saveFolder().c_str(), test::THREADLESS_USER, test::THREADLESS_USER) != 0)
                    return "cannot hand the save folder over";
            }
            return "";
        };
        const auto check = [&]() -> std::string {
            // An optional lets the full disk be switched on for one case only and be switched off
            // before the scope ends.
            std::optional<CFullDisk> full;
            if (fullDisk)
                full.emplace();
            fixture.engine->saveData->save("slot.dat", false, true);
            fixture.data().flush();
            // Taken away as soon as the write has been attempted, so only the save meets the full
            // disk and not the steps that follow.
            full.reset();
            const std::string log = fixture.takeLog();
            // Counts as told only if the log has the line and exactly one message box was shown.
            // The save is forced, so the global and system files are due as well, yet the player
            // must not get a box for each of them.
            const bool told = log.find("slot.dat: セーブデータを書き込めませんでした。") != std::string::npos
                && fixture.fakes.platform->messageBoxes.size() == 1;
            if (fullDisk)
                return told ? "" : "the failed save is not told: " + log;
            if (told || !fixture.fakes.platform->messageBoxes.empty())
                return "the save failed: " + log;
            fixture.vars().setString("v", "lost");
            // load returns true on failure. The value was changed to "lost" just before, so "kept"
            // can only come from the slot.
            if (fixture.engine->saveData->load("slot.dat") || fixture.vars().getString("v") != "kept")
                return "the slot does not load back";
            return "";
        };
        EXPECT_EQ(test::failureWithoutThreads(check, prepare), "");
    }
}
