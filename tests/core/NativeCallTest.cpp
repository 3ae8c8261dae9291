/*
 * Calls exports of small native modules by name through callNative() and checks the text that
 * comes back. A call finds or loads the module beside the program, runs the export, copies its
 * text and gives the block back through the module's Delete. Loaded modules are kept for later
 * calls until freeNativeModules(), so the tests depend on that being called between them.
 */
#include "core/NativeCall.h"
#include "core/SystemServices.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The test modules are built beside this program, its folder being the only place modules load from.
fs::path programFolder()
{
    return fs::path(getExecutablePath()).parent_path();
}

class NativeCallTest : public ::testing::Test {
protected:
    // Unloading also resets the counts that nativeecho keeps: the "0,0" expected in the failure
    // test must hold even after the three deletes of the first test.
    void TearDown() override { freeNativeModules(); }
};

TEST_F(NativeCallTest, CopiesTheTextAndHandsTheBlockBackToDelete)
{
    EXPECT_EQ(callNative("nativeecho", "Echo", "abc"), "abc");
    EXPECT_EQ(callNative("nativeecho", "Echo", "\x83\x65\x83\x58\x83\x67"), "\x83\x65\x83\x58\x83\x67")
        << "bytes pass unconverted";
    // An empty text is a block like the others and has to be given back: it is the third of the 3
    // counted below.
    EXPECT_EQ(callNative("nativeecho", "Echo", ""), "");
    // Three Echo results were each given back once, and each was the block just returned.
    EXPECT_EQ(callNative("nativeecho", "Deletes", ""), "3,0");
}

// The returned text alone cannot tell a failure from an empty result, so the reason comes through
// the optional last argument.
TEST_F(NativeCallTest, EveryFailureIsTheEmptyText)
{
    struct Case {
        const char* why;
        std::string module;
        const char* method;
        NativeCallFailure failure;
    };
    const Case cases[] = {
        { "an export that returns null", "nativeecho", "ReturnNull", NativeCallFailure::NullResult },
        { "a missing export", "nativeecho", "NoSuchExport", NativeCallFailure::NoFunction },
        { "a module without Delete leaves its text to the module", "nativenodelete", "Echo",
          NativeCallFailure::NoDelete },
        { "a missing module", "nosuchmodule", "Echo", NativeCallFailure::NotLoadable },
        { "a path is never followed", "../core/nativeecho", "Echo", NativeCallFailure::RefusedName },
        { "nor an absolute one", (programFolder() / "nativeecho").string(), "Echo", NativeCallFailure::RefusedName },
        { "nor a Windows-style one", "fixtures\\nativeecho", "Echo", NativeCallFailure::RefusedName },
        { "no name at all", "", "Echo", NativeCallFailure::RefusedName },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The table expects None nowhere, so a call that leaves this untouched fails its case.
        NativeCallFailure failure = NativeCallFailure::None;
        EXPECT_EQ(callNative(c.module, c.method, "abc", &failure), "");
        EXPECT_EQ(failure, c.failure);
    }
    EXPECT_EQ(callNative("nativeecho", "Deletes", ""), "0,0") << "nothing was deleted for the failures";
}

// Both spellings lead to the file libnativeecho.so.
TEST_F(NativeCallTest, ScriptNamesMatchIgnoringCaseAndDll)
{
    EXPECT_EQ(callNative("NativeEcho.DLL", "Echo", "x"), "x");
    EXPECT_EQ(callNative("nativeecho.dll", "Echo", "y"), "y");
}

TEST_F(NativeCallTest, LoadsOnceAndKeepsTheModule)
{
    // Once loaded, the module is used from the map: its file may go away.
    const fs::path file = programFolder() / "libnativecached.so";
    const fs::path aside = programFolder() / "libnativecached.so.aside";
    ASSERT_EQ(callNative("nativecached", "Echo", "first"), "first");
    fs::rename(file, aside);
    // Results are kept in variables and compared after the file is back in place, so a failed
    // check does not leave the folder without it.
    const std::string second = callNative("nativecached", "Echo", "second");
    freeNativeModules();
    const std::string afterFree = callNative("nativecached", "Echo", "third");
    fs::rename(aside, file);
    EXPECT_EQ(second, "second");
    EXPECT_EQ(afterFree, "") << "freed modules are loaded anew";
    EXPECT_EQ(callNative("nativecached", "Echo", "again"), "again") << "a failed load is tried again";
}

TEST_F(NativeCallTest, NeverLoadsFromTheCurrentFolder)
{
    CTempFolder folder;
    // A copy of a module that works, so the refusals below come from its place and not from its
    // content.
    fs::copy_file(programFolder() / "libnativeecho.so", folder.path() / "libcurrentfolder.so");
    folder.enter();
    EXPECT_EQ(callNative("currentfolder", "Echo", "abc"), "");
    EXPECT_EQ(callNative("./libcurrentfolder.so", "Echo", "abc"), "");
}

} // namespace
} // namespace quorvel
