// What a folder tree holds, to compare before and after something that must not touch it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace quorvel {

// Every entry below root except the folder skipped and what it holds: a link's target, a file's
// bytes, or "folder", by path.
inline std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root,
                                                       const std::filesystem::path& skipped)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (path == skipped) {
            it.disable_recursion_pending();
            continue;
        }
        std::string& entry = entries[path.string()];
        if (it->is_symlink()) {
            entry = "link " + fs::read_symlink(path).string();
        } else if (it->is_regular_file()) {
            std::ifstream in(path, std::ios::binary);
            entry = "file " + std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            entry = "folder";
        }
    }
    return entries;
}

} // namespace quorvel
