// A path with the positions of its file name and extension, found by multibyte-aware scanning.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

class CFileName {
public:
    explicit CFileName(const std::string& path);
    virtual ~CFileName() = default;

    // Recomputes nameStart and extensionStart from path.
    void parse();
    // The text after the last "." of the file name; "" when there is none.
    std::string getExtension() const;
    // The path up to that "."; the whole path when there is none.
    std::string getWithoutExtension() const;
    std::string getPath() const { return path; }

    static constexpr size_t noExtension = static_cast<size_t>(-1);

protected:
    std::string path;
    // Derived classes may clear this before parsing, to split at "/" only.
    bool backslashIsSeparator = true;
    int charset;
    size_t nameStart = 0;
    size_t extensionStart = noExtension;
};

} // namespace quorvel
