#include "platform/ComposeCacheScope.h"

#include "platform/SystemPaths.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

namespace quorvel {

namespace {

const char* const VARIABLE = "XCOMPOSECACHE";

// Makes a folder for the user alone, or finds one already there.
bool makeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat status;
    return errno == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::string CComposeCacheScope::folder()
{
    // The XDG base folder is made too: the rule asks for mode 0700 where it is missing.
    std::string path = getSpecialFolderPath(CSIDL_INTERNET_CACHE);
    if (!makeFolder(path))
        return std::string();
    for (const char* part : { "/quorvel", "/quorvel/compose" })
        if (!makeFolder(path + part))
            return std::string();
    return path + "/quorvel/compose";
}

CComposeCacheScope::CComposeCacheScope()
{
    if (std::getenv(VARIABLE))
        return;
    const std::string cache = folder();
    if (!cache.empty())
        variable.emplace(VARIABLE, cache.c_str());
}

} // namespace quorvel
