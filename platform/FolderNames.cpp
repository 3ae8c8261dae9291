#include "platform/FolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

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
    spellings.clear();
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
        spellings[foldAsciiCase(name)].push_back(std::move(name));
    }
    ::closedir(dir);
    return true;
}

std::string CFolderNames::find(const std::string& name) const
{
    auto match = spellings.find(foldAsciiCase(name));
    if (match == spellings.end())
        return {};
    const std::vector<std::string>& names = match->second;
    if (std::find(names.begin(), names.end(), name) != names.end())
        return name;
    return *std::min_element(names.begin(), names.end());
}

void CFolderNames::note(const std::string& name, bool present)
{
    if (name.empty() || name == "." || name == "..")
        return;
    const std::string folded = foldAsciiCase(name);
    auto match = spellings.find(folded);
    if (present) {
        if (match == spellings.end())
            spellings.emplace(folded, std::vector<std::string> { name });
        else if (std::find(match->second.begin(), match->second.end(), name) == match->second.end())
            match->second.push_back(name);
        return;
    }
    if (match == spellings.end())
        return;
    std::erase(match->second, name);
    if (match->second.empty())
        spellings.erase(match);
}

} // namespace quorvel
