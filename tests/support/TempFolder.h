// A scratch folder for file tests, removed with everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {

class CTempFolder {
public:
    CTempFolder();
    // Below base rather than the system's temporary folder.
    explicit CTempFolder(const std::filesystem::path& base);
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::filesystem::path& path() const { return root; }
    // Writes bytes to a file below the folder (relative name with "/"), making its folders.
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    // Makes this folder the current one and forgets cached folder listings; for tests of relative
    // game names only (the engine itself never changes folders after start-up).
    void enter() const;

private:
    std::filesystem::path root;
    std::filesystem::path previous;
};

// The names of the write door's own temporary files in folder (sorted): none may outlive a write.
std::vector<std::string> doorTemporariesIn(const std::filesystem::path& folder);

} // namespace quorvel
