/*
 * Runs a private ibus-daemon for the life of an object, in a temporary home folder and on the
 * object's own session bus. The constructor starts it and polls its configuration folder until the
 * address appears; if any step fails, ibusAddress stays empty. setEngine runs the ibus tool
 * against that address, so it needs a constructor that got that far. The destructor ends the
 * daemon before deleting the folder it writes to.
 */
#include "tests/support/IbusDaemon.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quorvel {

namespace {

// The engines are scripts of the system's Python, which must come first on the path.
std::vector<std::string> daemonEnvironment(const std::string& home, const std::string& sessionBus)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // rfind with position 0 matches only at the start of the text. XDG_CONFIG_HOME is dropped
        // so the configuration falls back to .config under the new HOME, where the constructor
        // looks, and IBUS_ADDRESS so that no inherited daemon is reached.
        if (text.rfind("HOME=", 0) != 0 && text.rfind("PATH=", 0) != 0 && text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0
            && text.rfind("XDG_CONFIG_HOME=", 0) != 0 && text.rfind("XDG_CACHE_HOME=", 0) != 0
            && text.rfind("IBUS_ADDRESS=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("HOME=" + home);
    environment.push_back("PATH=/usr/bin:/bin:/usr/sbin:/sbin");
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionBus);
    return environment;
}

// Returns the child's process id, or 0 when it could not be started; the caller has to wait for
// the child. Its output is discarded.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, bool ownGroup)
{
    // These pointers refer into the caller's strings, which must stay unchanged until the spawn
    // returns. Both arrays must end with a null pointer.
    std::vector<char*> args;
    for (const std::string& argument : argv)
        args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    std::vector<char*> variables;
    for (const std::string& variable : environment)
        variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01 /* O_WRONLY */, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group numbered as the child: process 4200 leads group 4200, which
        // the destructor can signal as -4200.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0].c_str(), &actions, &attributes, args.data(), variables.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : 0;
}

} // namespace

CIbusDaemon::CIbusDaemon()
{
    // A writable array, since mkdtemp replaces the X's in place.
    char folder[] = "/tmp/quorvel-ibus-XXXXXX";
    if (sessionBus.address().empty() || !mkdtemp(folder))
        return;
    // Set only once the folder exists, so the destructor removes nothing otherwise.
    home = folder;
    pid = spawn({ "ibus-daemon", "--single", "--panel=disable", "--emoji-extension=disable", "--cache=none" },
                daemonEnvironment(home, sessionBus.address()), true);
    if (pid <= 0)
        return;
    // The daemon writes its address into a file of its configuration folder once it listens.
    const std::filesystem::path files = std::filesystem::path(home) / ".config" / "ibus" / "bus";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ibusAddress.empty() && std::chrono::steady_clock::now() < end) {
        std::error_code ignored;
        // Until the daemon has made the folder, the error code overload yields an empty range
        // instead of throwing, and the loop tries again.
        for (const auto& entry : std::filesystem::directory_iterator(files, ignored)) {
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("IBUS_ADDRESS=", 0) == 0)
                    ibusAddress = line.substr(13);
        }
        if (ibusAddress.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

CIbusDaemon::~CIbusDaemon()
{
    if (pid > 0) {
        // The negative id signals the whole group, so processes the daemon started there get it
        // too. The wait then reaps the daemon before its home goes.
        kill(-pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    if (!home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
}

bool CIbusDaemon::setEngine(const std::string& name)
{
    std::vector<std::string> environment = daemonEnvironment(home, sessionBus.address());
    environment.push_back("IBUS_ADDRESS=" + ibusAddress);
    const int child = spawn({ "ibus", "engine", name }, environment, false);
    // The check for a positive child comes before the wait because waitpid with 0 would wait for
    // any child in the caller's group.
    int status = 0;
    // Without a display the tool sets the engine, then fails to set the keyboard layout and ends
    // with 1; whether the engine answers is for the caller to see.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

} // namespace quorvel
