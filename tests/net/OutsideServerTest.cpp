// One request path end to end against a server written by others: Python's http.server on
// 127.0.0.1, reached through the [httpget] tag as a script uses it.
#include "core/QuorvelVariables.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace quorvel {
namespace {

// Asks the system for an unused port: the address is zeroed, so bind() gets port 0 and the kernel
// picks one, which getsockname() then reads back. The socket is closed again so that the server
// started by the caller can bind the same number.
uint16_t freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(OutsideServer, HttpgetFetchesAndDownloadsFromPythonsHttpServer)
{
    CTempFolder served;
    served.write("docs/hello.txt", "hello from outside\n");
    const std::string port = std::to_string(freePort());
    CChildProcess python;
    // start() answers true on failure. Without PYTHONUNBUFFERED the "Serving HTTP" line could stay
    // in Python's buffer, and the wait below would run out.
    ASSERT_FALSE(python.start({ "/usr/bin/python3", "-m", "http.server", port, "--bind", "127.0.0.1", "--directory",
                                served.path().string() },
                              { "PYTHONUNBUFFERED=1" }));
    // It says so on its output once it listens.
    ASSERT_NE(python.readLine(20000).find("Serving HTTP"), std::string::npos);

    CEngineFixture fixture;
    const std::string base = "http://127.0.0.1:" + port;
    // The second URL spells the first file with ./x/../, so its copy must equal the first body.
    // The last one shows that a 404 is stored as a result and the script still ends.
    fixture.write("main.vsc", "[httpget url=\"" + base + "/docs/hello.txt\" varname_code=c varname_data=d]\n"
                              "[httpget url=\"" + base + "/docs/./x/../hello.txt\" filename=\"got/copy.txt\" varname_code=f]\n"
                              "[httpget url=\"" + base + "/missing\" varname_code=m]\n");
    ASSERT_FALSE(fixture.boot());
    uint32_t time = 0;
    // The script has no [exit]; reaching its end gives STATUS_EXIT. If the bound of 20000 rounds
    // runs out first, the expectations below fail.
    for (int i = 0; i < 20000 && fixture.engine->caret.status != CQuorvel::STATUS_EXIT; ++i) {
        fixture.engine->update(time += 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(fixture.vars().getInt("c"), 200);
    EXPECT_EQ(fixture.vars().getString("d"), "hello from outside\n");
    EXPECT_EQ(fixture.vars().getInt("f"), 200);
    EXPECT_EQ(fixture.game.read("got/copy.txt"), "hello from outside\n");
    EXPECT_EQ(fixture.vars().getInt("m"), 404);
}

} // namespace
} // namespace quorvel
