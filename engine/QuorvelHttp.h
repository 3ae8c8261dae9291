// The HTTP request of the [httpget] and [httppost] tags: started by the tag, polled once per frame
// by the status machine while the script waits, and finished by storing the status code and the
// body (or an error text) in the script's variables and running the tag's event handler. Nothing
// here waits for the network, so the window thread goes on drawing meanwhile.
#pragma once

#include "core/ScriptBlock.h"
#include "net/RequestTimer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class CHttpSocket;
class CQuorvel;

class CQuorvelHttp {
public:
    explicit CQuorvelHttp(CQuorvel& engine);
    virtual ~CQuorvelHttp();
    CQuorvelHttp(const CQuorvelHttp&) = delete;
    CQuorvelHttp& operator=(const CQuorvelHttp&) = delete;

    // Starts the request of the tag (GET or POST by its name). True when a request is already
    // running: the new tag is then ignored.
    bool request(const CScriptBlock& tag);
    // One polling step at the engine's time; true when no request runs. A request that the end of
    // the program cuts short is dropped as cancel does, and this step still answers false.
    bool update();
    // Drops the running request without results or handler.
    void cancel();
    bool isRunning() const { return socket != nullptr; }

private:
    void finish(int code, const std::string& data);
    // Finishes with a negative code and the message with the socket's step and error.
    void fail(int code, const char* utf8Message);
    // The fields of an [httppost]; true when they hold a file part.
    bool buildPost(std::string& form, std::string& multipart, std::string& boundary);

    CQuorvel& engine;
    std::shared_ptr<CHttpSocket> socket;
    CScriptBlock runningTag;
    // A request that passes its time limits fails as a communication error: no server keeps the
    // script waiting for ever.
    CRequestTimer timer;
};

} // namespace quorvel
