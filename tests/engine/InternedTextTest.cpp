#include "core/InternedText.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

using namespace quorvel;

TEST(InternedTextTest, EqualTextsShareOneEntry)
{
    CInternedText a = "lytween";
    CInternedText b = std::string("ly") + "tween";
    CInternedText c = std::string_view("lytweens").substr(0, 7);
    EXPECT_EQ(a.c_str(), b.c_str()) << "one entry for equal texts";
    EXPECT_EQ(a.c_str(), c.c_str());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, "lytween");
    EXPECT_EQ(a, std::string("lytween"));
    EXPECT_FALSE(a == "lyprop");
    EXPECT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0], 'l');

    CInternedText empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty, "");
    EXPECT_EQ(empty, CInternedText(""));
    const std::string& text = a;
    EXPECT_EQ(text, "lytween");

    std::map<CInternedText, int> ordered { { "b", 2 }, { "a", 1 }, { "\xE3\x81\x82", 3 } };
    EXPECT_EQ(ordered.begin()->first, "a") << "byte order";
    EXPECT_EQ(ordered.rbegin()->first, "\xE3\x81\x82");
}

TEST(InternedTextTest, LastReleaseFreesAndTextsStayValidAcrossThreads)
{
    {
        CInternedText once = "a name used once";
        CInternedText moved = std::move(once);
        EXPECT_TRUE(once.empty());
        EXPECT_EQ(moved, "a name used once");
    }
    EXPECT_EQ(CInternedText("a name used once"), "a name used once") << "made again after its last use";

    // Copies, lookups and releases from several threads at once; the sanitizer build watches memory.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                CInternedText shared = "shared";
                CInternedText own = "own" + std::to_string((i + t) % 7);
                CInternedText copy = shared;
                copy = own;
                if (copy != own || shared != "shared")
                    ADD_FAILURE();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}
