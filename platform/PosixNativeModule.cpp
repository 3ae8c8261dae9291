#include "platform/NativeModule.h"

#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <dlfcn.h>
#include <strings.h>

namespace quorvel {

namespace {

// The name without a trailing ".dll", which scripts written for another system carry.
std::string baseNameOf(const std::string& name)
{
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
        return name.substr(0, name.size() - 4);
    return name;
}

} // namespace

bool isRefusedNativeModuleName(const std::string& name)
{
    const std::string base = baseNameOf(name);
    return base.empty() || base.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
}

void* openNativeModule(const std::string& name)
{
    if (isRefusedNativeModuleName(name))
        return nullptr;
    const std::string base = baseNameOf(name);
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
