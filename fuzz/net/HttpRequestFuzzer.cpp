// Requests come from any local program or web page: parse any bytes, whole and cut where the first
// byte says, and check that both ways hand on the same requests, that no body passes its cap, and
// that no target becomes a file name outside the served folder.
#include "engine/debug/DebugActor.h"
#include "net/HttpActor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class CRecordingActor : public quorvel::CHttpActor {
public:
    CRecordingActor() : CHttpActor(-1, "127.0.0.1") { }
    std::string seen;

protected:
    void onGet(const std::string& target) override
    {
        seen += "G" + std::to_string(target.size()) + ":" + target + "|";
        checkFileName(target);
    }
    void onPost(const std::string& target, const char* content, size_t length) override
    {
        if (length > BODY_LIMIT || content[length] != '\0')
            __builtin_trap();
        seen += "P" + std::to_string(target.size()) + ":" + target + ":" + std::string(content, length) + "|";
    }

private:
    static void checkFileName(const std::string& target)
    {
        std::string name;
        if (!quorvel::CDebugActor::staticFileName("root", target, name))
            return;
        if (name.compare(0, 5, "root/") != 0 || name.find('\\') != std::string::npos
            || name.find('\0') != std::string::npos || name.find(':') != std::string::npos)
            __builtin_trap();
        const std::string rest = "/" + name.substr(5) + "/";
        if (rest.find("/../") != std::string::npos || rest.find("/./") != std::string::npos
            || rest.find("//") != std::string::npos)
            __builtin_trap();
    }
};

std::string parseAll(const char* data, size_t size, size_t cut)
{
    CRecordingActor actor;
    if (actor.onReceive(data, cut))
        return actor.seen + "close";
    if (actor.onReceive(data + cut, size - cut))
        return actor.seen + "close";
    return actor.seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const size_t cut = data[0] % (length + 1);
    if (parseAll(text, length, cut) != parseAll(text, length, length))
        __builtin_trap();
    return 0;
}
