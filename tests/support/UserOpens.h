// Which users of the machine may open a file: tests of who may read what a write leaves. Takes root.
#pragma once

#include <sys/types.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {

// A user who opens a file, with its groups (the first its own) and the open's flags.
struct COpener {
    uid_t user;
    std::vector<gid_t> groups;
    int flags = O_RDONLY;
};

// Which of the openers open each of paths: per path, "y" or "n" for each opener in turn; empty when
// the check failed. One forked child tries all, taking each user's identity in turn and root's back
// after each.
std::vector<std::string> opensOf(const std::vector<COpener>& openers, const std::vector<std::filesystem::path>& paths);

// In a child just forked: becomes user uid with the groups given (the first its own) for good; true
// on failure.
bool becomeUser(uid_t uid, const std::vector<gid_t>& groups);

} // namespace quorvel
