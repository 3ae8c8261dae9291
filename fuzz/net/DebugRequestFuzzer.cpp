// The debug server answers any local program or web page: send any bytes, whole and cut where the
// first byte says, to a connection the server's own actor factory makes, and read every reply off
// the socket. The requests the bytes hold (as the request parser reads them) are compared with the
// replies: one reply each, in order; 403 for a request that does not name the server in its Host
// or comes from a page of another site, and for Lua or the glyph-cache dump without the run's token
// (which no input can know); a served file is one of the served folder's, never the file beside it.
#include "core/QuorvelVariables.h"
#include "engine/debug/DebugActorFactory.h"
#include "fuzz/engine/FuzzEngine.h"
#include "net/HttpActor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t kPort = 42424;
const std::string kOutsideText = "beside the served folder, never served";

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The segment the server routes by: what follows the target's first byte, up to the next "/".
std::string firstSegment(const std::string& target)
{
    return target.empty() ? std::string() : target.substr(1, target.find('/', 1) - 1);
}

// A request as the parser hands it on, with what the server's answer depends on.
struct Request {
    bool post = false;
    std::string target;
    bool fromThisServer = false;
};

class CRecordingActor : public quorvel::CHttpActor {
public:
    CRecordingActor() : CHttpActor(-1, "127.0.0.1") { }
    std::vector<Request> requests;

protected:
    void onGet(const std::string& target) override { record(false, target); }
    void onPost(const std::string& target, const char*, size_t) override { record(true, target); }

private:
    void record(bool post, const std::string& target)
    {
        const std::string port = std::to_string(kPort);
        const std::string* host = findHeader("host");
        const std::string* origin = findHeader("origin");
        bool allowed = false;
        if (host) {
            const std::string name = lowerAscii(*host);
            allowed = name == "localhost:" + port || name == "127.0.0.1:" + port || name == "[::1]:" + port;
        }
        if (allowed && origin) {
            const std::string page = lowerAscii(*origin);
            allowed = page == "http://localhost:" + port || page == "http://127.0.0.1:" + port || page == "http://[::1]:" + port;
        }
        requests.push_back({ post, target, allowed });
    }
};

struct Reply {
    std::string status;
    std::string body;
};

// Splits the bytes read off the socket into replies; aborts on anything that is not one.
std::vector<Reply> splitReplies(const std::string& bytes)
{
    std::vector<Reply> replies;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t headEnd = bytes.find("\r\n\r\n", at);
        if (bytes.compare(at, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos)
            __builtin_trap();
        const std::string head = bytes.substr(at, headEnd + 2 - at);
        const size_t field = head.find("\r\nContent-Length: ");
        if (field == std::string::npos)
            __builtin_trap();
        const size_t length = std::strtoul(head.c_str() + field + 18, nullptr, 10);
        const size_t bodyStart = headEnd + 4;
        if (length > bytes.size() - bodyStart)
            __builtin_trap();
        replies.push_back({ head.substr(9, 3), bytes.substr(bodyStart, length) });
        at = bodyStart + length;
    }
    return replies;
}

// A game folder with the server's folder (web/) in it and one file beside it; an engine; the
// server's actor factory.
struct Server {
    std::filesystem::path folder;
    std::vector<std::string> servedTexts;
    std::unique_ptr<quorvel::CDebugActorFactory> factory;

    Server()
    {
        std::filesystem::path parent = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        folder = parent / ("quorvel-debug-fuzz-" + std::to_string(getpid()));
        const std::pair<const char*, const char*> files[] = {
            { "web/index.html", "<p>root</p>" }, { "web/docs/index.html", "<p>docs</p>" },
            { "web/a b.css", "p {}" },           { "web/~name.txt", "tilde" },
            { "outside.vsc", kOutsideText.c_str() },
        };
        for (const auto& [name, text] : files) {
            std::filesystem::create_directories((folder / name).parent_path());
            std::ofstream(folder / name, std::ios::binary) << text;
            if (std::string(name).compare(0, 4, "web/") == 0)
                servedTexts.push_back(text);
        }
        quorvel::CFuzzEngine& fuzz = quorvel::CFuzzEngine::instance();
        fuzz.engine->variables->setString("t.text", "a\\b\nc");
        fuzz.engine->variables->setString("t.number", "12");
        factory = std::make_unique<quorvel::CDebugActorFactory>(fuzz.engine.get(), (folder / "web").string(), kPort);
    }
    ~Server() { std::filesystem::remove_all(folder); }
};

// Everything the actor has queued, read off the other end of its socket; true when a send closed it.
bool drain(quorvel::CActor& actor, int peer, std::string& out)
{
    char buffer[65536];
    for (;;) {
        const bool closed = actor.flushSendQueue();
        ssize_t got;
        while ((got = ::read(peer, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(got));
        if (closed || !actor.hasQueuedSend())
            return closed;
    }
}

// Hands bytes to the actor as the server does: what it holds back while its replies go out comes
// again once they have. True when the actor closed the connection.
bool receive(quorvel::CActor& actor, int peer, const char* data, size_t length, std::string& out)
{
    bool closed = actor.onReceive(data, length);
    while (!closed && actor.hasHeldInput()) {
        if (drain(actor, peer, out))
            return true;
        closed = actor.resumeHeldInput();
    }
    return closed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Server server;
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const size_t cut = data[0] % (length + 1);

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0)
        return 0;
    std::unique_ptr<quorvel::CActor> actor = server.factory->createActor(ends[0], "127.0.0.1");
    CRecordingActor parser;
    std::string replyBytes;
    const bool closed = receive(*actor, ends[1], text, cut, replyBytes);
    if (parser.onReceive(text, cut) != closed)
        __builtin_trap();
    if (!closed) {
        drain(*actor, ends[1], replyBytes);
        receive(*actor, ends[1], text + cut, length - cut, replyBytes);
        parser.onReceive(text + cut, length - cut);
    }
    drain(*actor, ends[1], replyBytes);
    actor.reset();
    ::close(ends[1]);
    quorvel::CFuzzEngine::instance().clearLog();

    const std::vector<Reply> replies = splitReplies(replyBytes);
    if (replies.size() != parser.requests.size())
        __builtin_trap();
    for (size_t i = 0; i < replies.size(); ++i) {
        const Request& request = parser.requests[i];
        const Reply& reply = replies[i];
        if (reply.body.find(kOutsideText) != std::string::npos)
            __builtin_trap();
        const std::string first = firstSegment(request.target);
        const bool needsToken = request.post ? first == "lua" : request.target == "/font_cache";
        if ((!request.fromThisServer || needsToken) && reply.status != "403")
            __builtin_trap();
        const bool isFile = !request.post && first != "var" && request.target != "/trace"
            && request.target != "/memory_layer" && !needsToken;
        if (request.fromThisServer && isFile && reply.status == "200"
            && std::find(server.servedTexts.begin(), server.servedTexts.end(), reply.body) == server.servedTexts.end())
            __builtin_trap();
    }
    return 0;
}
