/*
 * Gives each connection a new CActor, whose destructor closes the socket.
 */
#include "net/ActorFactory.h"

namespace quorvel {

std::unique_ptr<CActor> CActorFactory::createActor(int socket, const std::string& peerAddress)
{
    return std::make_unique<CActor>(socket, peerAddress);
}

} // namespace quorvel
