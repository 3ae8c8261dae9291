// Pre-rendered font files come with games: load any bytes as an .rft file and read the records of
// a handful of codes (the header, ASCII, the full-width space, kana) through the file view.
#include "core/FileFactory.h"
#include "text/FontState.h"
#include "text/RenderedFontFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One scratch file per process, in memory where possible, removed when the process ends.
struct ScratchFile {
    std::string path;
    ScratchFile()
    {
        std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        path = (folder / ("quorvel-rft-fuzz-" + std::to_string(getpid()) + ".rft")).string();
    }
    ~ScratchFile() { std::remove(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFile scratch;
    FILE* out = std::fopen(scratch.path.c_str(), "wb");
    if (!out)
        return 0;
    if (size != 0)
        std::fwrite(data, 1, size, out);
    std::fclose(out);

    // The charset flag of an "rft3" name is kept for the process; each input is a new file.
    quorvel::CFontState::instance().reset();
    auto files = std::make_shared<quorvel::CFileFactory>();
    std::vector<char> record;
    for (uint32_t code : {0u, 0x41u, 0x8140u, 0x82A0u, 0x3042u, 0xFFFFu}) {
        quorvel::CRenderedFontFile view(files);
        if (view.openGlyph(scratch.path.c_str(), code))
            continue;
        // Read the record in small steps, as an image loader would, and seek around inside it.
        record.assign(64, 0);
        while (view.read(record.data(), record.size()) != 0) {
        }
        view.seek(0, SEEK_SET);
        view.seek(-1, SEEK_END);
        view.seek(-7, SEEK_CUR);
        view.tell();
        view.read(record.data(), 1);
    }
    return 0;
}
