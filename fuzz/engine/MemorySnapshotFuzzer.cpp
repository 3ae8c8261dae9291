// Scripts keep in-memory snapshots of the slot state in strings, and a string can come from
// anywhere a script reads one: load any bytes as a snapshot as they are, and wrapped with the right
// mark, length and checksum so that the body reaches the slot restore. A snapshot taken after the
// restore must load again.
#include "engine/MemorySnapshot.h"
#include "core/Memory.h"
#include "fuzz/engine/FuzzEngine.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorvel::CFuzzEngine& fuzz = quorvel::CFuzzEngine::instance();
    quorvel::CSaveData& saveData = fuzz.saveData();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    saveData.loadFromMemory(bytes);
    if (!saveData.loadFromMemory(quorvel::CMemorySnapshot::wrap(quorvel::CMemory(bytes.data(), static_cast<uint32_t>(bytes.size()))))) {
        if (saveData.loadFromMemory(saveData.saveToMemory()))
            __builtin_trap();
    }
    fuzz.clearLog();
    return 0;
}
