/*
 * Opens shared libraries and looks up their symbols through dlopen and dlsym.
 */
#include "platform/SystemLibrary.h"

#include "platform/AddressSpaceRoom.h"

#include <dlfcn.h>

namespace quorvel {

void* openSystemLibrary(const char* fileName, bool* outOfMemory)
{
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    // Room is checked only after a failed load; success stores false.
    if (outOfMemory)
        *outOfMemory = !library && !addressSpaceHasRoomForLibrary();
    return library;
}

void* findSystemSymbol(void* library, const char* name)
{
    return library ? dlsym(library, name) : nullptr;
}

} // namespace quorvel
