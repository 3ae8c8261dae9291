#include "platform/NativeModule.h"

#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <dlfcn.h>
#include <strings.h>

namespace quorvel {

void* openNativeModule(const std::string& name)
{
    std::string base = name;
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
        base.resize(base.size() - 4);
    if (base.empty() || base.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return nullptr;
    const std::string folder = programFolder();
    if (folder.empty())
        return nullptr;
    // Scripts were written for a file system that ignores case: the file lookup's own rule applies.
    const std::string path = resolveNativePath(folder + "/lib" + base + ".so");
    if (path.empty())
        return nullptr;
    // An absolute path, so the loader never searches for the module itself.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* findNativeSymbol(void* module, const std::string& symbol)
{
    return module ? dlsym(module, symbol.c_str()) : nullptr;
}

void closeNativeModule(void* module)
{
    if (module)
        dlclose(module);
}

} // namespace quorvel
