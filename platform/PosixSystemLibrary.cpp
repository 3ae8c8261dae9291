#include "platform/SystemLibrary.h"

#include <dlfcn.h>

namespace quorvel {

void* openSystemLibrary(const char* fileName)
{
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* findSystemSymbol(void* library, const char* name)
{
    return library ? dlsym(library, name) : nullptr;
}

} // namespace quorvel
