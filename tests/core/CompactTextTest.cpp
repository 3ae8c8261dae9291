/*
 * Checks a text type that holds only a number standing for its text, with equal texts sharing one
 * number. A number stays in use while someone holds it and may serve another text afterwards, so
 * the tests follow copies, moves and releases, first on one thread and then on four.
 */
#include "core/CompactText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace quorvel;

TEST(CompactTextTest, EqualTextsShareANumberThatOutlivesTheTablesGrowth)
{
    static_assert(sizeof(CCompactText) == 4);
    CCompactText a = "script.lua";
    CCompactText b = std::string("script") + ".lua";
    EXPECT_EQ(a, b) << "one number for equal texts";
    EXPECT_EQ(a, "script.lua");
    EXPECT_FALSE(a == CCompactText("other.lua"));
    EXPECT_TRUE(CCompactText().empty());
    EXPECT_TRUE(CCompactText("").empty());
    EXPECT_EQ(CCompactText(), "");

    // The reference is kept across 1000 insertions, so the table may not move its stored strings
    // when it grows.
    const std::string& text = a.str();
    std::vector<CCompactText> many;
    for (int i = 0; i < 1000; ++i)
        many.emplace_back("file" + std::to_string(i) + ".lua");
    EXPECT_EQ(text, "script.lua") << "a text read before the table grew";
    EXPECT_EQ(many[999], "file999.lua");

    CCompactText copy = a;
    CCompactText moved = std::move(b);
    // The type promises an empty text after a move: read on purpose.
    // NOLINTNEXTLINE(bugprone-use-after-move)
    EXPECT_TRUE(b.empty());
    copy = many[3];
    EXPECT_EQ(copy, "file3.lua");
    moved = std::move(copy);
    EXPECT_EQ(moved, "file3.lua");
    // By now a is the last holder of this text: b was emptied, and copy and moved were both given
    // another one.
    EXPECT_EQ(a, "script.lua") << "its other holders keep it";
}

TEST(CompactTextTest, ANumberGivenBackServesAnotherText)
{
    { CCompactText once = "used once.lua"; }
    // This may receive the number just released, and must then read as its own text, not the
    // earlier one.
    CCompactText next = "used next.lua";
    EXPECT_EQ(next, "used next.lua");
    EXPECT_EQ(CCompactText("used once.lua"), "used once.lua") << "made again after its last use";

    // Copies, lookups and releases from several threads at once; the sanitizer builds watch them.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                CCompactText shared = "shared.lua";
                // With only seven names for four threads, the same texts are made and dropped by
                // several threads at the same time.
                CCompactText own = "own" + std::to_string((i + t) % 7);
                CCompactText copy = shared;
                copy = own;
                if (!(copy == own) || shared.str() != "shared.lua")
                    ADD_FAILURE();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}
