// Archives are downloaded or edited: load any bytes as an archive index, then open and read every
// entry it lists. The bytes go through a file because the loader reads archives from disk.
#include "core/PackFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Opens index entries directly, without the root archive's lookup (and its thousand patch names).
struct Probe : quorvel::CPackFile {
    bool take(const CFileInfo& e) { return takeEntry("probe", e); }
};

// One scratch file per process, in memory where possible, removed when the process ends.
struct ScratchFile {
    std::string path;
    ScratchFile()
    {
        std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        path = (folder / ("quorvel-pack-fuzz-" + std::to_string(getpid()) + ".pfs")).string();
    }
    ~ScratchFile() { std::remove(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFile scratch;
    const std::string& path = scratch.path;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    if (size != 0)
        std::fwrite(data, 1, size, out);
    std::fclose(out);

    quorvel::clearPackCaches();
    Probe probe;
    auto index = probe.loadIndex(path, true);
    if (index) {
        int opened = 0;
        for (const auto& [name, entry] : index->entries) {
            if (++opened > 64 || probe.take(entry))
                break;
            char buffer[256];
            probe.seek(static_cast<int>(entry.dataSize / 2), SEEK_SET);
            probe.read(buffer, sizeof buffer);
            probe.seek(-3, SEEK_CUR);
            while (probe.read(buffer, sizeof buffer) == sizeof buffer) {
            }
        }
    }
    quorvel::clearPackCaches();
    return 0;
}
