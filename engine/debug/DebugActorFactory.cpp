#include "engine/debug/DebugActorFactory.h"

#include "engine/debug/DebugActor.h"

#include <random>
#include <utility>

namespace quorvel {

CDebugActorFactory::CDebugActorFactory(CQuorvel* engine, std::string serverRoot, uint16_t port)
    : engine(engine), serverRoot(std::move(serverRoot)), port(port), token(makeToken())
{
}

std::unique_ptr<CActor> CDebugActorFactory::createActor(int socket, const std::string& peerAddress)
{
    return std::make_unique<CDebugActor>(socket, peerAddress, engine, serverRoot, port, token);
}

std::string CDebugActorFactory::makeToken()
{
    // The system's entropy source (getrandom on Linux), never a seeded generator: the token is what
    // keeps other local programs and web pages from running code in the game.
    std::random_device source;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = source();
        for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4)
            text += digits[bits & 0xF];
    }
    return text;
}

} // namespace quorvel
