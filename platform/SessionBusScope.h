// With no session bus address in the environment and no bus at the user's runtime folder, libdbus
// "autolaunches": it forks the whole program to run dbus-launch, which SDL's video start-up asks for.
// Where no dbus-launch is installed, the child only searches PATH and exits, but the fork copies the
// program's page tables and makes every page it writes afterwards fault once: a tenth of the
// program's start-up on a machine without a desktop session.
#pragma once

#include "platform/ScopedVariable.h"

#include <optional>

namespace quorvel {

// While it lives, DBUS_SESSION_BUS_ADDRESS names an address libdbus refuses at once, but only where
// autolaunching could not start a bus anyway: the variable unset (or empty), no socket at
// $XDG_RUNTIME_DIR/bus, and no dbus-launch where libdbus looks for one (its own installed path, then
// PATH). Afterwards the variable is unset again. Wherever a session bus can be reached or launched,
// nothing changes.
class CSessionBusScope {
public:
    // libdbus's own place for the launcher, tried before PATH.
    static constexpr const char* INSTALLED_LAUNCHER = "/usr/bin/dbus-launch";

    explicit CSessionBusScope(const char* installedLauncher = INSTALLED_LAUNCHER);
    CSessionBusScope(const CSessionBusScope&) = delete;
    CSessionBusScope& operator=(const CSessionBusScope&) = delete;

    // Whether libdbus, asked for the session bus now, would autolaunch without a dbus-launch to run.
    static bool autolaunchWouldFail(const char* installedLauncher = INSTALLED_LAUNCHER);

    // The address set meanwhile: a transport libdbus does not know, so it fails before connecting.
    static constexpr const char* UNREACHABLE = "disabled:";

private:
    std::optional<CScopedVariable> variable;
};

} // namespace quorvel
