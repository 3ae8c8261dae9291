// The names in one folder, found as games name their files: the name as written when the folder
// holds it, else the one that differs from it only in ASCII case, and of several such the smallest,
// so that the choice does not hang on the order the folder lists them in. The loose-file lookup and
// the folder wall both find names through it, so that one name means one file to both.
#pragma once

#include <cstddef>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

class CFolderNames {
public:
    CFolderNames() = default;
    // The names are kept in memory (a folder may hold tens of thousands), by default the heap's.
    explicit CFolderNames(std::pmr::memory_resource* memory) : spellings(memory) { }

    // Reads the names of the folder open at fd, which stays the caller's; false, with nothing held,
    // when it cannot be read. Memory that runs out (std::bad_alloc, from read and note) leaves
    // nothing held by read, and by note the names as they were or with the name added.
    bool read(int fd);
    // The name on disk that name means; empty when the folder holds it in no case.
    std::string find(const std::string& name) const;
    // Keeps the names current without reading the folder again: name stands in it now, or not.
    void note(const std::string& name, bool present);

private:
    // Looked up by a folded name of any string type, so that a lookup makes no string of memory's.
    struct CHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    // Lower-cased name to the names on disk of that spelling: nearly always one, so a short list.
    std::pmr::unordered_map<std::pmr::string, std::pmr::vector<std::pmr::string>, CHash, std::equal_to<>> spellings;
};

} // namespace quorvel
