#include "platform/NativeModule.h"

#include "platform/SystemPaths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The file name of a module in the program folder, exact when it exists, else the first entry
// equal to it ignoring ASCII case (scripts were written for a file system that ignores case).
std::string findInFolder(const std::string& folder, const std::string& fileName)
{
    const std::string exact = folder + "/" + fileName;
    if (access(exact.c_str(), F_OK) == 0)
        return exact;
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, fileName.c_str()) == 0) {
                found = folder + "/" + entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

} // namespace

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
    const std::string path = findInFolder(folder, "lib" + base + ".so");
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
