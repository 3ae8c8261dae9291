/*
 * Tries in turn for an address that is already set, a socket in the runtime folder and a launcher
 * that can be run; the first one found ends the check. Only when all are missing does the
 * constructor fill the optional member, whose end restores the environment.
 */
#include "platform/SessionBusScope.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

const char* const VARIABLE = "DBUS_SESSION_BUS_ADDRESS";

// A link to a socket counts, since stat follows links; a failed stat counts as no socket.
bool isSocket(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// As execvp searches: an empty entry of PATH is the current folder.
bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/bin:/usr/bin";
    while (true) {
        const size_t end = rest.find(':');
        const std::string_view folder = rest.substr(0, end);
        const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        // The last entry has no colon after it, so it is tried before the loop ends: "/a::/b"
        // tries "/a", "." and "/b".
        if (end == std::string_view::npos)
            return false;
        rest.remove_prefix(end + 1);
    }
}

} // namespace

bool CSessionBusScope::autolaunchWouldFail(const char* installedLauncher)
{
    const char* address = std::getenv(VARIABLE);
    if (address && *address)
        return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && isSocket(std::string(runtime) + "/bus"))
        return false;
    return access(installedLauncher, X_OK) != 0 && !onPath("dbus-launch");
}

CSessionBusScope::CSessionBusScope(const char* installedLauncher)
{
    if (autolaunchWouldFail(installedLauncher))
        variable.emplace(VARIABLE, UNREACHABLE);
}

} // namespace quorvel
