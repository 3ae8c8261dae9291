// Pre-rendered font files come with games: load any bytes as an .rft file, read the records of a
// handful of codes (the header, ASCII, the full-width space, kana) through the file view, then
// open it as a font and decode those glyphs with the PNG loader.
#include "core/Charset.h"
#include "core/FileFactory.h"
#include "render/ImageLoaders.h"
#include "render/Png.h"
#include "text/FontState.h"
#include "text/RenderedFont.h"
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
    std::string face;
    std::string path;
    ScratchFile()
    {
        std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        face = (folder / ("quorvel-rft-fuzz-" + std::to_string(getpid()))).string();
        path = face + "_24.rft";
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
    const uint32_t codes[] = {0, 0x20, 0x41, 0x8140, 0x82A0, 0x3000, 0x3042, 0xFFFF};
    std::vector<char> record;
    for (uint32_t code : codes) {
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

    static const auto loaders = [&] {
        auto list = std::make_shared<quorvel::CImageLoaders>(files);
        list->addLoader(std::make_shared<quorvel::CPng>());
        return list;
    }();
    for (int charset : {quorvel::CHARSET_SHIFT_JIS, quorvel::CHARSET_UTF_8}) {
        quorvel::CRenderedFont font(loaders, files);
        font.setCharset(charset);
        if (font.open(scratch.face.c_str(), 128, 24, false, false))
            break;
        quorvel::CFont::CGlyph glyph;
        for (uint32_t code : codes) {
            if (font.getGlyph(code, glyph) || !glyph.bits)
                continue;
            // Touch the last byte the glyph claims to have.
            volatile uint8_t last = glyph.bits[static_cast<size_t>(glyph.height - 1) * glyph.pitch + static_cast<size_t>(glyph.width) * glyph.bytesPerPixel - 1];
            (void)last;
        }
    }
    return 0;
}
