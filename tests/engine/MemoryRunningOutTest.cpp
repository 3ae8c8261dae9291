// Memory that cannot be had while a script or a picture loads is told in the log, naming the file
// and the cause, and the program goes on: each case runs in a child whose address space may grow by
// a few megabytes only.
#include "engine/Quorvel.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quorvel {
namespace {

#ifdef QUORVEL_ADDRESS_SPACE_LIMITS

// In the child: 0 when the log holds every line, else the log on the error output and 1.
int logHolds(const std::string& log, std::initializer_list<const char*> lines)
{
    for (const char* line : lines) {
        if (log.find(line) == std::string::npos) {
            std::fprintf(stderr, "no \"%s\" in:\n%s\n", line, log.c_str());
            return 1;
        }
    }
    return 0;
}

TEST(MemoryRunningOut, AScriptLoadedOrParsedOnIsToldByName)
{
    std::string story;
    for (int i = 0; story.size() < (std::size_t(6) << 20); ++i)
        story += "[var name=t.line data=" + std::to_string(i) + "]\n";
    CEngineFixture fixture;
    fixture.write("main.vsc", story + "*late\n[stop]\n");
    fixture.write("long.vsc", story);
    ASSERT_FALSE(fixture.boot());
    fixture.takeLog();
    const std::size_t firstPart = fixture.engine->scripts["main.vsc"].size();
    ASSERT_GT(firstPart, 0u);
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(2) << 20, [&] {
        CQuorvel& engine = *fixture.engine;
        // No room for the text of the one, nor for the blocks of the other's rest.
        if (!engine.jump("long.vsc", "") || !engine.jump("main.vsc", "late"))
            return 2;
        // The blocks of the parts parsed whole stay; the file ends there.
        const std::size_t kept = engine.scripts["main.vsc"].size();
        if (kept < firstPart || engine.labels["main.vsc"].count("late"))
            return 3;
        return logHolds(fixture.takeLog(), { "long.vsc: メモリが足りないため、スクリプトを読み込めません。",
                                             "main.vsc: メモリが足りないため、スクリプトを最後まで読み込めません。" });
    });
    EXPECT_EQ(status, 0) << "2: a jump that could not be; 3: blocks or labels of the part cut short";
}

TEST(MemoryRunningOut, APictureIsToldAsOneWithoutMemory)
{
    CDisplayStageFixture f;
    // 36 MB of pixels.
    f.writePicture("large.png", 3000, 3000, 0xff0000ff);
    f.bootWith("[wait time=100]\n[lyc id=a file=large.png]\n[stop]\n");
    f.frame(10);
    f.takeLog();
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(12) << 20, [&] {
        f.frame(200);
        return logHolds(f.takeLog(), { "[lyc file=\"large.png\" id=\"a\"] メモリが足りないため、画像を読み込めません。" });
    });
    EXPECT_EQ(status, 0);
}

#endif

} // namespace
} // namespace quorvel
