#include "core/ParamMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel;

namespace {

std::string listed(const CParamMap& params)
{
    std::string out;
    for (const auto& [key, value] : params)
        out += std::string(key) + "=" + std::string(value) + ";";
    return out;
}

} // namespace

TEST(ParamMapTest, KeysInPlainByteOrder)
{
    // Bytes compare unsigned: multibyte keys sort after ASCII, "\x0B" internal keys before letters.
    CParamMap params { { "b", "2" }, { "\xE3\x81\x82", "u" }, { "a", "1" }, { "\x0Bindex", "9" }, { "ab", "3" } };
    EXPECT_EQ(listed(params), "\x0Bindex=9;a=1;ab=3;b=2;\xE3\x81\x82=u;");
    EXPECT_EQ(params.size(), 5u);
    EXPECT_EQ(params.get("ab"), "3");
    EXPECT_EQ(params.get("abc"), "") << "absent keys read as empty";
    EXPECT_FALSE(params.contains("c"));
    EXPECT_TRUE(params.contains("\x0Bindex"));
}

TEST(ParamMapTest, ChangesKeepOneEntryPerKey)
{
    CParamMap params;
    EXPECT_TRUE(params.empty());
    params.set("k", "1");
    params.set("a", "");
    params.set("k", "a longer value than the first");
    EXPECT_FALSE(params.insert("k", "ignored")) << "insert keeps the first value";
    EXPECT_TRUE(params.insert("z", "last"));
    EXPECT_EQ(listed(params), "a=;k=a longer value than the first;z=last;");
    EXPECT_EQ(params.erase("a"), 1u);
    EXPECT_EQ(params.erase("a"), 0u);
    params.set("k", params.get("z")); // a value read from the map itself
    EXPECT_EQ(listed(params), "k=last;z=last;");

    std::vector<CParamMap::value_type> pairs { { "x", "1" }, { "y", "2" }, { "x", "3" } };
    params.assign(pairs);
    EXPECT_EQ(listed(params), "x=3;y=2;") << "assign lets a later pair win";
    params.clear();
    EXPECT_EQ(params.size(), 0u);
    EXPECT_EQ(params.begin(), params.end());
}

TEST(ParamMapTest, CopiesAndEquality)
{
    CParamMap a { { "data", std::string(300, 'x') }, { "n", "1" } };
    CParamMap b = a;
    EXPECT_EQ(a, b);
    b.set("n", "2");
    EXPECT_NE(a, b) << "values compare";
    CParamMap c { { "data", std::string(300, 'x') }, { "m", "1" } };
    EXPECT_NE(a, c) << "keys compare";
    CParamMap empty;
    EXPECT_NE(a, empty);
    EXPECT_EQ(empty, CParamMap());
    CParamMap moved = std::move(b);
    EXPECT_EQ(moved.get("n"), "2");
    a = moved;
    EXPECT_EQ(a, moved);
}
