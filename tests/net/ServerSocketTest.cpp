// The polled server on real loopback sockets, with the plain echoing actor.
#include "net/ServerSocket.h"
#include "platform/Socket.h"
#include "tests/support/LoopbackClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quorvel;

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
    if (v6.connected()) {
        v6.send("over ::1");
        EXPECT_TRUE(v6.readBytes(poll, 8));
        EXPECT_EQ(v6.received(), "over ::1");
        ASSERT_EQ(server.clients.size(), 2u);
        EXPECT_EQ(server.clients.rbegin()->second->peerAddress, "::1");
    }
    EXPECT_EQ(server.clients.begin()->second->peerAddress, "127.0.0.1");
}

TEST(ServerSocket, ForgetsAConnectionThePeerClosed)
{
    const uint16_t port = CLoopbackClient::freePort();
    CServerSocket server(std::make_shared<CActorFactory>(), port);
    ASSERT_FALSE(server.update());
    {
        CLoopbackClient client(port);
        ASSERT_TRUE(client.connected());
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
    ASSERT_EQ(listen(other, 1), 0);

    CServerSocket server(std::make_shared<CActorFactory>(), port);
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
