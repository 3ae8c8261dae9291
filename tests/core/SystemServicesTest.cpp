/*
 * Checks process starting and font listing against real child processes, /proc and a private font
 * configuration. shellExecute returns true on failure, so EXPECT_FALSE stands for a successful
 * start, and the exit code comes back through a pointer. A helper program plays the child, and its
 * first parameter word tells it what to do. For documents and web addresses the same helper is
 * linked as xdg-open in a temporary folder, and the tests poll the file it writes. Environment
 * variables belong to the whole process, so tests that change them put them back or remove them
 * afterwards.
 */
#include "core/SystemServices.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The helper understands words such as exit, signal, sleep and args, and tests pass its path
// directly instead of searching PATH for it. That is why it still starts while PATH points at a
// temporary folder.
const std::string child = QUORVEL_TEST_CHILD;

// Children of this process that have ended and not been reaped.
int zombieChildren()
{
    int zombies = 0;
    DIR* proc = opendir("/proc");
    // If /proc cannot be opened the loop does not run and the count stays 0.
    while (const dirent* entry = proc ? readdir(proc) : nullptr) {
        // Many entries in /proc are no processes, and a process can vanish after it was listed. In
        // both cases no line can be read and the entry is skipped.
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (name) state ppid ...: the name may hold blanks, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        // Both start at 0 so that a line that cannot be parsed matches neither the state nor the
        // parent. For "12 (a b) Z 7" the stream reads Z and 7.
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        zombies += state == 'Z' && parent == getpid();
    }
    if (proc)
        closedir(proc);
    return zombies;
}

TEST(ShellExecuteTest, ProgramsGiveTheirExitCode)
{
    struct Case {
        const char* why;
        const char* parameters;
        bool wait;
        int code;
    };
    // Signal 15 gives 143. In the last row the call does not wait, so 259 is reported while the
    // child is still asleep and its real exit code never reaches the caller.
    const Case cases[] = {
        { "an exit code waited for", "exit 3", true, 3 },
        { "zero is an exit code too", "exit 0", true, 0 },
        { "a signal shows as 128 plus its number", "signal", true, 128 + 15 },
        { "a program still running reports 259", "sleep 300", false, 259 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // No row expects -1, so a call that failed to store the code would be noticed.
        int code = -1;
        EXPECT_FALSE(shellExecute(child, c.parameters, c.wait, &code));
        EXPECT_EQ(code, c.code);
    }
    EXPECT_FALSE(shellExecute(child, "exit 4", true, nullptr)) << "the exit code is optional";
}

TEST(ShellExecuteTest, MissingProgramsFailAndLeaveTheCode)
{
    // The names cover an absolute path, a search on PATH, a path with a backslash and an empty
    // name. A start that fails must be reported by the return value, not disguised as the exit
    // code of a child, so the code keeps its -1 even though waiting was asked for.
    for (const char* file : { "/nonexistent/program", "no-such-program-on-path", "missing\\program.exe", "" }) {
        SCOPED_TRACE(file);
        int code = -1;
        EXPECT_TRUE(shellExecute(file, "exit 1", true, &code));
        EXPECT_EQ(code, -1);
    }
}

TEST(ShellExecuteTest, ParametersFollowTheWindowsRulesWithoutAShell)
{
    CTempFolder folder;
    const std::string out = (folder.path() / "args.txt").string();
    // The raw string passes quotes and backslashes through unchanged. Quotes group two words, \"
    // gives a quote character, and backslashes not followed by a quote stay doubled. The dollar
    // sign, semicolon, backquotes and star arrive as text because no shell reads them. The output
    // path is unquoted, so it must not contain blanks.
    EXPECT_FALSE(shellExecute(child, "args " + out + R"( plain "two words" say\"hi\" a\\b $HOME;true `x` *)", true,
                              nullptr));
    const std::vector<std::string> expected { "plain", "two words", "say\"hi\"", "a\\\\b", "$HOME;true", "`x`", "*" };
    EXPECT_EQ(textLines(folder.read("args.txt")), expected);
}

TEST(ShellExecuteTest, FinishedChildrenAreReaped)
{
    // Neither call waits, so the children have to be collected without any further help from the
    // caller.
    EXPECT_FALSE(shellExecute(child, "exit 0", false, nullptr));
    EXPECT_FALSE(shellExecute(child, "sleep 200", false, nullptr));
    int zombies = 0;
    for (int tries = 0; tries < 100; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The first six rounds only sleep, so the earliest check comes after about 350
        // milliseconds. Checking sooner could find no zombie merely because the sleeping child had
        // not ended yet. The loop gives up after about five seconds.
        if (tries >= 6 && (zombies = zombieChildren()) == 0)
            break;
    }
    EXPECT_EQ(zombies, 0);
}

// Documents and web addresses go to xdg-open; a stand-in opener on PATH records what it gets.
class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string because the setenv below may invalidate the pointer
        // that getenv returned.
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        fs::create_symlink(child, folder.path() / "xdg-open");
        // PATH holds nothing but the temporary folder, so a desktop opener installed on the
        // machine cannot be started by mistake. Children inherit this and the record path set
        // next.
        setenv("PATH", folder.path().c_str(), 1);
        setenv("QUORVEL_TEST_RECORD", record().c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("QUORVEL_TEST_RECORD");
    }
    std::string record() const { return (folder.path() / "opened.txt").string(); }
    // What the opener was given, once it has run (it is not waited for).
    std::vector<std::string> opened(size_t expected) const
    {
        std::vector<std::string> got;
        // Polls for at most about two seconds and stops once enough lines are there. On a timeout
        // it returns what it has, so the caller's comparison fails instead of the test hanging.
        for (int tries = 0; tries < 200 && got.size() < expected; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            got = textLines(folder.read("opened.txt"));
        }
        return got;
    }
    CTempFolder folder;
    std::string savedPath;
};

TEST_F(DesktopOpenerTest, WebAddressesAndDocumentsGoToTheOpener)
{
    // The leading dash would make the bare name look like an option to the opener. An absolute
    // path starts with a slash and cannot be mistaken for one.
    const fs::path document = folder.write("-readme.txt", "text");
    int code = -1;
    EXPECT_FALSE(shellExecute("https://example.com/a?b=c", "", false, &code));
    // The scheme is matched without regard to case, while the address is passed on with its
    // capitals kept.
    EXPECT_FALSE(shellExecute("MAILTO:someone@example.com", "", true, &code));
    folder.enter();
    EXPECT_FALSE(shellExecute("-readme.txt", "ignored", true, &code));
    EXPECT_EQ(code, -1) << "the opener gives no process, so no exit code";
    // The openers run at the same time, so their lines come in any order.
    std::vector<std::string> got = opened(3);
    // Sorting is by byte value, so the slash of the path comes before M, and M before the small h.
    // The expected list is written in that order.
    std::sort(got.begin(), got.end());
    const std::vector<std::string> expected { document.string(), "MAILTO:someone@example.com",
                                              "https://example.com/a?b=c" };
    EXPECT_EQ(got, expected) << "a document goes by absolute path, never read as an option";
}

TEST_F(DesktopOpenerTest, FilesAreRunOrOpenedByWhatTheyHold)
{
    // Every file of some mounts carries execute bits, and a game's "#!" text is no script of ours:
    // only an executable of this system is started.
    const fs::path document = folder.write("notes.txt", "text");
    // The script would create the file "ran" if it were executed, so the absence of that file at
    // the end shows that it was only opened.
    const fs::path script = folder.write("setup.sh", "#!/bin/sh\ntouch " + (folder.path() / "ran").string() + "\n");
    for (const fs::path& file : { document, script })
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                  | fs::perms::others_read | fs::perms::others_exec);
    int code = -1;
    EXPECT_FALSE(shellExecute(document.string(), "", true, &code));
    EXPECT_FALSE(shellExecute(script.string(), "", true, &code));
    EXPECT_EQ(code, -1) << "both went to the opener, which gives no process";
    std::vector<std::string> got = opened(2);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, std::vector<std::string>({ document.string(), script.string() }));
    EXPECT_FALSE(fs::exists(folder.path() / "ran")) << "the script was not run";
    EXPECT_FALSE(shellExecute(child, "exit 5", true, &code));
    EXPECT_EQ(code, 5) << "an executable still runs";
}

TEST_F(DesktopOpenerTest, OtherSchemesAreRefused)
{
    for (const char* url : { "file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "ms-settings:" }) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(shellExecute(url, "", false, nullptr));
    }
    // The opener is not waited for, so one started by mistake gets a moment to write its record
    // before the check that there is none.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(record()));
}

TEST(FontFamiliesTest, FiltersFollowTheFontKinds)
{
    // A configuration of its own: the IPA Gothic faces, DejaVu Sans Mono and a bitmap font.
    CTempFolder folder;
    // A bitmap font with a single 8 by 8 glyph for A. The spacing entry C marks it as fixed-pitch,
    // which the fixed filter below relies on.
    folder.write("fonts/tiny.bdf", "STARTFONT 2.1\nFONT -test-Tiny Bitmap-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
                                   "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFAMILY_NAME \"Tiny Bitmap\"\n"
                                   "SPACING \"C\"\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\n"
                                   "DWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\nFF\nFF\nFF\nFF\nFF\nFF\nFF\nFF\nENDCHAR\nENDFONT\n");
    // Only these three folders are searched, so fonts elsewhere on the machine cannot change the
    // results. The IPA Gothic and DejaVu fonts must be installed at these paths. The cache goes
    // into the temporary folder too.
    const std::string config = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                               "<dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
                               "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<dir>"
        + (folder.path() / "fonts").string() + "</dir>\n<cachedir>" + (folder.path() / "cache").string()
        + "</cachedir>\n</fontconfig>\n";
    folder.write("fonts.conf", config);
    setenv("FONTCONFIG_FILE", (folder.path() / "fonts.conf").c_str(), 1);

    auto families = [](bool trueType, bool fixed, bool japanese) {
        std::set<std::string> out { "kept" };
        enumerateFontFamilies(out, trueType, fixed, japanese);
        out.erase("kept"); // out is added to, never cleared
        return out;
    };
    const std::string gothic = "IPA\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";      // IPAゴシック
    const std::string pGothic = "IPA P\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"; // IPA Pゴシック
    // Two faces, each with an English and a Japanese family name, and each name again with the @
    // that marks vertical writing on Windows, make eight entries. The fixed-pitch set below drops
    // the proportional P face and keeps four.
    const std::set<std::string> japanese { "@IPAGothic", "@IPAPGothic", "@" + gothic, "@" + pGothic, "IPAGothic",
                                           "IPAPGothic", gothic, pGothic };
    const std::set<std::string> fixedJapanese { "@IPAGothic", "@" + gothic, "IPAGothic", gothic };

    const std::set<std::string> all = families(false, false, false);
    EXPECT_TRUE(all.count("Tiny Bitmap")) << "no filter lists bitmap fonts too";
    EXPECT_TRUE(all.count("DejaVu Sans Mono"));
    EXPECT_FALSE(families(true, false, false).count("Tiny Bitmap"));
    EXPECT_TRUE(families(true, false, false).count("DejaVu Sans"));
    EXPECT_EQ(families(true, false, true), japanese);
    EXPECT_EQ(families(true, true, true), fixedJapanese) << "the Japanese monospace face is fixed-pitch";
    const std::set<std::string> fixed = families(false, true, false);
    // Without the Japanese filter, fixed pitch alone lets through Latin, Japanese and bitmap
    // fonts. Single names are checked because the font folders may hold further families.
    EXPECT_TRUE(fixed.count("DejaVu Sans Mono") && fixed.count("IPAGothic") && fixed.count("Tiny Bitmap"));
    EXPECT_FALSE(fixed.count("DejaVu Sans") || fixed.count("IPAPGothic"));
    unsetenv("FONTCONFIG_FILE");
}

} // namespace
} // namespace quorvel
