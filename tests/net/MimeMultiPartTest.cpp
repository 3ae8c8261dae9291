// Multipart bodies byte for byte, and boundaries that no part can hold.
#include "net/MimeMultiPart.h"

#include "core/BinaryStream.h"
#include "core/Memory.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// Gives the stream's whole contents as a string. The size is passed along, so zero bytes are kept,
// and a null result of flatten() becomes an empty string, which then fails the comparison in the
// test.
std::string bytesOf(CBinaryStream& stream)
{
    auto memory = stream.flatten();
    return memory ? std::string(memory->getData(), memory->getSize()) : std::string();
}

TEST(MimeMultiPart, TwoPartsAreWrittenByteForByte)
{
    // A zero byte and a line end inside the file part show that neither ends it early.
    const std::string fileBytes("P\0\r\nQ", 5);
    MultiPartList parts {
        std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"a\"", "one"),
        std::make_shared<CMimeMultiPart>(
            "Content-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\nContent-Type: application/octet-stream",
            std::make_shared<CMemory>(fileBytes.data(), static_cast<uint32_t>(fileBytes.size()))),
    };
    CBinaryStream stream;
    // The boundary is given here, so the expected text can be written out in full.
    writeMultipartBody(stream, parts, "B42");
    EXPECT_EQ(bytesOf(stream),
              "--B42\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n"
              "--B42\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n"
                  + fileBytes + "\r\n--B42--\r\n");
}

TEST(MimeMultiPart, TheBoundaryHasARandomPartAndOccursInNoPart)
{
    MultiPartList parts { std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"a\"", "v") };
    const std::string first = chooseMultipartBoundary(parts);
    const std::string second = chooseMultipartBoundary(parts);
    EXPECT_NE(first, second) << "two bodies made in the same second still differ";
    // A body that holds a boundary already drawn cannot keep it.
    parts.push_back(std::make_shared<CMimeMultiPart>("H", "x--" + first + "--\r\n"));
    CBinaryStream stream;
    // Without a boundary argument one is chosen and returned. Had it been first again, the copy
    // inside the second part would count as a fourth match below.
    const std::string boundary = writeMultipartBody(stream, parts);
    const std::string body = bytesOf(stream);
    size_t count = 0;
    // The search goes on one byte behind each match, so overlapping ones would be counted too.
    for (size_t at = body.find("--" + boundary); at != std::string::npos; at = body.find("--" + boundary, at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << "two opening dash lines and the closing one, nothing in the bodies";
}

} // namespace
} // namespace quorvel
