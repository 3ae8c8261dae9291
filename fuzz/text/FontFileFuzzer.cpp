// Font files come with games and mods: open any bytes as a font through FreeType, plain, bold,
// italic and both at a few sizes, and render a handful of codes (ASCII, kana, a full-width space,
// a code beyond 16 bits, the missing-glyph index), touching every byte each glyph claims to have.
// Seeds: TrueType outlines, and bitmap-only faces (BDF at 1 and 4 bits a pixel, PCF, an SFNT of
// strikes only) made by tests/support/make_bitmap_font.py and xfonts-utils' converters.
#include "core/Charset.h"
#include "core/FileFactory.h"
#include "text/FontState.h"
#include "text/FreeTypeFont.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// One scratch file per process, in memory where possible, removed when the process ends.
struct ScratchFont {
    std::string path;
    ScratchFont()
    {
        std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        path = (folder / ("quorvel-font-fuzz-" + std::to_string(getpid()) + ".ttf")).string();
    }
    ~ScratchFont() { std::remove(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFont scratch;
    FILE* out = std::fopen(scratch.path.c_str(), "wb");
    if (!out)
        return 0;
    if (size != 0)
        std::fwrite(data, 1, size, out);
    std::fclose(out);

    // Faces are shared by name for the whole process; each input is a new file of the same name.
    quorvel::CFontState::instance().reset();
    static const auto files = std::make_shared<quorvel::CFileFactory>();
    struct Style {
        uint8_t size;
        bool bold;
        bool italic;
    };
    const Style styles[] = { { 17, false, false }, { 17, true, false }, { 24, false, true }, { 9, true, true } };
    const uint32_t codes[] = { 0, 0x20, 0x41, 0x7E, 0x3000, 0x3042, 0xFF71, 0x20B9F, 0xFFFF };
    unsigned sum = 0;
    for (const Style& style : styles) {
        quorvel::CFreeTypeFont font(files);
        font.setCharset(quorvel::CHARSET_UTF_8);
        if (font.open(scratch.path.c_str(), 128, style.size, style.bold, style.italic))
            return 0;
        for (uint32_t code : codes) {
            quorvel::CFont::CGlyph glyph;
            if (font.getGlyph(code, glyph) || !glyph.bits)
                continue;
            for (int row = 0; row < glyph.height; ++row)
                for (int column = 0; column < glyph.width; ++column)
                    sum += glyph.bits[static_cast<ptrdiff_t>(row) * glyph.pitch + column];
        }
    }
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
