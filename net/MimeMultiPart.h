// One part of a multipart/form-data body, and the writer that joins parts into such a body.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CBinaryStream;
class CMemory;

class CMimeMultiPart {
public:
    CMimeMultiPart(std::string header, std::string text);
    CMimeMultiPart(std::string header, std::shared_ptr<CMemory> memory);
    virtual ~CMimeMultiPart() = default;

    // The part's header line or lines, without the final line end.
    const std::string& getHeader() const { return header; }
    // The body: the memory's bytes when set, else the text.
    const char* bodyData() const;
    size_t bodySize() const;

private:
    std::string header;
    std::string text;
    std::shared_ptr<CMemory> memory;
};

using MultiPartList = std::vector<std::shared_ptr<CMimeMultiPart>>;

// A boundary for these parts: the current time in seconds and a random part, chosen again while
// its dash line occurs in a header or a body, so that no part can end the body early.
std::string chooseMultipartBoundary(const MultiPartList& parts);

// Writes the parts with the given boundary: for each, the dash line, its header, an empty line,
// its body; then the closing dash line.
void writeMultipartBody(CBinaryStream& stream, const MultiPartList& parts, const std::string& boundary);

// Both of the above; the boundary, which the caller puts into "multipart/form-data; boundary=".
std::string writeMultipartBody(CBinaryStream& stream, const MultiPartList& parts);

} // namespace quorvel
