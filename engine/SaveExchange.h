// The [unison] exchange of one save file with a save server: the server is asked for the time of
// its copy, then the newer copy wins (downloaded over the local file, or uploaded), and equal times
// change nothing. It runs to its end inside the tag, each request within the time limits of
// CRequestTimer, or until the program is asked to end.
#pragma once

#include <string>

namespace quorvel {

class CQuorvel;
class CScriptBlock;

class CSaveExchange {
public:
    // tag is the place a refused name is told at.
    CSaveExchange(CQuorvel& engine, const CScriptBlock* tag);

    // file is relative to the save folder. The result is empty on success, else the message for the
    // script, in the engine's character set.
    std::string run(const std::string& file, const std::string& server, const std::string& appname,
                    const std::string& id, const std::string& pass);
    // The program was asked to end while run waited for the server: the exchange stopped where it
    // was (a download leaves the local file as it was) and its empty result is no success.
    bool wasCancelled() const { return cancelled; }

private:
    std::string message(const char* utf8) const;

    CQuorvel& engine;
    const CScriptBlock* tag;
    bool cancelled = false;
};

} // namespace quorvel
