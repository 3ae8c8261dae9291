/*
 * Reading and sleeping both advance one counter; neither blocks.
 */
#include "engine/ScriptBlockClock.h"

namespace quorvel {

uint32_t CScriptBlockClock::milliseconds()
{
    return static_cast<uint32_t>(++readings / READINGS_PER_MILLISECOND);
}

void CScriptBlockClock::sleep(uint32_t milliseconds)
{
    // Widened before multiplying, since the product can exceed 32 bits.
    readings += uint64_t(milliseconds) * READINGS_PER_MILLISECOND;
}

} // namespace quorvel
