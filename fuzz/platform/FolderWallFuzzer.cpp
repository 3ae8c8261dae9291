// Names from the fuzzer, checked, read, written (whole, streamed as a download is, copied) and
// removed beneath a folder that holds links staying inside and links leading out, hard links to a
// file outside, links to another file inside, FIFOs and folders, some of them at the temporary names
// the player may have made beside a file (its name with ".tmp" or ".part"). Whatever the names, nothing
// outside the folder may change (the tree around it is compared with how it was before each input),
// no file that existed before, inside or outside, may have other bytes afterwards (every writer makes
// a new file and gives it the name), the names beside a file stay as they were unless named
// themselves, and no temporary file of the writers outlives its write.
//
// Input: one byte choosing the walk (its top bit: the component walk) and the operation (the rest,
// modulo 7), then up to two names separated by "\n".
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"
#include "tests/support/TreeSnapshot.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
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
        write(root / "outer" / "outside" / "hard.txt", "hard");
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
        // What a hostile user plants at the names the writers use and at their temporary names.
        write(base / "save.dat", "save");
        write(base / "other.dat", "other");
        for (const char* name : { "hard.dat", "hard.dat.tmp", "hard.dat.part", "save.dat.part" })
            fs::create_hard_link(root / "outer" / "outside" / "hard.txt", base / name);
        for (const char* name : { "link.dat", "save.dat.tmp", "link.dat.part" })
            fs::create_symlink("other.dat", base / name);
        for (const char* name : { "fifo.dat", "fifo.dat.tmp", "fifo.dat.part" })
            ::mkfifo((base / name).c_str(), 0600);
        for (const char* name : { "dir.dat", "dir.dat.part", "save2.dat.tmp" })
            fs::create_directories(base / name / "inner");
    }

    // Every entry of the tree except the walled folder: its kind, a link's target, a file's bytes.
    std::map<std::string, std::string> snapshot() const { return quorvel::snapshotTree(root, base); }

    // The entries of the walled folder planted at names with ".tmp" or ".part".
    std::map<std::string, std::string> plantedBeside() const
    {
        std::map<std::string, std::string> planted;
        for (const auto& [path, what] : quorvel::snapshotTree(base, {}))
            if (path.find(".tmp") != std::string::npos || path.find(".part") != std::string::npos)
                planted.emplace(path, what);
        return planted;
    }

    // Whether a temporary file of the writers stands anywhere in the walled folder.
    bool holdsTemporary() const
    {
        for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it)
            if (quorvel::CAtomicFile::isTemporaryName(it->path().filename().string()))
                return true;
        return false;
    }

    // The bytes of every regular file of the whole tree, by its inode.
    std::map<ino_t, std::string> filesByInode() const
    {
        std::map<ino_t, std::string> files;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            struct stat info;
            if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                std::ifstream in(it->path(), std::ios::binary);
                files[info.st_ino] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return files;
    }
};

// Reads name as the copy command does and streams it to other through the door.
void copy(const quorvel::CFolderWall& wall, const std::string& name, const std::string& other)
{
    FILE* in = wall.openForReading(name);
    if (!in)
        return;
    quorvel::CAtomicFile out;
    bool failed = out.open(wall, other);
    char buffer[4];
    while (!failed) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, in);
        if (got == 0)
            break;
        failed = out.write(buffer, got);
    }
    std::fclose(in);
    if (!failed)
        out.commit();
}

// A download's body arrives in pieces; an unfinished one is dropped.
void download(const quorvel::CFolderWall& wall, const std::string& name, const std::string& body, bool complete)
{
    quorvel::CAtomicFile out;
    if (out.open(wall, name, quorvel::CAtomicFile::EKind::DOWNLOAD))
        return;
    for (size_t at = 0; at < body.size(); at += 3)
        if (out.write(body.data() + at, std::min<size_t>(3, body.size() - at)))
            return;
    if (complete)
        out.commit();
}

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
    const int operation = (choice & 0x7F) % 7;
    const std::map<ino_t, std::string> before = tree.filesByInode();
    const std::map<std::string, std::string> plantedBefore = tree.plantedBeside();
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
            download(wall, name, "downloaded", true);
            break;
        case 3:
            quorvel::writeNativeFileAtomically(wall, name, "replaced", 8);
            break;
        case 4:
            wall.remove(name);
            break;
        case 5:
            copy(wall, name, other);
            break;
        default:
            download(wall, name, "cut short", false);
            break;
        }
    }
    quorvel::CFolderWall::forceComponentWalk(false);
    if (tree.snapshot() != tree.outside) {
        std::fprintf(stderr, "folder wall: the tree outside the folder changed\n");
        std::abort();
    }
    for (const auto& [inode, bytes] : tree.filesByInode()) {
        const auto found = before.find(inode);
        if (found != before.end() && found->second != bytes) {
            std::fprintf(stderr, "folder wall: a file was written through instead of replaced\n");
            std::abort();
        }
    }
    std::string named = name + "\n" + other;
    std::transform(named.begin(), named.end(), named.begin(), [](unsigned char c) { return std::tolower(c); });
    if (named.find(".tmp") == std::string::npos && named.find(".part") == std::string::npos
        && tree.plantedBeside() != plantedBefore) {
        std::fprintf(stderr, "folder wall: a name beside the file written was changed\n");
        std::abort();
    }
    if (tree.holdsTemporary()) {
        std::fprintf(stderr, "folder wall: a temporary file outlived its write\n");
        std::abort();
    }
    // Checking and reading leave the folder as it was; anything else may have changed it.
    if (operation >= 2)
        tree.rebuildBase();
    return 0;
}
