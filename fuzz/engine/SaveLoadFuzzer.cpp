// Loading a save file from the player's disk or the save exchange: any bytes are refused or read
// into an engine (slot, global or system data) without crashing, hanging or allocating by a forged
// field, and whatever a slot's histories hold is replayed only when its tag name is allowed.
#include "fuzz/engine/FuzzEngine.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorvel::CFuzzEngine& fuzz = quorvel::CFuzzEngine::instance();
    fuzz.saveData().loadBytes("fuzz.dat", data, size);
    fuzz.clearLog();
    return 0;
}
