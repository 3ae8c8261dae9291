/*
 * Joins parts, each a header with a body held as text or as a shared memory block, into one
 * multipart body appended to a stream. A boundary is settled first by searching the headers and
 * bodies for its dash line, then the parts are written in list order. Both passes read a body
 * through the same pair of accessors.
 */
#include "net/MimeMultiPart.h"

#include "core/BinaryStream.h"
#include "core/Memory.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <string_view>

namespace quorvel {

CMimeMultiPart::CMimeMultiPart(std::string header, std::string text) : header(std::move(header)), text(std::move(text))
{
}

CMimeMultiPart::CMimeMultiPart(std::string header, std::shared_ptr<CMemory> memory)
    : header(std::move(header))
    , memory(std::move(memory))
{
}

const char* CMimeMultiPart::bodyData() const
{
    // bodySize tests the same pointer, so address and length describe one buffer.
    return memory ? memory->getData() : text.data();
}

size_t CMimeMultiPart::bodySize() const
{
    return memory ? memory->getSize() : text.size();
}

namespace {

bool occursIn(const MultiPartList& parts, const std::string& dashLine)
{
    for (const auto& part : parts) {
        if (part->getHeader().find(dashLine) != std::string::npos)
            return true;
        // The explicit size lets the search run past zero bytes in binary bodies, without copying
        // them.
        if (std::string_view(part->bodyData(), part->bodySize()).find(dashLine) != std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

std::string chooseMultipartBoundary(const MultiPartList& parts)
{
    static std::random_device seed;
    std::mt19937_64 random(seed());
    const std::string time = std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string boundary;
    // A 64-bit random part collides with a body by chance only; a hostile body that holds the
    // boundary just makes another one be drawn, and the loop is bounded all the same.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Sixteen hex digits, zero-padded, and the terminating zero.
        char random64[17];
        std::snprintf(random64, sizeof random64, "%016llx", static_cast<unsigned long long>(random()));
        boundary = time + "-" + random64;
        if (!occursIn(parts, "--" + boundary))
            break;
    }
    return boundary;
}

void writeMultipartBody(CBinaryStream& stream, const MultiPartList& parts, const std::string& boundary)
{
    const std::string dashLine = "--" + boundary;
    for (const auto& part : parts) {
        const std::string head = dashLine + "\r\n" + part->getHeader() + "\r\n\r\n";
        stream.append(head.data(), head.size());
        stream.append(part->bodyData(), part->bodySize());
        // This line end belongs to the delimiter, not the body, so bodies go out unchanged.
        stream.append("\r\n", 2);
    }
    // Boundary "12-ab" separates parts with "--12-ab" and closes with "--12-ab--"; an empty list
    // yields the closing line alone.
    const std::string tail = dashLine + "--\r\n";
    stream.append(tail.data(), tail.size());
}

std::string writeMultipartBody(CBinaryStream& stream, const MultiPartList& parts)
{
    std::string boundary = chooseMultipartBoundary(parts);
    writeMultipartBody(stream, parts, boundary);
    return boundary;
}

} // namespace quorvel
