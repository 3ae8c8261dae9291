#include "render/RuleTiles.h"

#include "render/Surface.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

TEST(RuleTilesTest, ChangedGreysCoverEveryGreyWhoseAlphaDiffers)
{
    struct Case {
        int vague, from, to;
        bool changed;
        int lowest, highest;
    };
    const Case cases[] = {
        { 0, 10, 11, true, 11, 11 }, // a hard edge moves by one grey
        { 16, 100, 100, false, 0, 0 },
        { 64, -64, -63, true, 0, 0 }, // the wipe's first step reaches grey 0 alone
        { 16, 300, 310, false, 0, 0 }, // past the end every grey is shown
        { 16, 60, 150, true, 45, 165 },
        { 16, 150, 60, true, 45, 165 }, // a step back changes the same greys
    };
    for (const Case& c : cases) {
        int lowest = -1, highest = -1;
        ASSERT_EQ(CRuleTiles::changedGreys(c.vague, c.from, c.to, lowest, highest), c.changed)
            << c.vague << " " << c.from << " " << c.to;
        if (!c.changed)
            continue;
        EXPECT_EQ(lowest, c.lowest) << c.vague << " " << c.from << " " << c.to;
        EXPECT_EQ(highest, c.highest) << c.vague << " " << c.from << " " << c.to;
        uint8_t from[256], to[256];
        CRuleTiles::alphaTable(c.vague, c.from, from);
        CRuleTiles::alphaTable(c.vague, c.to, to);
        for (int grey = 0; grey < 256; ++grey) {
            if (grey < lowest || grey > highest) {
                EXPECT_EQ(from[grey], to[grey]) << grey;
            }
        }
    }
}

TEST(RuleTilesTest, TilesMeetingTheRangeComeAsRunsPerRowCutAtTheEdges)
{
    // 150 x 70: three tile columns (the last 22 wide) and two rows (the last 6 high).
    CSurface rule;
    ASSERT_FALSE(rule.create(150, 70, ISurface::FORMAT_GRAY8, 0));
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 150; ++x)
            rule.getRow(y)[x] = y < 64 ? (x < 128 ? 100 : 200) : (x < 128 ? 10 : 120);
    rule.getRow(63)[127] = 150; // one pixel widens the second tile's range
    CRuleTiles tiles;
    tiles.build(rule);
    ASSERT_TRUE(tiles.isBuilt());

    auto areas = [&](int lowest, int highest) {
        std::vector<CScreenComposer::SArea> found;
        tiles.collect(lowest, highest, found);
        std::vector<std::vector<int>> out;
        for (const CScreenComposer::SArea& a : found)
            out.push_back({ a.left, a.top, a.right, a.bottom });
        return out;
    };
    using Areas = std::vector<std::vector<int>>;
    EXPECT_EQ(areas(90, 110), (Areas { { 0, 0, 128, 64 } }));
    EXPECT_EQ(areas(120, 160), (Areas { { 64, 0, 128, 64 }, { 128, 64, 150, 70 } }));
    EXPECT_EQ(areas(0, 9), Areas {});
    EXPECT_EQ(areas(0, 255), (Areas { { 0, 0, 150, 64 }, { 0, 64, 150, 70 } }));
}

} // namespace
} // namespace quorvel
