// Makes pack archives for tests, byte by byte from the format, without the engine's serializer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class CPackWriter {
public:
    // How the archive sits in its file: alone, or appended to an executable whose header at 28
    // records the start, or whose header holds 0 there and whose last four bytes record it.
    enum class Placement { PLAIN, EXE_HEADER, EXE_TRAILER };

    using Entries = std::vector<std::pair<std::string, std::string>>; // name, bytes

    // The whole archive file of that version ("0" to "9" as 0 to 9).
    static std::string build(int version, const Entries& entries, Placement placement = Placement::PLAIN);

    // The stored path inside entry records of versions 2 to 9, which readers must ignore.
    static constexpr const char* storedPath = "somewhere\\else.pfs";
};

} // namespace quorvel
