// Names from the fuzzer, opened, created, replaced, renamed and removed beneath a folder that holds
// links staying inside and links leading out. Whatever the names, nothing outside the folder may
// change: the tree around it is compared with how it was before each input.
//
// Input: one byte choosing the walk (its top bit: the component walk) and the operation (the rest,
// modulo 6), then up to two names separated by "\n".
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"
#include "tests/support/TreeSnapshot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct CTree {
    fs::path root;
    fs::path base;
    std::map<std::string, std::string> outside;

    CTree()
    {
        root = fs::temp_directory_path() / ("quorvel-wall-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(root);
        // The folder sits two levels down, so that "../.." still lands inside the compared tree.
        base = root / "outer" / "base";
        write(root / "outer" / "outside" / "secret.txt", "secret");
        write(root / "outer" / "outside" / "dir" / "file.txt", "file");
        write(root / "top.txt", "top");
        fs::create_directory_symlink(root / "outer" / "outside", root / "absOut");
        rebuildBase();
        outside = snapshot();
    }
    ~CTree()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static void write(const fs::path& path, const std::string& bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    void rebuildBase()
    {
        fs::remove_all(base);
        write(base / "in.txt", "in");
        write(base / "sub" / "file.txt", "file");
        write(base / "Mixed" / "Case.TXT", "case");
        fs::create_directory_symlink("sub", base / "linkIn");
        fs::create_symlink("sub/file.txt", base / "fileIn");
        fs::create_directory_symlink("../outside", base / "linkOut");
        fs::create_directory_symlink("../../outer", base / "linkUp");
        fs::create_symlink(root / "outer" / "outside" / "secret.txt", base / "linkAbs");
        fs::create_symlink("../outside/secret.txt", base / "fileOut");
        fs::create_symlink("../outside/missing.txt", base / "dangling");
        fs::create_symlink("loop", base / "loop");
        fs::create_directory_symlink("../../linkOut", base / "sub" / "upOut");
        fs::create_directory_symlink("/proc/self/cwd", base / "magic");
    }

    // Every entry of the tree except the walled folder: its kind, a link's target, a file's bytes.
    std::map<std::string, std::string> snapshot() const { return quorvel::snapshotTree(root, base); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CTree tree;
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = text.find('\n');
    const std::string name = text.substr(0, split);
    const std::string other = split == std::string::npos ? std::string() : text.substr(split + 1);

    quorvel::CFolderWall::forceComponentWalk(choice & 0x80);
    const int operation = (choice & 0x7F) % 6;
    {
        const quorvel::CFolderWall wall(tree.base.string());
        switch (operation) {
        case 0:
            wall.holds(name);
            break;
        case 1:
            if (FILE* stream = wall.openForReading(name)) {
                char buffer[64];
                while (std::fread(buffer, 1, sizeof buffer, stream) > 0) {
                }
                std::fclose(stream);
            }
            break;
        case 2:
            if (FILE* stream = wall.createForWriting(name)) {
                std::fputs("written", stream);
                std::fclose(stream);
            }
            break;
        case 3:
            quorvel::writeNativeFileAtomically(wall, name, "replaced", 8);
            break;
        case 4:
            wall.remove(name);
            break;
        default:
            wall.rename(name, other);
            break;
        }
    }
    quorvel::CFolderWall::forceComponentWalk(false);
    if (tree.snapshot() != tree.outside) {
        std::fprintf(stderr, "folder wall: the tree outside the folder changed\n");
        std::abort();
    }
    // Checking and reading leave the folder as it was; anything else may have changed it.
    if (operation >= 2)
        tree.rebuildBase();
    return 0;
}
