// A process-wide claim on a name, held until the process ends: the stand-in for a named mutex that
// keeps a second copy of a game from starting.
#pragma once

#include <string>

namespace quorvel {

enum class InstanceClaim {
    Acquired,     // this process holds the name now
    HeldElsewhere,// another running process holds it
    Unavailable,  // the claim could not be made at all; callers carry on as if it were theirs
};

// Claims name for the rest of the process. The name is hashed into an abstract local socket
// address, so it never touches the file system and vanishes with the process, even on a crash.
InstanceClaim claimSingleInstance(const std::string& name);

} // namespace quorvel
