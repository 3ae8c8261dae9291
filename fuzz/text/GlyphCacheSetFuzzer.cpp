// Glyph-cache sets come with games: an index and its PNG atlas pages. The input holds the index,
// then each page, apart at the mark below; the set is written to a scratch folder and restored into
// the glyph cache, and every glyph restored onto a page must lie on it, as drawing reads its box.
#include "core/FileFactory.h"
#include "fuzz/render/SmallSurface.h"
#include "render/IGraphicsRenderer.h"
#include "render/ImageLoaders.h"
#include "render/Png.h"
#include "text/FontState.h"
#include "text/GlyphCacheFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view kPieceMark = "\n#page#\n";
constexpr int kMostPages = 8;

// The restore only makes surfaces; they are small ones, as in the picture targets.
class CSurfaceRenderer : public quorvel::IGraphicsRenderer {
public:
    bool initialize(void*) override { return false; }
    bool beginFrame() override { return false; }
    void present() override { }
    void clear() override { }
    int getWidth() override { return 0; }
    int getHeight() override { return 0; }
    quorvel::ISurface* getRenderTarget() override { return nullptr; }
    void setRenderTarget(quorvel::ISurface*) override { }
    void captureScreen(std::shared_ptr<quorvel::ISurface>) override { }
    int getClearPending() override { return 0; }
    void setClearPending(int) override { }
    std::shared_ptr<quorvel::ILayer> createLayer() override { return nullptr; }
    std::shared_ptr<quorvel::ISurface> createSurface() override { return std::make_shared<quorvel::CSmallSurface>(); }
    std::string compileShader(const std::string&, const std::string&) override { return {}; }
};

// One scratch folder per process, in memory where possible, removed when the process ends.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        std::filesystem::path parent = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        path = parent / ("quorvel-glyph-cache-fuzz-" + std::to_string(getpid()));
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

void writeFile(const std::filesystem::path& name, std::string_view bytes)
{
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFolder scratch;
    std::filesystem::remove_all(scratch.path);
    std::filesystem::create_directories(scratch.path);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int piece = -1; piece < kMostPages; ++piece) {
        const size_t mark = rest.find(kPieceMark);
        const std::string name = piece < 0 ? "index.dat" : std::to_string(piece) + ".png";
        writeFile(scratch.path / name, rest.substr(0, mark));
        if (mark == std::string_view::npos)
            break;
        rest.remove_prefix(mark + kPieceMark.size());
    }

    static quorvel::CFileFactory files;
    static CSurfaceRenderer renderer;
    static const auto loaders = [] {
        auto list = std::make_unique<quorvel::CImageLoaders>(nullptr);
        list->addLoader(std::make_shared<quorvel::CPng>());
        return list;
    }();
    quorvel::CFontState& state = quorvel::CFontState::instance();
    state.reset();
    quorvel::restoreFontCache((scratch.path / "").string(), files, renderer, *loaders);
    for (const auto& [key, glyph] : state.charSurfaceCache) {
        if (!glyph.page)
            continue;
        const auto& box = glyph.region;
        if (!(box.left >= 0 && box.top >= 0 && box.width >= 1 && box.height >= 1
              && box.left + box.width <= static_cast<float>(glyph.page->getWidth())
              && box.top + box.height <= static_cast<float>(glyph.page->getHeight())))
            __builtin_trap();
    }
    state.reset();
    return 0;
}
