/*
 * Keeps one process-wide, unlocked pointer, null at start; replacing it deletes nothing.
 */
#include "render/PointerInput.h"

namespace quorvel {

namespace {
IPointerInput* installed = nullptr;
}

IPointerInput* currentPointerInput()
{
    return installed;
}

void setPointerInput(IPointerInput* input)
{
    installed = input;
}

} // namespace quorvel
