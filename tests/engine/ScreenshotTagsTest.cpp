// The screenshot tags on the real stage with the CPU renderer: what the capture holds when the window
// is not the game's size, the sizes savess refuses, and where and how the picture is written.
#include "core/DynamicVariables.h"
#include "render/ImageLoaders.h"
#include "render/SurfaceManager.h"
#include "tests/engine/DisplayStageFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvel {
namespace {

const char SCENE[] = "[lyc id=bg width=64 height=32 color=ff0000]\n"
                     "[lyc id=dot width=8 height=8 color=00ff00]\n"
                     "[lyprop id=dot left=8 top=8]\n"
                     "[flip]\n";

// Set before the stage makes its surface manager: released pictures are then kept in its cache.
struct CCacheBudget {
    CCacheBudget() { CDynamicVariables::getInstance()->set("ini.SurfaceCacheSize", 1 << 20); }
};

struct CShots : CCacheBudget, CDisplayStageFixture {
    explicit CShots(int windowWidth = 0, int windowHeight = 0) : CDisplayStageFixture(64, 32, windowWidth, windowHeight)
    {
        CDynamicVariables::getInstance()->set("SaveDataPath", saves().string());
    }
    std::filesystem::path saves() const { return game.path() / "savedata"; }
    // A picture the save folder holds, read back through the stage's own loaders; null when missing.
    std::shared_ptr<ISurface> readSaved(const std::string& name)
    {
        std::ifstream file(saves() / name, std::ios::binary);
        if (!file.good())
            return nullptr;
        write("readback.png", std::string(std::istreambuf_iterator<char>(file), {}));
        auto loaded = renderer->createSurface();
        return stage->imageLoaders->loadFile(loaded, "readback.png") ? nullptr : loaded;
    }
};

// Within the rounding of the window's scaling.
bool sameColour(unsigned a, unsigned b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (difference < -2 || difference > 2)
            return false;
    }
    return true;
}

TEST(ScreenshotTags, TheSavedCaptureIsTheGameAreaAsTheScaledWindowShowsIt)
{
    // The window is twice the game's size: the screen shows every game pixel as 2 x 2.
    CShots f(128, 64);
    ASSERT_FLOAT_EQ(f.stage->scale, 2.0f);
    f.bootWith(std::string(SCENE) + "[takess]\n[savess file=shot]\n[stop]\n");
    f.frame(10);
    auto shot = f.readSaved("shot.png");
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->getWidth(), 64);
    ASSERT_EQ(shot->getHeight(), 32);
    for (int y = 2; y < 32; y += 4) {
        for (int x = 2; x < 64; x += 4)
            ASSERT_TRUE(sameColour(shot->getPixel({ x, y }), f.pixel(2 * x + 1, 2 * y + 1))) << x << "," << y;
    }
    EXPECT_EQ(shot->getPixel({ 10, 10 }) & 0xFFFFFF, 0x00FF00u) << "the dot where the game put it";
}

TEST(ScreenshotTags, TakessLeavesTheScreenToShowWhatChanged)
{
    CShots f;
    f.bootWith(std::string(SCENE) + "[stop]\n");
    f.frame(10);
    ASSERT_EQ(f.pixel(40, 10), 0xFF0000u);
    // A move on the page the screen shows (the two pages are one until the next edit).
    f.layer("dot")->getBackLayer()->setLeft(36);
    f.engine->executeTag(CScriptBlock("takess", CParamMap(), 0), false);
    EXPECT_TRUE(f.stage->draw()) << "the capture took the change; the screen still has to show it";
    EXPECT_EQ(f.pixel(40, 10), 0x00FF00u);
}

TEST(ScreenshotTags, SavessRefusesSizesNoPictureMayHave)
{
    const char* const sizes[] = { "width=0", "height=0", "width=-3", "width=100000 height=100000",
                                  "width=20000 height=20000" };
    for (const char* size : sizes) {
        CShots f;
        f.bootWith(std::string("[takess]\n[savess file=shot ") + size + "]\n[stop]\n");
        f.frame(10);
        EXPECT_NE(f.takeLog().find("不正なパラメータです。"), std::string::npos) << size;
        EXPECT_FALSE(std::filesystem::exists(f.saves() / "shot.png")) << size;
    }
}

TEST(ScreenshotTags, SavessWritesInsideTheSaveFolderAndDropsTheCachedPicture)
{
    CShots f;
    // A picture of the same name sits in the surface manager's cache.
    f.writePicture("shot.png", 4, 4, 0x0000ffff);
    auto cached = f.stage->surfaceManager->getSurface("shot");
    ASSERT_TRUE(cached);
    f.stage->surfaceManager->releaseSurface(cached.get());
    ASSERT_EQ(f.stage->surfaceManager->getCachedSurfaces().count("shot"), 1u);

    // No takess yet: the capture made with the stage is saved as it is, without a message.
    f.bootWith("[savess file=shot width=16 height=8]\n"
               "[savess file=sub/deep.bmp]\n"
               "[savess file=../escape]\n"
               "[savess file=/tmp/quorvel_savess_escape]\n"
               "[savess file=sub/.quorvel-0123456789abcdef.tmp]\n"
               "[stop]\n");
    f.frame(10);
    const std::string log = f.takeLog();
    EXPECT_EQ(log.find("savessタグが実行されました"), std::string::npos);
    EXPECT_NE(log.find("[savess file=\"sub/.quorvel-0123456789abcdef.tmp\"] savess: sub/.quorvel-0123456789abcdef.tmp "
                       "is shaped like a temporary file of the engine\n"),
        std::string::npos)
        << log;
    auto shot = f.readSaved("shot.png");
    ASSERT_TRUE(shot) << "\".png\" is added to a name without an extension";
    EXPECT_EQ(shot->getWidth(), 16);
    EXPECT_EQ(shot->getHeight(), 8);
    EXPECT_TRUE(std::filesystem::exists(f.saves() / "sub" / "deep.bmp")) << "an extension is kept; folders are made";
    EXPECT_FALSE(std::filesystem::exists(f.saves() / "sub" / ".quorvel-0123456789abcdef.tmp"));
    EXPECT_FALSE(std::filesystem::exists(f.game.path() / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/quorvel_savess_escape.png"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(f.saves()))
        EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path() << ": no temporary file is left";
    EXPECT_EQ(f.stage->surfaceManager->getCachedSurfaces().count("shot"), 0u) << "the next load reads the new file";
}

} // namespace
} // namespace quorvel
