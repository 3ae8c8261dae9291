/*
 * Gives each object a folder of its own, lets a test fill it, read it back or make it current, and
 * on destruction steps out of it and deletes it. The current folder is noted at construction so
 * that the step back is possible. Each change of the current folder here also clears the native
 * path cache, since relative names then mean other files.
 */
#include "tests/support/TempFolder.h"

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace quorvel {

CTempFolder::CTempFolder() : CTempFolder(std::filesystem::temp_directory_path()) { }

CTempFolder::CTempFolder(const std::filesystem::path& base)
    : previous(std::filesystem::current_path())
{
    static std::atomic<int> counter { 0 };
    // create_directory returns false for a name already taken, say by a leftover of an earlier
    // process with the same id; the loop then tries the next number. Other errors, such as a
    // missing base, throw.
    for (;;) {
        root = base / ("quorvel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(root))
            break;
    }
}

CTempFolder::~CTempFolder()
{
    std::error_code ignored;
    if (std::filesystem::current_path(ignored) == root) {
        std::filesystem::current_path(previous, ignored);
        clearNativePathCache();
    }
    std::filesystem::remove_all(root, ignored);
}

std::filesystem::path CTempFolder::write(const std::string& relative, const std::string& bytes) const
{
    auto file = root / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::string CTempFolder::read(const std::string& relative) const
{
    // A file that cannot be opened reads as "", just like an empty one.
    std::ifstream in(root / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void CTempFolder::enter() const
{
    std::filesystem::current_path(root);
    clearNativePathCache();
}

std::vector<std::string> doorTemporariesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (CAtomicFile::isTemporaryName(entry.path().filename().string()))
            found.push_back(entry.path().filename().string());
    // A directory is listed in no set order, so sorting makes results comparable.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace quorvel
