// The precompiled script form, from fixtures written here byte by byte.
#include "engine/AsbReader.h"

#include "engine/Quorvel.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace quorvel;

namespace {

// Builds precompiled scripts in memory and checks how CAsbReader turns them into blocks and
// labels. CAsbWriter appends records in call order, and read flattens the reader's result into one
// string that the tables can compare. The writer never checks its count against the records added,
// so tests can state a wrong one or cut the bytes. The last test passes such files through the
// engine's own script loading.
class CAsbWriter {
public:
    // "ASB", a free byte, a zero byte, the record count.
    explicit CAsbWriter(int32_t count) : bytes(std::string("ASB\x07\0", 5)) { u32(uint32_t(count)); }
    // A record of type 0: name, script line, parameter count, then each key and value. Pairs are
    // written as given, so a test can repeat a key.
    CAsbWriter& block(const std::string& name, int line, const std::vector<std::pair<std::string, std::string>>& params)
    {
        u32(0);
        text(name);
        u32(uint32_t(line));
        u32(uint32_t(params.size()));
        for (const auto& [key, value] : params) {
            text(key);
            text(value);
        }
        return *this;
    }
    // A record of type 1 holds only a name. Its position comes from where it stands among the
    // blocks.
    CAsbWriter& label(const std::string& name)
    {
        u32(1);
        text(name);
        return *this;
    }
    std::string bytes;

private:
    // Four bytes, lowest first, whatever the byte order of the machine.
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes += char(v >> (8 * i));
    }
    // The length leaves out the zero byte that follows the text, so a one-letter text takes 4 + 1
    // + 1 = 6 bytes.
    void text(const std::string& s)
    {
        u32(uint32_t(s.size()));
        bytes += s;
        bytes += '\0';
    }
};

struct CRead {
    bool failed;
    std::string blocks;
    std::unordered_map<std::string, int> labels;
};

CRead read(const std::string& bytes)
{
    // Exactly the bytes, so that the address sanitizer sees any read past them.
    std::unique_ptr<char[]> data(new char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    CScriptBlockList blocks;
    CRead result;
    size_t at = 0;
    // True means the read failed, following the engine's convention of returning true on error.
    result.failed = CAsbReader::read(data.get(), bytes.size(), blocks, result.labels, at);
    for (const CScriptBlock& block : blocks) {
        result.blocks += block.name.str() + ":" + std::to_string(block.line);
        for (const auto& [key, value] : block.params)
            result.blocks += " " + std::string(key) + "=" + std::string(value);
        result.blocks += ";";
    }
    return result;
}

} // namespace

TEST(AsbReader, Records)
{
    // The count covers labels as well as blocks: three labels and two blocks here.
    CAsbWriter file(5);
    file.label("top").block("print", 3, { { "data", "hi" }, { "data", "dup" }, { "a", "1" } }).label("end").label("top");
    file.block("@", 4, {});
    CRead r = read(file.bytes);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.blocks, "print:3 a=1 data=hi;@:4;") << "a repeated key keeps its first value";
    // A label's value is the number of blocks before it. Only "print" precedes "end", so it is 1,
    // the index of the "@" block.
    EXPECT_EQ(r.labels.at("end"), 1);
    EXPECT_EQ(r.labels.at("top"), 1) << "a repeated label keeps its later position";
}

TEST(AsbReader, CountsAndCutRecords)
{
    struct CCase {
        std::string bytes;
        bool failed;
        std::string blocks;
        const char* why;
    };
    // The second block ends with a key and a value of 6 bytes each. Cutting 1 byte removes the
    // value's closing zero; cutting 8 removes the whole value and the key's letter and zero. Both
    // must also lose the intact first block.
    std::string twoBlocks = CAsbWriter(2).block("a", 1, {}).block("b", 2, { { "k", "v" } }).bytes;
    // Running out of data between records is a normal end, while running out inside one is a
    // failure. The two oversized numbers must fail by comparison with the bytes left, before they
    // are used as a size.
    const CCase cases[] = {
        { CAsbWriter(0).block("a", 1, {}).bytes, false, "", "a count of 0 reads nothing" },
        { CAsbWriter(-3).block("a", 1, {}).bytes, false, "", "a negative count reads nothing" },
        { CAsbWriter(1000000).block("a", 1, {}).bytes, false, "a:1;", "a count beyond the data stops at its end" },
        { twoBlocks.substr(0, twoBlocks.size() - 1), true, "", "a record cut inside fails the read" },
        { twoBlocks.substr(0, twoBlocks.size() - 8), true, "", "cut inside a parameter" },
        { std::string("ASB\0\0\x01\0", 7), false, "", "too short for the count" },
        { CAsbWriter(1).bytes + std::string("\0\0\0\0\xFF\xFF\xFF\xFF", 8), true, "", "a name length of 2^32-1" },
        { CAsbWriter(1).bytes + std::string("\0\0\0\0\x01\0\0\0a\0\x01\0\0\0\xFF\xFF\xFF\x7F", 18), true, "",
          "a parameter count far beyond the data" },
    };
    for (const CCase& c : cases) {
        CRead r = read(c.bytes);
        EXPECT_EQ(r.failed, c.failed) << c.why;
        EXPECT_EQ(r.blocks, c.blocks) << c.why;
    }
}

TEST(AsbReader, EngineLoadsThePrecompiledFormAndReportsACutFile)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", CAsbWriter(2).label("go").block("x", 9, {}).bytes);
    std::string cut = CAsbWriter(1).block("y", 1, { { "k", "v" } }).bytes;
    // Cuts into the length field of the last value, so the file ends inside a record.
    fixture.write("cut.vsc", cut.substr(0, cut.size() - 3));
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    ASSERT_EQ(engine.scripts["main.vsc"].size(), 1u);
    EXPECT_EQ(engine.labels["main.vsc"].at("go"), 0);

    // Discards what booting logged, so that the search below can only find the message about the
    // cut file.
    fixture.takeLog();
    std::string name = "cut";
    EXPECT_TRUE(engine.loadScript(name));
    // A failed load must not leave an empty or partial script registered under the name.
    EXPECT_EQ(engine.scripts.count("cut.vsc"), 0u);
    EXPECT_NE(fixture.takeLog().find("cut.vsc: "), std::string::npos);
}
