// Responses come from any server a script names: parse any bytes, whole and cut where the first
// byte says, and check that both ways agree and that no body passes its cap.
#include "net/HttpResponseParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Status and body of every response, or the failing step.
std::string parseAll(const char* data, size_t size, size_t cut)
{
    quorvel::CHttpResponseParser parser;
    parser.bodyLimit = 4096;
    std::string out;
    std::string pending;
    const size_t cuts[] = { cut, size };
    size_t from = 0;
    for (size_t to : cuts) {
        pending.append(data + from, to - from);
        from = to;
        for (int guard = 0; guard < 10000; ++guard) {
            size_t consumed = 0;
            auto result = parser.parse(pending.data(), pending.size(), consumed);
            if (consumed > pending.size())
                __builtin_trap();
            pending.erase(0, consumed);
            if (result == quorvel::CHttpResponseParser::EResult::NEED_MORE)
                break;
            if (result == quorvel::CHttpResponseParser::EResult::FAILED)
                return out + "fail:" + std::to_string(parser.getFailStep());
            if (result == quorvel::CHttpResponseParser::EResult::COMPLETE) {
                if (parser.getBody().size() > parser.bodyLimit)
                    __builtin_trap();
                out += std::to_string(parser.getStatusCode()) + ":" + parser.getBody() + "|";
                parser.reset();
                if (pending.empty())
                    break;
            }
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const size_t cut = length == 0 ? 0 : data[0] % (length + 1);
    if (parseAll(text, length, cut) != parseAll(text, length, length))
        __builtin_trap();
    return 0;
}
