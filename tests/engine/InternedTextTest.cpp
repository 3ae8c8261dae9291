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
        // The type promises an empty text after a move: read on purpose.
        // NOLINTNEXTLINE(bugprone-use-after-move)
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

// A name held many times at once stops being counted, up to a bound on such names; past it names stay
// counted. Either way each text lives as long as a holder does (the sanitizer build watches memory),
// also while threads copy a name across the point where it stops being counted.
TEST(InternedTextTest, NamesHeldManyTimesStayValidPastTheBoundOfUncountedOnes)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int round = 0; round < 20; ++round) {
                std::vector<CInternedText> held;
                for (int i = 0; i < 400; ++i)
                    held.emplace_back("busy" + std::to_string(i % 8 + round * 8));
                std::vector<CInternedText> copies(held.begin(), held.end());
                for (std::size_t i = 0; i < copies.size(); ++i)
                    if (copies[i] != held[i] || copies[i].str() != "busy" + std::to_string(i % 8 + round * 8))
                        ADD_FAILURE();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // More names held often than may stay for good.
    constexpr int NAMES = 6000;
    constexpr int HOLDERS = 40;
    {
        std::vector<CInternedText> held;
        held.reserve(NAMES * HOLDERS);
        for (int n = 0; n < NAMES; ++n) {
            CInternedText name = "name" + std::to_string(n);
            for (int h = 0; h < HOLDERS; ++h)
                held.push_back(name);
        }
        for (int n = 0; n < NAMES; n += 997)
            EXPECT_EQ(held[static_cast<std::size_t>(n * HOLDERS)], "name" + std::to_string(n));
    }
    for (int n = 0; n < NAMES; n += 997)
        EXPECT_EQ(CInternedText("name" + std::to_string(n)), "name" + std::to_string(n)) << "made again";
}
