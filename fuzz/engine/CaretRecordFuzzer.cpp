// Carets, their queued blocks and the glyph and icon settings come from save files: read any bytes
// in each layout, then write what was read again.
#include "core/Serializer.h"
#include "engine/Quorvel.h"
#include "fuzz/FuzzArchive.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorvel::CSerializer reader;
    if (!quorvel::beginFuzzArchiveRead(reader, data, size))
        return 0;
    quorvel::CQuorvel::CCaret caret;
    quorvel::CQuorvel::CGlyphInfo glyph;
    quorvel::CQuorvel::CIconInfo icon;
    reader.read(caret, 1);
    reader.read(glyph, 2);
    reader.read(icon, 3);

    quorvel::CSerializer writer;
    writer.write(int32_t { 0 }, 9);
    writer.write(caret, 1);
    writer.write(glyph, 2);
    writer.write(icon, 3);
    auto bytes = writer.finish();
    // A caret written again reads back with the same queue and block.
    quorvel::CSerializer again;
    again.beginReadCurrentLayout(bytes);
    quorvel::CQuorvel::CCaret copy;
    again.read(copy, 1);
    if (copy.queue != caret.queue || !(copy.block == caret.block) || copy.file != caret.file)
        __builtin_trap();
    return 0;
}
