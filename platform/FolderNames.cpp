#include "platform/FolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

std::string foldAsciiCase(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

} // namespace

bool CFolderNames::read(int fd)
{
    names.clear();
    folded.clear();
    // A descriptor of its own for the listing, which closes it; read from the folder's start.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
    ::rewinddir(dir);
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        auto [it, added] = folded.emplace(foldAsciiCase(name), name);
        if (!added && name < it->second)
            it->second = name;
        names.insert(std::move(name));
    }
    ::closedir(dir);
    return true;
}

std::string CFolderNames::find(const std::string& name) const
{
    if (names.contains(name))
        return name;
    auto match = folded.find(foldAsciiCase(name));
    return match == folded.end() ? std::string() : match->second;
}

} // namespace quorvel
