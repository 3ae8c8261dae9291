// Shared prologue of the sound-file fuzz targets: the input goes into a scratch file, because the
// loaders read through the engine's file objects.
#pragma once

#include "core/File.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace quorvel {

// One scratch file per process, in memory where possible, removed when the process ends.
class CFuzzScratchFile {
public:
    explicit CFuzzScratchFile(const char* extension)
    {
        std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        path = (folder / ("quorvel-sound-fuzz-" + std::to_string(getpid()) + extension)).string();
    }
    ~CFuzzScratchFile() { std::remove(path.c_str()); }

    // Writes the input and opens it; null when that fails.
    std::shared_ptr<CFile> open(const uint8_t* data, size_t size) const
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out)
            return nullptr;
        if (size != 0)
            std::fwrite(data, 1, size, out);
        std::fclose(out);
        auto file = std::make_shared<CFile>();
        return file->open(path.c_str()) ? nullptr : file;
    }

    // Reads a sound to its end in odd-sized pieces, rewinds and reads a little again.
    template <typename Sound>
    static void drain(Sound& sound)
    {
        uint8_t buffer[4099];
        for (int i = 0; i < 100000 && sound.read(buffer, sizeof buffer) > 0; ++i) { }
        sound.rewind();
        sound.read(buffer, 17);
    }

    std::string path;
};

} // namespace quorvel
