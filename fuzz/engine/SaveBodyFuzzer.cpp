// The save-loading target past the container: most mutated save files stop at the compressed
// stream, so here the input is the body, compressed into a well-formed file (the first byte picks
// slot, global or system data) before the engine reads it.
#include "engine/SaveFileFormat.h"
#include "fuzz/engine/FuzzEngine.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char kinds[] = { quorvel::SaveFileFormat::kSlot, quorvel::SaveFileFormat::kGlobal,
                                  quorvel::SaveFileFormat::kSystem };
    const std::vector<unsigned char> file = quorvel::SaveFileFormat::encode(kinds[data[0] % 3], data + 1, size - 1);
    quorvel::CFuzzEngine& fuzz = quorvel::CFuzzEngine::instance();
    fuzz.saveData().loadBytes("fuzz.dat", file.data(), file.size());
    fuzz.clearLog();
    return 0;
}
