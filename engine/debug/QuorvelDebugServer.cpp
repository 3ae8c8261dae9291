// The engine's side of the debug HTTP server: the [debug] tag makes it, every frame polls it.
#include "engine/Quorvel.h"

#include "engine/debug/DebugActorFactory.h"
#include "net/ServerSocket.h"

namespace quorvel {

void CQuorvel::startDebugServer(uint16_t port, const std::string& serverRoot)
{
    // The old server goes first, so its port is free for the new one.
    debugServer.reset();
    debugActorFactory = std::make_shared<CDebugActorFactory>(this, serverRoot, port);
    debugServer = std::make_shared<CServerSocket>(debugActorFactory, port);
    debugServerFailureLogged = false;
    // The token is shown once, here: whoever reads the game's log may run code in it.
    log(0, "[debug server] http://127.0.0.1:%u/ (POST /lua and /font_cache need the header X-Quorvel-Token: %s)",
        static_cast<unsigned>(port), debugActorFactory->getToken().c_str());
}

void CQuorvel::pollDebugServer()
{
    if (!debugServer)
        return;
    // Requests may run Lua that makes a new server: this one lives until the poll is over.
    std::shared_ptr<CServerSocket> server = debugServer;
    if (server->update()) {
        // A port taken by another program fails at every frame's retry; the log says so once.
        if (!debugServerFailureLogged && server == debugServer)
            log(1, "[debug server] port %u: step %d, error %d", static_cast<unsigned>(server->port), server->errorStep,
                server->socketError);
        debugServerFailureLogged = true;
    } else if (server->isListening()) {
        debugServerFailureLogged = false;
    }
}

} // namespace quorvel
