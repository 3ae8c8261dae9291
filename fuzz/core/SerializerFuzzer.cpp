// Saves and snapshots come from disk: read any bytes as an archive of every field kind, in the
// current layout, the legacy layout and raw.
#include "core/Serializer.h"
#include "fuzz/FuzzArchive.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using quorvel::CSerializer;

struct Leaf : quorvel::ISerializable {
    // The members have initial values so that one a read leaves untouched still has a defined
    // value when it is written back.
    int32_t number = 0;
    std::string text;
    void serialize(CSerializer& s) const override
    {
        // Each number must match the one deserialize uses for the same member, since fields are
        // identified by it.
        s.write(number, 1);
        s.write(text, 2);
    }
    void deserialize(CSerializer& s) override
    {
        s.read(number, 1);
        s.read(text, 2);
    }
};

// Leaf is nested here both directly and inside a deque, so a record within a record and a list of
// records are both read.
struct Node : quorvel::ISerializable {
    uint32_t id = 0;
    float scale = 0;
    bool flag = false;
    Leaf leaf;
    std::deque<Leaf> leaves;
    std::unordered_map<std::string, std::string> names;
    std::pair<int, std::set<int>> sets;
    void serialize(CSerializer& s) const override
    {
        s.write(id, 1);
        s.write(scale, 2);
        s.write(flag, 3);
        s.write(leaf, 4);
        s.write(leaves, 5);
        s.write(names, 6);
    }
    void deserialize(CSerializer& s) override
    {
        s.read(id, 1);
        s.read(scale, 2);
        s.read(flag, 3);
        s.read(leaf, 4);
        s.read(leaves, 5);
        s.read(names, 6);
        s.read(sets, 7);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSerializer reader;
    // A first byte of 4 gives 4 % 3 = 1, the legacy layout; a one-byte input goes on with an empty
    // archive.
    if (!quorvel::beginFuzzArchiveRead(reader, data, size))
        return 0;
    uint32_t lead = 0;
    reader.read(lead);
    Node first;
    Node second;
    reader.read(first, 1);
    reader.read(second, 2);
    std::deque<Node> more;
    reader.read(more, 3);
    // Whatever was read must write back.
    CSerializer writer;
    // Written first, as it was read, so that the nested record after it does not start where the
    // root does.
    writer.write(lead);
    writer.write(first, 1);
    writer.write(more, 3);
    // The bytes are dropped: the write has only to complete, and nothing is compared.
    writer.finish();
    return 0;
}
