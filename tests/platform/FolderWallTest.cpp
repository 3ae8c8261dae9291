#include "platform/FolderWall.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string readAll(FILE* stream)
{
    std::string bytes;
    char buffer[256];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, stream))
        bytes.append(buffer, got);
    std::fclose(stream);
    return bytes;
}

// A folder with links that stay inside and links that lead out, beside a folder outside it.
struct CWalledTree {
    CTempFolder root;
    CWalledTree()
    {
        root.write("base/in.txt", "in");
        root.write("base/sub/file.txt", "file");
        root.write("base/Mixed/Case.TXT", "case");
        root.write("outside/secret.txt", "secret");
        const fs::path base = root.path() / "base";
        fs::create_directory_symlink("sub", base / "linkIn");
        fs::create_symlink("sub/file.txt", base / "linkFileIn");
        fs::create_directory_symlink("../outside", base / "linkOut");
        fs::create_symlink(root.path() / "outside" / "secret.txt", base / "linkAbs");
        fs::create_symlink("../outside/secret.txt", base / "fileOut");
        fs::create_symlink("loop", base / "loop");
        fs::create_directory_symlink("../linkOut", base / "sub" / "upOut");
    }
    std::string base() const { return (root.path() / "base").string(); }
};

// Each name is tried with the kernel's walk and with the component walk that stands in for it.
TEST(FolderWallTest, NamesAreHeldBeneathTheFolderAsTheKernelWalksThem)
{
    CWalledTree tree;
    const struct {
        const char* name;
        bool held;
        const char* contents; // what reading gives; null when nothing is read
    } cases[] = {
        { "in.txt", true, "in" },
        { "sub/../in.txt", true, "in" },
        { "./sub//file.txt", true, "file" },
        { "SUB/FILE.txt", true, "file" },
        { "mixed/case.txt", true, "case" },
        { "linkIn/file.txt", true, "file" },
        { "linkIn/../in.txt", true, "in" },
        { "linkFileIn", true, "file" },
        { "new/deeper/x.dat", true, nullptr },
        { "..", false, nullptr },
        { "../outside/secret.txt", false, nullptr },
        { "sub/../../outside/secret.txt", false, nullptr },
        { "linkOut/secret.txt", false, nullptr },
        { "LINKOUT/secret.txt", false, nullptr },
        { "sub/upOut/secret.txt", false, nullptr },
        { "linkAbs", false, nullptr },
        { "fileOut", false, nullptr },
        { "loop", false, nullptr },
        { "/etc/passwd", false, nullptr },
        { "a\xf0/../linkOut/escaped.dat", false, nullptr },
        { "a\x81/../linkOut/x.dat", false, nullptr },
        { "", false, nullptr },
    };
    for (bool componentWalk : { false, true }) {
        CFolderWall::forceComponentWalk(componentWalk);
        const CFolderWall wall(tree.base());
        ASSERT_TRUE(wall.isOpen());
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + (componentWalk ? " (component walk)" : " (openat2)");
            EXPECT_EQ(wall.holds(c.name), c.held) << what;
            int error = 0;
            FILE* stream = wall.openForReading(c.name, &error);
            EXPECT_EQ(stream != nullptr, c.contents != nullptr) << what << ": " << error;
            if (stream) {
                EXPECT_EQ(readAll(stream), c.contents) << what;
            }
            // A name that leads out creates nothing; the write goes nowhere.
            if (!c.held) {
                EXPECT_NE(error, 0) << what;
                FILE* created = wall.createForWriting(c.name);
                EXPECT_EQ(created, nullptr) << what;
                if (created)
                    std::fclose(created);
            }
        }
        EXPECT_EQ(tree.root.read("outside/secret.txt"), "secret");
        EXPECT_EQ(std::distance(fs::directory_iterator(tree.root.path() / "outside"), {}), 1);
        EXPECT_FALSE(fs::exists(tree.root.path() / "base" / "a\xf0")) << "no folder is made for a refused name";
    }
    CFolderWall::forceComponentWalk(false);
}

TEST(FolderWallTest, CreatesRemovesAndRenamesOnlyBeneathTheFolder)
{
    CWalledTree tree;
    for (bool componentWalk : { false, true }) {
        CFolderWall::forceComponentWalk(componentWalk);
        const CFolderWall wall(tree.base());
        FILE* created = wall.createForWriting("made/deep/x.dat");
        ASSERT_NE(created, nullptr);
        std::fputs("x", created);
        std::fclose(created);
        EXPECT_EQ(tree.root.read("base/made/deep/x.dat"), "x");
        EXPECT_FALSE(wall.rename("made/deep/x.dat", "made/y.dat"));
        EXPECT_EQ(tree.root.read("base/made/y.dat"), "x");
        EXPECT_TRUE(wall.rename("made/y.dat", "linkOut/y.dat"));
        EXPECT_EQ(wall.remove("made/y.dat"), 0);
        EXPECT_NE(wall.remove("linkOut/secret.txt"), 0);
        // Removing a link removes the link, never what it points to.
        EXPECT_EQ(wall.remove("fileOut"), 0);
        EXPECT_EQ(tree.root.read("outside/secret.txt"), "secret");
        fs::create_symlink("../outside/secret.txt", tree.root.path() / "base" / "fileOut");
        fs::remove_all(tree.root.path() / "base" / "made");
    }
    CFolderWall::forceComponentWalk(false);
}

TEST(FolderWallTest, AFolderReachedThroughALinkIsHeldWhereItLeads)
{
    CWalledTree tree;
    fs::create_directory_symlink(tree.root.path() / "base", tree.root.path() / "alias");
    const CFolderWall wall((tree.root.path() / "alias").string());
    EXPECT_TRUE(wall.holds("in.txt"));
    EXPECT_FALSE(wall.holds("../outside/secret.txt"));
    const CFolderWall missing((tree.root.path() / "made" / "here").string(), true);
    EXPECT_TRUE(missing.isOpen());
    EXPECT_TRUE(fs::is_directory(tree.root.path() / "made" / "here"));
    EXPECT_FALSE(CFolderWall((tree.root.path() / "nowhere").string()).isOpen());
}

} // namespace
} // namespace quorvel
