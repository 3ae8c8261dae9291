/*
 * Tries each open for real under each user's identity in a forked child, so the test process keeps
 * its own. The child sends one letter per try as a single flat string, path by path, and the
 * parent cuts it into one string per path.
 */
#include "tests/support/UserOpens.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {

std::vector<std::string> opensOf(const std::vector<COpener>& openers, const std::vector<std::filesystem::path>& paths)
{
    int answers[2];
    if (::pipe(answers) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answers[0]);
        std::string told;
        for (const std::filesystem::path& path : paths)
            for (const COpener& o : openers) {
                // Groups are set while the effective user is still root, who alone may do so. Only
                // the effective ids change, so the real one lets seteuid(0) bring root back for
                // the next round.
                if (::setgroups(o.groups.size(), o.groups.data()) != 0 || ::setegid(o.groups[0]) != 0
                    || ::seteuid(o.user) != 0)
                    _exit(1);
                // Without O_NONBLOCK, opening a FIFO could wait forever for its other end.
                const int fd = ::open(path.c_str(), o.flags | O_NONBLOCK);
                told += fd >= 0 ? 'y' : 'n';
                if (fd >= 0)
                    ::close(fd);
                if (::seteuid(0) != 0)
                    _exit(1);
            }
        _exit(::write(answers[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0 : 1);
    }
    ::close(answers[1]);
    std::string told;
    char buffer[256];
    for (ssize_t got; child > 0 && (got = ::read(answers[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<size_t>(got));
    ::close(answers[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0
        || told.size() != openers.size() * paths.size())
        return {};
    std::vector<std::string> opened;
    // With 2 openers, path 1 owns letters 2 and 3.
    for (size_t i = 0; i < paths.size(); ++i)
        opened.push_back(told.substr(i * openers.size(), openers.size()));
    return opened;
}

bool becomeUser(uid_t uid, const std::vector<gid_t>& groups)
{
    // The user changes last, as the group calls need root. Called by root, setuid sets the real
    // and saved ids too, so there is no way back. groups must not be empty.
    return ::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups[0]) != 0 || ::setuid(uid) != 0;
}

} // namespace quorvel
