#include "platform/FolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace quorvel {

namespace {

std::string foldAsciiCase(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// A name held in memory of another kind, compared with one asked for.
auto same(const std::string& name)
{
    return [&name](const std::pmr::string& held) { return std::string_view(held) == name; };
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
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(dir, ::closedir);
    ::rewinddir(dir);
    try {
        while (dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                note(std::string(name), true);
        }
    } catch (...) {
        // Memory ran out: half a listing would answer "not there" for names that are.
        spellings.clear();
        throw;
    }
    return true;
}

std::string CFolderNames::find(const std::string& name) const
{
    auto match = spellings.find(std::string_view(foldAsciiCase(name)));
    if (match == spellings.end())
        return {};
    const auto& names = match->second;
    if (std::find_if(names.begin(), names.end(), same(name)) != names.end())
        return name;
    return std::string(*std::min_element(names.begin(), names.end()));
}

void CFolderNames::note(const std::string& name, bool present)
{
    if (name.empty() || name == "." || name == "..")
        return;
    const std::string folded = foldAsciiCase(name);
    auto match = spellings.find(std::string_view(folded));
    if (present) {
        if (match == spellings.end())
            match = spellings.emplace(folded, std::pmr::vector<std::pmr::string>()).first;
        auto& names = match->second;
        if (std::find_if(names.begin(), names.end(), same(name)) == names.end()) {
            try {
                names.emplace_back(name);
            } catch (...) {
                // No spelling may stand without a name on disk: find picks the smallest of them.
                if (names.empty())
                    spellings.erase(match);
                throw;
            }
        }
        return;
    }
    if (match == spellings.end())
        return;
    std::erase_if(match->second, same(name));
    if (match->second.empty())
        spellings.erase(match);
}

} // namespace quorvel
