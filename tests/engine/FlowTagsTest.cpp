// The flow, debug, condition, file and macro tags, run from small scripts on the engine's fakes.
#include "core/QuorvelVariables.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FullDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace quorvel {
namespace {

// A booted engine whose [probe] tag writes "n" (or its parameters) to a trace.
struct CScript : CEngineFixture {
    // Pass false for runFirstFrame when a test must still write files, replace tags or set a mode,
    // since the script starts with the first update. The boot check is an EXPECT because gtest's
    // ASSERT macros return from the function and cannot be used in a constructor.
    explicit CScript(const std::string& mainScript, bool runFirstFrame = true)
    {
        write("main.vsc", mainScript);
        EXPECT_FALSE(boot());
        // The lambda keeps this, so a CScript has to stay where it was built: a copy's tag would
        // still write to the first one's trace.
        engine->tags["probe"] = [this](const CScriptBlock& block, bool) {
            trace += block.params.contains("n") ? block.params.get("n") : block.toTagText();
            trace += ' ';
        };
        // Drops what the boot logged, so that a test's own takeLog holds only what its script
        // caused.
        takeLog();
        if (runFirstFrame)
            engine->update(16);
    }
    std::string trace;
};

TEST(FlowTags, TagBuildsABlockFromText)
{
    // The data is a tag name followed by name and value in pairs, so "probe,id" has a name left
    // without its value and is refused. The four backslashes in the C++ literal are two in the
    // script.
    CScript s("[tag data=\"probe,id,a\\\\,b,time,100\"]\n[tag data=probe]\n[tag data=\"probe,id\"]\n[tag data=\"\"]\n"
              "[tag data=nosuchtag]\n");
    EXPECT_EQ(s.trace, "[probe id=\"a,b\" time=\"100\"] [probe] ") << "an escaped comma stays in the value";
    std::string log = s.takeLog();
    // A tag that could not be built is reported as the outer [tag] with its data, while an unknown
    // one, below, is reported under its own name.
    EXPECT_NE(log.find("main.vsc(3): [tag data=\"probe,id\"] パラメータが不正です。"), std::string::npos) << log;
    EXPECT_EQ(log.find("main.vsc(4): [tag data=\"\"] パラメータ"), std::string::npos) << "empty data runs nothing";
    EXPECT_NE(log.find("main.vsc(5): [nosuchtag] 未知のタグ、または未定義のマクロです。"), std::string::npos)
        << "the built tag's line names the place of [tag]: " << log;
}

TEST(FlowTags, JumpCallAndReturn)
{
    CScript s("[call label=sub]\n[probe n=back]\n[jump label=nowhere]\n[probe n=still]\n[jump label=end]\n"
              "[probe n=skipped]\n*sub\n[probe n=sub]\n[return]\n*end\n[probe n=end]\n[return]\n[probe n=after]\n");
    EXPECT_EQ(s.trace, "sub back still end ");
    EXPECT_NE(s.takeLog().find("[jump label=\"nowhere\"] 指定された場所は見つかりません。"), std::string::npos);
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_EXIT) << "return at the top level ends the program";
    EXPECT_TRUE(s.fakes.saveStore->saves.back().force);
}

// The parser's entry for a quote left open reaches the log as a script error of its line.
TEST(FlowTags, AQuoteLeftOpenIsReportedAtItsLine)
{
    CEngineFixture f;
    f.write("main.vsc", "\n[lyc id=c file=\"hero]\n[lyc id=d]\n@\n");
    ASSERT_FALSE(f.boot());
    f.engine->update(16);
    EXPECT_NE(f.takeLog().find("main.vsc(2): \" に対応する \" が見つかりません。"), std::string::npos);
}

// Calls that nest without end stop at the bound with one error line; the refused call is not made, the
// calls made unwind as usual and the script goes on after the first of them.
TEST(FlowTags, CallsThatNestWithoutEndStopAtTheBoundWithAnErrorLine)
{
    struct Case {
        const char* why;
        const char* main;
        const char* macros;
        const char* line;
    };
    const Case cases[] = {
        { "a macro that uses itself", "[deep]\n[probe n=back]\n[exit]\n", "*deep\n[depth]\n[deep]\n[return]\n",
          "macro.vsc(3): [deep] 呼び出しの入れ子が深すぎます（1000 段まで）。" },
        { "a label that calls itself", "[call label=sub]\n[probe n=back]\n[exit]\n*sub\n[depth]\n[call label=sub]\n[return]\n",
          "", "main.vsc(6): [call label=\"sub\"] 呼び出しの入れ子が深すぎます（1000 段まで）。" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CScript s(c.main, false);
        s.write("macro.vsc", c.macros);
        size_t deepest = 0;
        // Runs inside each level, after its call was pushed and before the next is tried, so the
        // largest size seen is the number of calls that were really made.
        s.engine->tags["depth"] = [&](const CScriptBlock&, bool) {
            deepest = std::max(deepest, s.engine->callStack.size());
        };
        s.engine->update(16);
        // A single "back " means that the unwinding reached the first caller and that the script
        // went on from there once.
        EXPECT_EQ(s.trace, "back ");
        EXPECT_EQ(deepest, CQuorvel::CALL_DEPTH_LIMIT) << "the call stack stops at the bound";
        EXPECT_EQ(s.engine->callStack.size(), 0u);
        const std::string log = s.takeLog();
        // Indented as deep as a log line goes, not two spaces for each of the thousand calls.
        const std::string indent(CQuorvel::LOG_INDENT_DEPTH_LIMIT * 2, ' ');
        // The newlines on both sides pin the whole line: with more or less indent the text would
        // not match.
        const size_t at = log.find("\n" + indent + c.line + "\n");
        EXPECT_NE(at, std::string::npos) << log.substr(0, 300);
        EXPECT_EQ(log.find("呼び出しの入れ子", at + std::strlen(c.line)), std::string::npos) << "one error line";
        EXPECT_EQ(log.find("見つかりません"), std::string::npos) << "no other error for the refused call";
        EXPECT_EQ(log.find("未知のタグ"), std::string::npos);
    }
}

TEST(FlowTags, ExitEndsTheProgramFromInsideACall)
{
    CScript s("[call file=other.vsc]\n[probe n=never]\n", false);
    // Written before the first frame, as the call needs the file. The probe after [exit] shows
    // that the tag ends its own file at once, and the one in main.vsc that it does not merely
    // return to the caller.
    s.write("other.vsc", "[probe n=other]\n[exit]\n[probe n=never]\n");
    s.engine->update(16);
    EXPECT_EQ(s.trace, "other ");
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_EXIT);
}

TEST(FlowTags, StopWaitsAndEndsAutomaticMode)
{
    CScript s("[probe n=a]\n[stop]\n[probe n=b]\n", false);
    // Switched on before the frame, or the check that [stop] ends automatic mode would prove
    // nothing.
    s.engine->setAutoMode(true, true);
    s.engine->update(16);
    EXPECT_EQ(s.trace, "a ");
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_STOP);
    EXPECT_FALSE(s.engine->autoMode);
}

TEST(FlowTags, DebugprintHonoursTheDebugLevel)
{
    // A print shows when its level is at most the debug level: with 2 set, 3 is hidden and 2 is
    // shown. After mode=0 the print without a level stays silent too.
    CScript s("[debug level=2]\n[debugprint level=3 data=hidden]\n[debugprint level=2 data=shown]\n"
              "[debug mode=0]\n[debugprint data=off]\n");
    std::string log = s.takeLog();
    EXPECT_EQ(log.find("hidden"), std::string::npos) << log;
    EXPECT_NE(log.find("main.vsc(3): shown"), std::string::npos) << log;
    EXPECT_EQ(log.find("off"), std::string::npos) << log;
}

TEST(FlowTags, CallnativeLogsARefusedModuleNameAtLevelOne)
{
    // The first name is refused for its form, as it climbs out with "../"; the second is well
    // formed but names no module, and leaves no log line.
    CScript s("[debug level=1]\n[callnative module=\"../evil\" method=Run result=r]\n"
              "[callnative module=nosuchmodule method=Run result=r2]\n");
    std::string log = s.takeLog();
    EXPECT_NE(log.find("main.vsc(2): [callnative"), std::string::npos) << log;
    EXPECT_NE(log.find("モジュール名 \"../evil\" は使えません。"), std::string::npos) << log;
    EXPECT_EQ(log.find("main.vsc(3)"), std::string::npos) << "a module that is only missing shows as the empty result";
    EXPECT_EQ(s.vars().getString("r"), "");
    EXPECT_EQ(s.vars().getString("r2"), "");
}

TEST(FlowTags, DebugreloadShowsItsBoxUnlessDialogIsZero)
{
    // The value is compared as text: "0" keeps the box away, but "00" still shows it, which makes
    // one box for two tags.
    CScript s("[debugreload dialog=0]\n[debugreload dialog=00]\n[probe n=done]\n");
    EXPECT_EQ(s.trace, "done ");
    ASSERT_EQ(s.fakes.platform->messageBoxes.size(), 1u);
    EXPECT_EQ(s.fakes.platform->messageBoxes[0].first, "デバッグ");
}

TEST(ConditionTags, IfElseifAndLoopFollowTheirEstimate)
{
    // In the first chain 0 and abc fail and 2 holds, so c runs and the [else] is passed over. An
    // [if] without an estimate goes to its [else], giving f.
    CScript s("[if estimate=0][probe n=a]\n[elseif estimate=abc][probe n=b]\n[elseif estimate=2][probe n=c]\n"
              "[else][probe n=d][/if]\n[if][probe n=e][else][probe n=f][/if]\n"
              "[loop estimate=0][probe n=g][/loop]\n[probe n=h]\n");
    EXPECT_EQ(s.trace, "c f h ") << "absent, 0 and non-numbers are false; a false loop is left";
}

// A jump block or block index written in the script is refused when the file loads: the file's log
// shows the line, and the script runs on in order.
TEST(ConditionTags, ScriptTextCannotForgeAnInternalJump)
{
    CScript s("[jump file=forged]\n", false);
    s.write("forged.vsc", "[probe n=a]\n[\x0Bgoto \x0Bindex=3]\n[probe n=b]\n[probe m=c \x0Bindex=0]\n"
                          "[if estimate=0 \x0Bindex=5][probe n=d][/if]\n[probe n=e]\n"
                          "[tag data=\"\x0Bgoto,\x0Bindex,0\"]\n[tag data=\"probe,\x0Bindex,0,n,f\"]\n[exit]\n");
    s.engine->update(16);
    EXPECT_EQ(s.trace, "a b [probe m=\"c\"] e f ")
        << "no forged jump is taken, not even from a tag built of text; a false if still skips its branch";
    std::string log = s.takeLog();
    EXPECT_NE(log.find("forged.vsc(2): 内部用のタグ名はスクリプトに書けません。無視されます。"), std::string::npos) << log;
    EXPECT_NE(log.find("forged.vsc(4): 内部用のパラメータ名はスクリプトに書けません。無視されます。"), std::string::npos)
        << log;
    EXPECT_NE(log.find("forged.vsc(5): 内部用のパラメータ名"), std::string::npos) << log;
    const size_t tagLine = log.find("forged.vsc(7): [tag");
    ASSERT_NE(tagLine, std::string::npos) << log;
    EXPECT_NE(log.find("内部用のタグ名はスクリプトに書けません。", tagLine), std::string::npos) << log;
    EXPECT_NE(log.find("内部用のパラメータ名はスクリプトに書けません。", log.find("forged.vsc(8): [tag")), std::string::npos)
        << log;
}

TEST(ConditionTags, MacroFilesAreAddedOnceAndRemovedByName)
{
    // macro.vsc is in the list without being added, so removing it leaves just the two added
    // files, in the order they were added. Removing an unknown name changes nothing.
    CScript s("[macroadd file=a.vsc]\n[macroadd file=a.vsc]\n[macroadd file=b.vsc]\n[macrodel file=none.vsc]\n"
              "[macrodel file=macro.vsc]\n");
    EXPECT_EQ(s.engine->macroFiles, (std::vector<std::string> { "a.vsc", "b.vsc" }));
}

TEST(ConditionTags, FileCopiesAndDeletesInsideTheGameFolderOnly)
{
    // Three bytes over 1 MiB, so that the copy needs a short last piece, with a zero byte near the
    // start to catch any handling of the data as a C string.
    std::string big(1048576 + 3, 'x');
    big[5] = '\0';
    CScript s("", false);
    s.write("data/src.bin", big);
    s.write("keep.txt", "keep");
    s.write("old.txt", "old");
    int step = 0;
    auto run = [&](const char* params, bool fullDisk = false) {
        // Each step is a script of its own: loaded scripts stay cached.
        std::string name = "step" + std::to_string(++step) + ".vsc";
        s.write(name, std::string("[file ") + params + "]\n");
        std::optional<CFullDisk> full;
        // The full disk begins only after the step's script is written, as that write would fail
        // too, and ends when the lambda returns, so later steps can write again.
        if (fullDisk)
            full.emplace();
        s.engine->jump(name, "");
        s.engine->update(s.engine->now + 16);
        return s.takeLog();
    };
    // Neither new nor new/folder exists yet: the copy has to make them.
    run("command=copy src=data/src.bin dst=new/folder/copy.bin");
    std::ifstream copied(s.game.path() / "new/folder/copy.bin", std::ios::binary);
    std::stringstream bytes;
    bytes << copied.rdbuf();
    EXPECT_EQ(bytes.str(), big) << "a byte-identical copy across the buffer's size";

    run("command=delete target=old.txt");
    EXPECT_FALSE(std::filesystem::exists(s.game.path() / "old.txt"));

    struct Case {
        const char* params;
        const char* message;
        bool fullDisk = false;
    };
    // a/../../x.txt steps into a, back to the game folder and then out of it. In the \xf0 case
    // that byte opens a four-byte UTF-8 sequence, so a decoder that took the next bytes on trust
    // would swallow the slash and dots and miss the climb.
    const Case refused[] = {
        { "command=copy src=../outside.txt dst=x.txt", "ファイルが見つかりません。" },
        // The write door keeps the shape for its temporary files: refused before a folder is made.
        { "command=copy src=keep.txt dst=made/.quorvel-0123456789abcdef.tmp",
            "dst: made/.quorvel-0123456789abcdef.tmp is shaped like a temporary file of the engine\n" },
        { "command=copy src=keep.txt dst=.QUORVEL-0123456789ABCDEF.PART",
            "dst: .QUORVEL-0123456789ABCDEF.PART is shaped like a temporary file of the engine\n" },
        // The kernel's reason for the refused write (EFBIG, as a full disk's ENOSPC).
        { "command=copy src=keep.txt dst=full.txt", "書き込み先ファイルが作成できません。(File too large)\n", true },
        { "command=copy src=keep.txt dst=../x.txt", "書き込み先ファイルが作成できません。" },
        { "command=copy src=keep.txt dst=a/../../x.txt", "書き込み先ファイルが作成できません。" },
        { "command=copy src=keep.txt dst=/tmp/x.txt", "書き込み先ファイルが作成できません。" },
        { "command=copy src=keep.txt dst=a\xf0/../../x.txt", "書き込み先ファイルが作成できません。" },
        { "command=delete target=../keep.txt", "パラメータが不正です。" },
        { "command=delete target=/tmp/keep.txt", "パラメータが不正です。" },
    };
    for (const Case& c : refused) {
        const std::string log = run(c.params, c.fullDisk);
        EXPECT_NE(log.find(c.message), std::string::npos) << c.params << "\n" << log;
    }
    // A refusal must leave nothing behind, neither the folder of the refused name nor a partly
    // written full.txt.
    EXPECT_FALSE(std::filesystem::exists(s.game.path() / "made"));
    EXPECT_FALSE(std::filesystem::exists(s.game.path() / "full.txt"));
    // keep.txt is also the last part of both refused delete targets, so it would be gone if such a
    // path were cut down to its file name instead of refused.
    EXPECT_TRUE(std::filesystem::exists(s.game.path() / "keep.txt"));
    EXPECT_FALSE(std::filesystem::exists(s.game.path().parent_path() / "x.txt"));
}

} // namespace
} // namespace quorvel
