// Pack archive speed: loading a large index, opening an archived entry once its archive is cached,
// and reading entries sequentially, plain and scrambled.
#include "core/PackFile.h"
#include "core/Serializer.h"
#include "core/Sha1.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

std::filesystem::path scratchFolder()
{
    // Removed when the program ends, with every archive written into it.
    static struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(getpid()));
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    std::filesystem::create_directories(folder.path);
    return folder.path;
}

// Writes a version 6 (plain) or 8 (scrambled) archive with the engine's own serializer.
std::string writeArchive(const std::string& fileName, int version, const std::vector<std::string>& names,
                         const std::string& bytesPerEntry)
{
    std::string path = (scratchFolder() / fileName).string();
    // The index's size does not depend on the offsets, so write it twice.
    auto block = [&](uint32_t dataStart) {
        CSerializer s;
        s.write(uint32_t(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            CPackFile::CFileInfo info;
            info.packPath = "x";
            info.dataOffset = dataStart + uint32_t(i * bytesPerEntry.size());
            info.dataSize = uint32_t(bytesPerEntry.size());
            s.write(names[i]);
            s.write(info);
        }
        auto m = s.finish();
        return std::string(m->getData(), m->getSize());
    };
    std::string index = block(0);
    index = block(uint32_t(7 + index.size()));
    std::string data = bytesPerEntry;
    if (version == 8) {
        Sha1Digest key = sha1Digest(index.data(), index.size());
        for (size_t p = 0; p < data.size(); ++p)
            data[p] = char(uint8_t(data[p]) ^ key[p % 20]);
    }
    std::ofstream out(path, std::ios::binary);
    uint32_t length = uint32_t(index.size());
    out << "pf" << char('0' + version);
    out.write(reinterpret_cast<const char*>(&length), 4);
    out << index;
    for (size_t i = 0; i < names.size(); ++i)
        out << data;
    return path;
}

std::vector<std::string> entryNames(size_t count)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back("image\\bg\\picture" + std::to_string(i) + ".png");
    return names;
}

void BM_IndexLoad100k(benchmark::State& state)
{
    static const std::string path = writeArchive("index.pfs", 6, entryNames(100000), "");
    const bool withPatchProbe = state.range(0) != 0;
    CPackFile file;
    for (auto _ : state) {
        // Freeing the previous index is not part of loading one.
        state.PauseTiming();
        clearPackCaches();
        state.ResumeTiming();
        auto info = withPatchProbe ? file.getIndex(path) : file.loadIndex(path, true);
        benchmark::DoNotOptimize(info);
        if (!info || info->entries.size() != 100000)
            state.SkipWithError("index not loaded");
    }
    clearPackCaches();
}
// 0: the index alone; 1: with the probe of the thousand patch names a root archive makes.
BENCHMARK(BM_IndexLoad100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WarmOpenOfArchivedEntry(benchmark::State& state)
{
    static const std::string path = writeArchive("root.pfs", 6, entryNames(1000), "entry");
    setPackFilePath(path);
    clearPackCaches();
    CPackFile file;
    if (file.open("image\\bg\\picture500.png"))
        state.SkipWithError("entry not found");
    for (auto _ : state) {
        bool failed = file.open("image\\bg\\picture500.png");
        benchmark::DoNotOptimize(failed);
    }
    clearPackCaches();
}
BENCHMARK(BM_WarmOpenOfArchivedEntry);

void BM_SequentialRead(benchmark::State& state)
{
    const int version = int(state.range(0));
    const std::string path = writeArchive(version == 8 ? "scrambled.pfs" : "plain.pfs", version,
                                          { "big" }, std::string(64 << 20, 'q'));
    setPackFilePath(path);
    clearPackCaches();
    std::vector<char> buffer(64 << 10);
    CPackFile file;
    int64_t total = 0;
    for (auto _ : state) {
        if (file.open("big")) {
            state.SkipWithError("entry not found");
            break;
        }
        size_t n;
        while ((n = file.read(buffer.data(), buffer.size())) != 0)
            total += int64_t(n);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(total);
    file.close();
    clearPackCaches();
    std::filesystem::remove(path);
}
// 6: plain entries; 8: scrambled entries.
BENCHMARK(BM_SequentialRead)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvel
