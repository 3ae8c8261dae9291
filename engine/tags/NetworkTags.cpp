// The network tags: [httpget] and [httppost] start a request that the status machine polls while
// the script waits, and [unison] exchanges a save file with a save server.
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "engine/QuorvelHttp.h"
#include "engine/SaveExchange.h"
#include "net/ProcessCommunication.h"
#include "net/ServerSocket.h"

namespace quorvel {

void CQuorvel::tagHttp(const CScriptBlock& block, bool)
{
    if (debugSkipTarget != 0)
        return;
    if (!http)
        http = std::make_shared<CQuorvelHttp>(*this);
    // A second request while one runs (from Lua or a handler) is ignored, and must not make
    // STATUS_HTTP the status to return to when the first ends.
    if (http->isRunning())
        return;
    if (caret.status != STATUS_HTTP)
        setStatus(STATUS_HTTP);
    variables->setInt("s.http.cancel", 0);
    http->request(block);
}

void CQuorvel::updateHttp()
{
    if (http && http->isRunning() && variables->getInt("s.http.cancel") != 0) {
        http->cancel();
        restorePreviousStatus();
        return;
    }
    if (!http || http->update())
        restorePreviousStatus();
}

void CQuorvel::cancelHttp()
{
    if (http)
        http->cancel();
}

// The debug channel awaits a tool's answer to the log it sent before it sends more.
bool CQuorvel::isWaitingForOutside() const
{
    return (http && http->isRunning()) || (debugServer && debugServer->hasClients())
        || (debugChannel && debugChannel->isAwaitingReply());
}

void CQuorvel::tagUnison(const CScriptBlock& block, bool)
{
    const CParamMap& params = block.params;
    CSaveExchange exchange(*this, &block);
    // The exchange holds the window thread until the server answers or the time-out (about 28 s).
    showScreenBeforeHold();
    exchangeUnfinished = true;
    const std::string result
        = exchange.run(params.get("file"), params.get("server"), params.get("appname"), params.get("id"), params.get("pass"));
    // Cut short by the end of the program: the script stops here, with nothing to hear of it, and a
    // load of the exit save exchanges again.
    exchangeUnfinished = exchange.wasCancelled();
    if (result.empty() || exchangeUnfinished)
        return;
    error(1, &block, "%s", result.c_str());
    variables->setString("s.result", result);
}

} // namespace quorvel
