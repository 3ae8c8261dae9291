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
    // A tag's few pairs and a long list are sorted differently; both keep the later pair of a key.
    for (int count : { 5, 40 }) {
        std::vector<std::string> keys;
        for (int i = count - 1; i >= 0; --i)
            keys.push_back("k" + std::to_string(100 + i));
        std::vector<CParamMap::value_type> list;
        for (const std::string& key : keys)
            list.emplace_back(key, "first");
        list.emplace_back(keys.front(), "later");
        list.emplace_back(keys.back(), "later");
        CParamMap sorted;
        sorted.assign(list);
        ASSERT_EQ(sorted.size(), static_cast<std::size_t>(count)) << count;
        EXPECT_EQ(sorted.begin()->first, "k100") << count;
        EXPECT_EQ(sorted.get(keys.front()), "later") << count;
        EXPECT_EQ(sorted.get(keys.back()), "later") << count;
        EXPECT_EQ(sorted.get(keys[1]), "first") << count;
    }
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

TEST(ParamMapTest, MapsOfEveryBufferSizeKeepTheirPairs)
{
    // Short buffers lie in pools by size and long ones on the heap: maps of every size up to past
    // the longest pooled one, alive together, copied, and grown or shrunk across the sizes, each
    // keep their own bytes and go back where they came from.
    std::vector<CParamMap> maps;
    for (std::size_t length = 0; length <= 300; ++length) {
        const char fill = static_cast<char>('a' + length % 26);
        maps.emplace_back("data", std::string(length, fill));
        maps.push_back(maps.back());
    }
    for (std::size_t i = 0; i < maps.size(); i += 4)
        maps[i].set("data", std::string(300 - i / 2, '#'));
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const std::size_t length = i / 2;
        const std::string expected = i % 4 == 0 ? std::string(300 - i / 2, '#')
                                                : std::string(length, static_cast<char>('a' + length % 26));
        ASSERT_EQ(maps[i].get("data"), expected) << "map " << i;
    }
    for (std::size_t i = 3; i < maps.size(); i += 4)
        EXPECT_EQ(maps[i], maps[i - 1]) << "a copy equals its original, map " << i;
}
