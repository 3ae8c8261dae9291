// The polled server on real loopback sockets, with the plain echoing actor.
#include "net/ServerSocket.h"
#include "platform/Socket.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LoopbackClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quorvel;

// Runs a server on real sockets without a thread of its own: a test calls update() by hand, or
// hands the client a poll callback to run while it waits for bytes or a close. update() returns
// false when all went well and true on a failure, so the callbacks check it at every turn. The
// first update() has to come before any client connects, since it opens the listening socket. The
// tests then read the server's state directly, above all its clients map.
TEST(ServerSocket, EchoesOverIpv4AndIpv6)
{
    const uint16_t port = CLoopbackClient::freePort();
    CServerSocket server(std::make_shared<CActorFactory>(), port);
    EXPECT_FALSE(server.isListening()) << "nothing happens before the first poll";
    ASSERT_FALSE(server.update());
    ASSERT_TRUE(server.isListening());
    auto poll = [&server] { EXPECT_FALSE(server.update()); };

    CLoopbackClient v4(port);
    ASSERT_TRUE(v4.connected());
    v4.send("hello");
    EXPECT_TRUE(v4.readBytes(poll, 5));
    EXPECT_EQ(v4.received(), "hello");

    CLoopbackClient v6(port, true);
    // A machine without IPv6 loopback skips this part; the IPv4 checks still count.
    if (v6.connected()) {
        v6.send("over ::1");
        EXPECT_TRUE(v6.readBytes(poll, 8));
        EXPECT_EQ(v6.received(), "over ::1");
        ASSERT_EQ(server.clients.size(), 2u);
        EXPECT_EQ(server.clients.rbegin()->second->peerAddress, "::1");
    }
    // Holds with or without the second client: the map's first entry is the earlier connection.
    EXPECT_EQ(server.clients.begin()->second->peerAddress, "127.0.0.1");
}

TEST(ServerSocket, ForgetsAConnectionThePeerClosed)
{
    const uint16_t port = CLoopbackClient::freePort();
    CServerSocket server(std::make_shared<CActorFactory>(), port);
    ASSERT_FALSE(server.update());
    {
        // The client lives only in this block, so its end closes the connection while the server
        // goes on.
        CLoopbackClient client(port);
        ASSERT_TRUE(client.connected());
        // The kernel completes a connection before the server accepts it, so connected() says
        // nothing about clients. The bound on rounds turns a missing accept into a failed check
        // instead of a hang.
        for (int round = 0; round < CLoopbackClient::ROUNDS && server.clients.empty(); ++round)
            server.update();
        ASSERT_EQ(server.clients.size(), 1u);
    }
    for (int round = 0; round < CLoopbackClient::ROUNDS && !server.clients.empty(); ++round)
        server.update();
    EXPECT_TRUE(server.clients.empty());
    EXPECT_TRUE(server.isListening());
}

TEST(ServerSocket, RetriesAPortTakenByAnotherProgramAtEveryPoll)
{
    const uint16_t port = CLoopbackClient::freePort();
    int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening matters as well as binding: on Linux a listening socket keeps the port from others
    // even if they set SO_REUSEADDR.
    ASSERT_EQ(listen(other, 1), 0);

    CServerSocket server(std::make_shared<CActorFactory>(), port);
    // Repeated polls show that a failure neither sticks nor changes: each one tries again and
    // stops at the same step.
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_TRUE(server.update());
        EXPECT_EQ(server.errorStep, CServerSocket::STEP_BIND);
        EXPECT_EQ(server.socketError, WSAEADDRINUSE);
        EXPECT_FALSE(server.isListening());
    }
    close(other);
    EXPECT_FALSE(server.update()) << "the port is free again: the next poll listens";
    EXPECT_TRUE(server.isListening());
}

TEST(ServerSocket, ClosesConnectionsIdleForTheLimit)
{
    CFakeClock clock;
    CScopedClock scoped(clock);
    const uint16_t port = CLoopbackClient::freePort();
    CServerSocket server(std::make_shared<CActorFactory>(), port);
    ASSERT_FALSE(server.update());
    auto poll = [&server] { EXPECT_FALSE(server.update()); };

    CLoopbackClient silent(port);
    CLoopbackClient busy(port);
    ASSERT_TRUE(silent.connected() && busy.connected());
    // Both must be accepted before the clock moves, so that their idle times start at the same
    // moment.
    for (int round = 0; round < CLoopbackClient::ROUNDS && server.clients.size() < 2; ++round)
        poll();
    ASSERT_EQ(server.clients.size(), 2u);

    // With a limit of 100 and accepts at 0, the echo comes at 99. At 100 the silent connection has
    // been idle for 100 and closes, while the busy one has been idle for 1.
    clock.now += CServerSocket::IDLE_LIMIT_MS - 1;
    busy.send("ping");
    EXPECT_TRUE(busy.readBytes(poll, 4)) << "the echo is the connection's use, and starts its time again";
    clock.now += 1;
    EXPECT_TRUE(silent.waitForClose(poll)) << "nothing handled since it was accepted";
    EXPECT_EQ(server.clients.size(), 1u);

    clock.now += CServerSocket::IDLE_LIMIT_MS;
    EXPECT_TRUE(busy.waitForClose(poll));
    EXPECT_TRUE(server.clients.empty());
    EXPECT_TRUE(server.isListening());
}

TEST(ServerSocket, AProcessOutOfDescriptorsKeepsItsServerAndConnections)
{
    const uint16_t port = CLoopbackClient::freePort();
    CServerSocket server(std::make_shared<CActorFactory>(), port);
    ASSERT_FALSE(server.update());
    auto poll = [&server] { EXPECT_FALSE(server.update()); };
    CLoopbackClient first(port);
    first.send("1");
    ASSERT_TRUE(first.readBytes(poll, 1));

    // The second client's socket takes the last descriptor allowed: accepting it finds none.
    CLoopbackClient second(port);
    ASSERT_TRUE(second.connected());
    // dup() gives the lowest free number, so every number below it is in use. The limit is one
    // above the highest number allowed: if dup() gave 9, a limit of 9 leaves 0 to 8, all taken,
    // and accept() fails.
    const int highest = dup(0);
    ASSERT_GE(highest, 0);
    close(highest);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(highest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(server.update()) << "a failed accept for want of a descriptor drops nothing";
    EXPECT_EQ(server.clients.size(), 1u);
    first.send("2");
    // The count covers everything received so far: the earlier "1" and this "2".
    EXPECT_TRUE(first.readBytes(poll, 2));
    // The limit holds for the whole process, so it goes back before the second client can be
    // accepted.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    second.send("3");
    EXPECT_TRUE(second.readBytes(poll, 1)) << "taken once descriptors are free again";
    EXPECT_TRUE(server.isListening());
}
