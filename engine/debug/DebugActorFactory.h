// Makes the debug actor of each connection to the engine's debug server, and holds what every
// actor of that server shares: the engine, the folder of the static files, the port the server
// listens on (the only one a request's Host or Origin may name) and the run's access token.
#pragma once

#include "net/ActorFactory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class CQuorvel;

class CDebugActorFactory : public CActorFactory {
public:
    // Draws a new random token.
    CDebugActorFactory(CQuorvel* engine, std::string serverRoot, uint16_t port);

    std::unique_ptr<CActor> createActor(int socket, const std::string& peerAddress) override;

    const std::string& getToken() const { return token; }

    // 128 random bits, as lower-case hex.
    static std::string makeToken();

private:
    CQuorvel* engine;
    const std::string serverRoot;
    const uint16_t port;
    const std::string token;
};

} // namespace quorvel
