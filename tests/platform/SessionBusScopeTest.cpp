/*
 * Exercises a scope object that points DBUS_SESSION_BUS_ADDRESS at an unreachable address while it
 * lives, and puts the variable back afterwards. The scope is expected to step in just when there
 * is no address, no socket named bus in the runtime folder and no runnable launcher. The fixture
 * moves XDG_RUNTIME_DIR and PATH into a temporary folder, so a bus or launcher on the host cannot
 * sway the result. One test checks the bare setting, the other has arrange() build one place at a
 * time and compares the variable before, inside and after the scope.
 */
#include "platform/SessionBusScope.h"
#include "tests/support/SavedEnvironment.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class SessionBusScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* part : { "bin", "runtime", "installed" })
            fs::create_directories(folder.path() / part);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("XDG_RUNTIME_DIR", (folder.path() / "runtime").c_str(), 1);
        // PATH is replaced, not extended: a dbus-launch found on the host would make the scope
        // leave the variable alone.
        setenv("PATH", (folder.path() / "bin").c_str(), 1);
    }
    void TearDown() override
    {
        // Zero is a valid descriptor, so -1 is what marks that no socket is open.
        if (listening >= 0)
            close(listening);
    }

    enum Place {
        OWN_ADDRESS,
        RUNTIME_BUS,
        LAUNCHER,
        INSTALLED_LAUNCHER,
        PLAIN_FILE_AT_RUNTIME_BUS,
        LAUNCHER_NOT_EXECUTABLE
    };

    // Starts from nothing (no address, an empty runtime folder and PATH), then makes place.
    void arrange(Place place)
    {
        if (listening >= 0)
            close(listening);
        // Without this, a later case that opens no socket would leave TearDown() to close the same
        // descriptor a second time.
        listening = -1;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        for (const char* part : { "bin", "runtime", "installed" }) {
            fs::remove_all(folder.path() / part);
            fs::create_directories(folder.path() / part);
        }
        const fs::path launcher = folder.path() / "bin/dbus-launch";
        const fs::path bus = folder.path() / "runtime/bus";
        switch (place) {
        case OWN_ADDRESS:
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus", 1);
            break;
        case RUNTIME_BUS: {
            // The socket is bound but never put into the listening state, so a connect would be
            // refused. The case still expects the variable to be left alone: a socket at that path
            // is enough.
            listening = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(listening, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // Strictly less leaves room for the closing zero. copy() adds none; it comes from the
            // zeroed address.
            ASSERT_LT(bus.string().size(), sizeof address.sun_path);
            bus.string().copy(address.sun_path, bus.string().size());
            ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            break;
        }
        case LAUNCHER:
        case LAUNCHER_NOT_EXECUTABLE:
            // The temporary stream closes at the end of this statement, so the file is complete
            // before its mode is set.
            std::ofstream(launcher) << "#!/bin/sh\n";
            chmod(launcher.c_str(), place == LAUNCHER ? 0755 : 0644);
            break;
        case INSTALLED_LAUNCHER:
            std::ofstream(installedLauncher) << "#!/bin/sh\n";
            chmod(installedLauncher.c_str(), 0755);
            break;
        case PLAIN_FILE_AT_RUNTIME_BUS:
            std::ofstream(bus) << "x";
            break;
        }
    }

    // Declared first, so it is built before SetUp() changes the variables and is destroyed after
    // the other members.
    CSavedEnvironment saved { "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PATH" };
    // Has to stay above installedLauncher, whose initializer calls folder.path().
    CTempFolder folder;
    // Where libdbus itself would look for the launcher, outside PATH.
    const fs::path installedLauncher = folder.path() / "installed/dbus-launch";
    int listening = -1;
};

TEST_F(SessionBusScopeTest, RefusesTheBusOnlyWhileItLivesAndOnlyWhereNoneCouldBeFound)
{
    {
        CSessionBusScope scope(installedLauncher.c_str());
        EXPECT_EQ(environmentVariable("DBUS_SESSION_BUS_ADDRESS"), std::string(CSessionBusScope::UNREACHABLE));
    }
    EXPECT_EQ(environmentVariable("DBUS_SESSION_BUS_ADDRESS"), std::nullopt)
        << "a program started later would inherit it";

    // An empty address is no address to libdbus either.
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    {
        CSessionBusScope scope(installedLauncher.c_str());
        EXPECT_EQ(environmentVariable("DBUS_SESSION_BUS_ADDRESS"), std::string(CSessionBusScope::UNREACHABLE));
    }
    // An empty string, not nullopt: a variable that was set but empty must come back as such, not
    // be unset.
    EXPECT_EQ(environmentVariable("DBUS_SESSION_BUS_ADDRESS"), std::string());
}

TEST_F(SessionBusScopeTest, LeavesAlonePlacesWhereABusCanBeReachedOrLaunched)
{
    const std::string refused = CSessionBusScope::UNREACHABLE;
    struct Case {
        Place place;
        std::optional<std::string> address; // what the variable holds inside the scope
    };
    const Case cases[] = {
        { OWN_ADDRESS, std::string("unix:path=/run/user/1/bus") },
        { RUNTIME_BUS, std::nullopt },
        { LAUNCHER, std::nullopt },
        { INSTALLED_LAUNCHER, std::nullopt }, // libdbus tries its own path before PATH
        // A file at the runtime folder that is no socket is no bus; nor is a dbus-launch that cannot run.
        { PLAIN_FILE_AT_RUNTIME_BUS, refused },
        { LAUNCHER_NOT_EXECUTABLE, refused },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        arrange(c.place);
        // Read after arrange(), so for OWN_ADDRESS this is the address just set and for the other
        // places it is nullopt.
        const std::optional<std::string> before = environmentVariable("DBUS_SESSION_BUS_ADDRESS");
        {
            CSessionBusScope scope(installedLauncher.c_str());
            EXPECT_EQ(environmentVariable("DBUS_SESSION_BUS_ADDRESS"), c.address);
        }
        EXPECT_EQ(environmentVariable("DBUS_SESSION_BUS_ADDRESS"), before);
    }
}

} // namespace
} // namespace quorvel
