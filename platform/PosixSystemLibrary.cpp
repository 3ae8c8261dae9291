#include "platform/SystemLibrary.h"

#include "platform/AddressSpaceRoom.h"

#include <dlfcn.h>

namespace quorvel {

namespace {

// More than a library and what it links take: where not even this could be mapped, a load that
// failed failed for want of room. The loader's own reason gives no cause for a segment it could not
// map, and it is worded in the player's language.
constexpr size_t LIBRARY_ROOM = size_t(16) << 20;

} // namespace

void* openSystemLibrary(const char* fileName, bool* outOfMemory)
{
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (outOfMemory)
        *outOfMemory = !library && !addressSpaceHasRoom(LIBRARY_ROOM);
    return library;
}

void* findSystemSymbol(void* library, const char* name)
{
    return library ? dlsym(library, name) : nullptr;
}

} // namespace quorvel
