// URLs come from scripts and from servers' redirects: split any bytes in every charset, and check
// that what a request would be made from never carries a line break.
#include "core/Charset.h"
#include "net/Url.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the charset (3 stands for a single-byte one).
    quorvel::currentCharset = data[0] % 4;
    const quorvel::CUrl url(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    if (url.isValid()) {
        const std::string target = url.getRequestPath() + url.getHost();
        if (target.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            __builtin_trap();
        if (url.getPort() < 0 || url.getPort() > 65535)
            __builtin_trap();
    }
    return 0;
}
