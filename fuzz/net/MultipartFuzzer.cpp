// Uploads send form fields and files as a multipart body, and a file's bytes can hold anything,
// a dash line like the boundary included. Make parts of any bytes (pieces apart at the mark below,
// each a header, a zero byte, then its body; text and memory bodies alternate), write them, and
// read the body back as a receiver splits it: every part must come back whole and in order.
#include "core/BinaryStream.h"
#include "core/Memory.h"
#include "net/MimeMultiPart.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kPartMark = "\n#part#\n";

// The raw parts (header, blank line, body) between the delimiters of a body, split as a receiver
// does: at each line end followed by the dash line. False when the body is not well formed.
bool splitParts(std::string_view body, const std::string& boundary, std::vector<std::string_view>& parts)
{
    const std::string dashLine = "--" + boundary;
    const std::string delimiter = "\r\n" + dashLine;
    if (body.substr(0, dashLine.size()) != dashLine)
        return false;
    size_t at = dashLine.size();
    for (;;) {
        if (body.substr(at) == "--\r\n")
            return true;
        if (body.substr(at, 2) != "\r\n")
            return false;
        at += 2;
        const size_t end = body.find(delimiter, at);
        if (end == std::string_view::npos)
            return false;
        parts.push_back(body.substr(at, end - at));
        at = end + delimiter.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    quorvel::MultiPartList parts;
    std::vector<std::string> expected;
    while (!rest.empty()) {
        const std::string_view piece = rest.substr(0, rest.find(kPartMark));
        rest.remove_prefix(std::min(rest.size(), piece.size() + kPartMark.size()));
        const size_t zero = piece.find('\0');
        const std::string header(piece.substr(0, zero));
        const std::string_view body = zero == std::string_view::npos ? std::string_view() : piece.substr(zero + 1);
        if (parts.size() % 2 == 0)
            parts.push_back(std::make_shared<quorvel::CMimeMultiPart>(header, std::string(body)));
        else
            parts.push_back(std::make_shared<quorvel::CMimeMultiPart>(
                header, std::make_shared<quorvel::CMemory>(body.data(), static_cast<uint32_t>(body.size()))));
        expected.push_back(header + "\r\n\r\n" + std::string(body));
    }

    quorvel::CBinaryStream stream;
    const std::string boundary = quorvel::writeMultipartBody(stream, parts);
    // A boundary is 1 to 70 characters that need no quoting in the content type.
    if (boundary.empty() || boundary.size() > 70
        || boundary.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=?")
            != std::string::npos)
        __builtin_trap();
    const std::shared_ptr<quorvel::CMemory> written = stream.flatten();
    const std::string_view body = written ? std::string_view(written->getData(), written->getSize()) : std::string_view();
    std::vector<std::string_view> read;
    if (!splitParts(body, boundary, read) || read.size() != expected.size())
        __builtin_trap();
    for (size_t i = 0; i < read.size(); ++i)
        if (read[i] != expected[i])
            __builtin_trap();
    return 0;
}
