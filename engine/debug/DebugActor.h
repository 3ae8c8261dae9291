// One connection to the engine's debug server: answers a browser or a tool with the script
// variables (/var, /var/NAME), the script position (/trace), the memory of surfaces and glyph pages
// (/memory_layer), a dump of the glyph cache (/font_cache), the game's files below the server's folder
// (anything else), and runs Lua sent by POST /lua/FUNCTION.
//
// The server runs code in the game, so every request must name the server itself in its Host header
// (localhost, 127.0.0.1 or [::1] with the server's port) and, when it carries an Origin, come from a
// page of the server itself: a page of another site, or a name rebound to the loopback address, is
// answered 403 and nothing happens. POST /lua and GET /font_cache also need the run's token, written
// to the log when the server is made, in the header "X-Quorvel-Token: TOKEN"; without it they are
// answered 403 and nothing runs.
#pragma once

#include "net/HttpActor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CFile;
class CQuorvel;

class CDebugActor : public CHttpActor {
public:
    CDebugActor(int socket, std::string peerAddress, CQuorvel* engine, std::string serverRoot, uint16_t port,
                std::string token);

    // The game name of a static file: serverRoot joined with the URL-decoded target, "index.html" for
    // a folder. False for a name that could reach outside serverRoot or name something else than a
    // plain relative file: "." or ".." segments, empty segments, backslashes, control bytes, ":" (drive
    // letters, aliases, streams) and a leading "~".
    static bool staticFileName(const std::string& serverRoot, const std::string& target, std::string& name);
    // Equal texts, in a time that does not depend on where they differ.
    static bool sameSecret(const std::string& given, const std::string& expected);

protected:
    void onGet(const std::string& target) override;
    void onPost(const std::string& target, const char* content, size_t length) override;

private:
    // The Host and Origin headers name this server.
    bool comesFromThisServer() const;
    bool hasToken() const;
    void sendStatus(const char* status, const std::string& content);
    std::string allVariables() const;
    std::string variable(const std::string& name) const;
    std::string trace() const;
    std::string surfaceMemory() const;
    void sendStaticFile(const std::string& target);
    // The file a static name stands for, when it may be served; null otherwise.
    std::unique_ptr<CFile> openServedFile(const std::string& name) const;
    void runLua(const std::vector<std::string>& segments, const char* content, size_t length);

    CQuorvel* engine;
    const std::string serverRoot;
    const uint16_t port;
    const std::string token;
};

} // namespace quorvel
