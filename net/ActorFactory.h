// Makes the actor of each connection a CServerSocket accepts.
#pragma once

#include "net/Actor.h"

#include <memory>
#include <string>

namespace quorvel {

class CActorFactory {
public:
    CActorFactory() = default;
    virtual ~CActorFactory() = default;
    CActorFactory(const CActorFactory&) = delete;
    CActorFactory& operator=(const CActorFactory&) = delete;

    // The actor owns the socket. The plain factory makes an echoing CActor.
    virtual std::unique_ptr<CActor> createActor(int socket, const std::string& peerAddress);
};

} // namespace quorvel
