// The layer tags on a real stage: pictures, colours and masks, properties, deletion, renaming,
// saving a layer's picture, and the histories that a restore replays.
#include "render/ISurface.h"
#include "render/ImageLoaders.h"
#include "render/Png.h"
#include "render/SurfaceManager.h"
#include "engine/tags/LayerTagHistory.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quorvel {
namespace {

// Reduces a history to its tag names in recorded order, so a test can compare the sequence without
// the parameters. A null list gives an empty vector, the same as an empty history; where the
// difference matters, the tests compare find() with nullptr instead.
std::vector<std::string> tagNames(const std::vector<CScriptBlock>* list)
{
    std::vector<std::string> names;
    if (list) {
        for (const CScriptBlock& block : *list)
            names.push_back(block.name.str());
    }
    return names;
}

TEST(LayerTags, ColourPicturesTakeTheirFormatFromTheColourText)
{
    struct Case {
        const char* color;
        int format;
        unsigned pixel;
        unsigned shown; // on the black screen
    };
    // The half transparent rows expect the colour at 128/256 over black: 255 * 128 / 256 = 127
    // (0x7f) and 128 * 128 / 256 = 64 (0x40). The same formula would turn the opaque row's 0x20
    // into 32 * 255 / 256 = 31, so that row checks that full alpha loses nothing.
    const Case cases[] = {
        { "ff8000", ISurface::FORMAT_RGB32, 0xffff8000u, 0xff8000u },
        { "0xff8000", ISurface::FORMAT_RGB32, 0xffff8000u, 0xff8000u },
        { "80ff8000", ISurface::FORMAT_ARGB32, 0x80ff8000u, 0x7f4000u },
        { "0x80ff8000", ISurface::FORMAT_ARGB32, 0x80ff8000u, 0x7f4000u },
        { "FF203040", ISurface::FORMAT_ARGB32, 0xff203040u, 0x203040u }, // opaque: exactly its colour
    };
    // Each case boots its own stage, so a layer or log line left by one colour cannot satisfy the
    // next.
    for (const Case& c : cases) {
        CDisplayStageFixture f;
        // The screen is read below, so the script flips; the tests further down that look only at
        // layers and histories leave [flip] out.
        f.bootWith(std::string("[lyc id=a width=4 height=3 color=") + c.color + "]\n[flip]\n[stop]\n");
        f.frame(10);
        EXPECT_EQ(f.pixel(1, 1), c.shown) << c.color;
        auto layer = f.layer("a");
        ASSERT_NE(layer, nullptr) << c.color << f.takeLog();
        auto picture = layer->getSurface();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->getFormat(), c.format) << c.color;
        // The top byte of an RGB32 pixel carries no alpha, so it is forced to ff before comparing.
        // For ARGB32 nothing is masked and the alpha must match too.
        EXPECT_EQ(picture->getPixel({ 1, 1 }) | (c.format == ISurface::FORMAT_RGB32 ? 0xff000000u : 0), c.pixel) << c.color;
        // Half of the 4 x 3 picture: 4 / 2 = 2 and 3 / 2 = 1.5, so the anchor must keep fractions.
        EXPECT_FLOAT_EQ(layer->getAnchorX(), 2) << "rotation centres on the picture";
        EXPECT_FLOAT_EQ(layer->getAnchorY(), 1.5f);
    }
}

TEST(LayerTags, FailedPicturesLeaveTheOldLayerAndGiveEveryPictureBack)
{
    CDisplayStageFixture f;
    f.writePicture("a.png", 8, 8, 0xff0000ff);
    f.writePicture("colour_mask.png", 8, 8, 0xffffffff);
    f.writePicture("grey.png", 8, 8, 0x80, true);
    // The second and third lyc aim at a layer that already exists and fail at different stages:
    // one finds no picture, the other has a good picture but a mask that is not grey.
    f.bootWith("[lyc id=a file=a.png]\n"
               "[lyc id=a file=missing.png width=4 height=4]\n"
               "[lyc id=a file=a.png mask=colour_mask.png]\n"
               "[lyc id=b file=a.png mask=grey.png]\n"
               "[stop]\n");
    f.frame(10);
    const std::string log = f.takeLog();
    // The log lists a tag's parameters sorted by name, not in script order, so width comes last
    // here although the script puts it before height.
    EXPECT_NE(log.find("[lyc file=\"missing.png\" height=\"4\" id=\"a\" width=\"4\"] 指定されたファイルは見つからないか、非対応形式です。"),
              std::string::npos) << log;
    EXPECT_NE(log.find("mask=\"colour_mask.png\"] 指定されたファイルは見つからないか、非対応形式です。"), std::string::npos) << log;
    auto a = f.layer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getMaskSurface(), nullptr) << "the first layer of a stays";
    auto& surfaces = *f.stage->surfaceManager;
    // Counts the holders of a loaded picture, or 0 once it is no longer active. The count() check
    // comes first because active[name] would insert an empty entry for an unknown name.
    auto uses = [&](const char* name) {
        auto active = surfaces.getActiveSurfaces();
        return active.count(name) ? surfaces.getUseCount(active[name].get()) : 0;
    };
    // Three tags name a.png successfully; a use kept by the one with the refused mask would make
    // this 3.
    EXPECT_EQ(uses("a.png"), 2) << "one use each for a and b: the refused lyc gave its use back";
    EXPECT_EQ(uses("colour_mask.png"), 0) << "the refused mask was given back";
    EXPECT_EQ(uses("grey.png"), 1);
    EXPECT_EQ(tagNames(f.history().find("a")), std::vector<std::string>({ "lyc" }));
    EXPECT_EQ(f.history().find("a")->front().params.get("mask"), "") << "failed tags record nothing";
}

TEST(LayerTags, HistoriesFollowCreationPropertiesRenamingAndDeletion)
{
    CDisplayStageFixture f;
    f.bootWith("[lyc id=g.a width=4 height=4 color=ffffff]\n"
               "[lyc id=g.x width=2 height=2 color=000000]\n"
               "[lyprop id=g.a left=10 top=5]\n"
               "[lyprop id=g.a left=20 alpha=128]\n"
               "[lyprop id=! top=3]\n"
               "[lyprop id=g.x dragarea=10,20,109,219 clickablethreshold=7]\n"
               "[lyprop id=nothing left=1]\n"
               "[stop]\n");
    f.frame(10);
    const std::string log = f.takeLog();
    EXPECT_NE(log.find("[lyprop id=\"nothing\" left=\"1\"] 指定されたレイヤーが見つかりません。"), std::string::npos) << log;
    auto a = f.layer("g.a");
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->getBackLayer()->getLeft(), 20);
    // The tag's alpha runs from 0 to 255 and the layer's from 0 to 1.
    EXPECT_FLOAT_EQ(a->restoreAlpha, 128.0f / 255);
    EXPECT_FLOAT_EQ(f.stage->root->getBackLayer()->getTop(), 3) << "! is the root";
    auto x = f.layer("g.x");
    ASSERT_NE(x, nullptr) << log;
    // dragarea gives left, top, right, bottom with the last pixel included: 109 - 10 + 1 = 100
    // wide and 219 - 20 + 1 = 200 high.
    const TRect<float> area = x->getDragArea();
    EXPECT_EQ(area.width, 100);
    EXPECT_EQ(area.height, 200);
    EXPECT_EQ(x->getClickableThreshold(), 7);

    // This pointer reaches into the live history, so everything read through it comes before the
    // rename, which removes the g.a entry.
    const auto* list = f.history().find("g.a");
    ASSERT_EQ(tagNames(list), std::vector<std::string>({ "lyc", "lyprop" })) << "two lyprops merge into one";
    // The later value wins for left (10, then 20), while top=5 from the first lyprop survives the
    // merge.
    EXPECT_EQ((*list)[1].params.get("left"), "20");
    EXPECT_EQ((*list)[1].params.get("top"), "5");
    EXPECT_EQ(tagNames(f.history().find("!")), std::vector<std::string>({ "lyprop" }));

    // Renaming moves the group with its children and rewrites their histories.
    f.engine->executeTag(CScriptBlock("lyrename", CParamMap({ { "id", "g" }, { "to", "h" } }), 0), false);
    EXPECT_EQ(f.layer("g.a"), nullptr);
    // The very same layer object must answer to the new path; a rebuilt copy would fail here.
    EXPECT_EQ(f.layer("h.a"), a);
    EXPECT_NE(f.layer("h.x"), nullptr);
    EXPECT_EQ(f.history().find("g.a"), nullptr);
    ASSERT_EQ(tagNames(f.history().find("h.a")), std::vector<std::string>({ "lyc", "lyprop" }));
    // The id inside the recorded tag has to change along with the key, or a replay would address
    // the old path.
    EXPECT_EQ(f.history().find("h.a")->back().params.get("id"), "h.a");
    // A new lyc restarts the history and drops those of the children it replaced.
    f.engine->executeTag(CScriptBlock("lyc", CParamMap({ { "id", "h" }, { "width", "1" }, { "height", "1" }, { "color", "0" } }), 0), false);
    EXPECT_EQ(tagNames(f.history().find("h")), std::vector<std::string>({ "lyc" }));
    EXPECT_EQ(f.history().find("h.x"), nullptr);
    EXPECT_EQ(f.layer("h.x"), nullptr);
    // Replayed tags change no history.
    f.engine->executeTag(CScriptBlock("animedel", CParamMap({ { "id", "h" } }), 0), true);
    // The second argument of executeTag marks a replay: the layer really goes, but its history
    // stays as it was.
    EXPECT_EQ(f.layer("h"), nullptr);
    EXPECT_NE(f.history().find("h"), nullptr);
    f.engine->executeTag(CScriptBlock("lydel", CParamMap({ { "id", "h" } }), 0), false);
    EXPECT_EQ(f.history().find("!")->size(), 1u) << "only removed paths are dropped";
}

TEST(LayerTags, ReplayingTheHistoryRebuildsTheSameLayers)
{
    CDisplayStageFixture f;
    f.writePicture("a.png", 6, 4, 0x11223344);
    f.bootWith("[lyc id=bg file=a.png]\n[lyprop id=bg left=7 rotate=30 xscale=50]\n[lyc id=fg.c width=2 height=2 color=ff00ff]\n"
               "[lyprop id=fg.c top=-3 visible=0]\n[stop]\n");
    f.frame(10);
    // Writes one line of back page values per layer, so two states can be compared as text. The
    // map sorts by name, which keeps the result independent of the lookup's own order. Only the
    // values listed here are compared.
    auto dump = [&] {
        std::string text;
        CQuorvelLayer::LayerLookup all;
        f.stage->root->collectAllChildren(all);
        std::map<std::string, std::shared_ptr<CQuorvelLayer>> sorted(all.begin(), all.end());
        for (const auto& [name, layer] : sorted) {
            auto page = layer->getBackLayer();
            text += name + " " + std::to_string(page->getLeft()) + " " + std::to_string(page->getTop()) + " "
                + std::to_string(page->getRotate()) + " " + std::to_string(page->getXScale()) + " "
                + std::to_string(page->isVisible()) + " " + std::to_string(page->getWidth()) + "\n";
        }
        return text;
    };
    const std::string before = dump();
    // A copy, so the loop below does not walk lists that belong to the running engine.
    const CLayerTagHistory saved = f.history();
    f.engine->executeTag(CScriptBlock("lydel", CParamMap({ { "id", "bg" } }), 0), true);
    f.engine->executeTag(CScriptBlock("lydel", CParamMap({ { "id", "fg" } }), 0), true);
    // Without this check, a deletion that did nothing would let the final comparison pass with no
    // rebuilding at all.
    EXPECT_EQ(dump(), "");
    // A restore runs the creating tags first, then the rest.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [id, list] : saved.lists) {
            for (const CScriptBlock& block : list) {
                // True for lyc in pass 0 and for other tags in pass 1. A lyprop run before its
                // layer exists would only report a missing layer, and a later lyc on the same path
                // replaces what earlier tags had set.
                if ((block.name.str() == "lyc") == (pass == 0))
                    f.engine->executeTag(block, true);
            }
        }
    }
    EXPECT_EQ(dump(), before);
    // A replay that recorded its tags under further paths would raise this number.
    EXPECT_EQ(f.history().lists.size(), saved.lists.size());
}

TEST(LayerTags, LysaveWritesThePicturePixelsInsideTheSaveFolder)
{
    CDisplayStageFixture f;
    const std::filesystem::path saves = f.game.path() / "savedata";
    std::filesystem::create_directories(saves);
    // Set before the script runs, since lysave resolves its file names against this folder.
    CDynamicVariables::getInstance()->set("SaveDataPath", saves.string());
    // The colour is half transparent so that the round trip tests alpha too. shot has no extension
    // and becomes shot.png, while pic.dat keeps its own.
    f.bootWith("[lyc id=a width=3 height=2 color=80102030]\n"
               "[lysave id=a file=shot]\n"
               "[lysave id=a file=sub/pic.dat]\n"
               "[lysave id=a file=../escape]\n"
               "[lysave id=none file=x]\n"
               "[lysave id=a file=.Quorvel-0123456789ABCDEF.part]\n"
               "[stop]\n");
    f.frame(10);
    const std::string log = f.takeLog();
    EXPECT_NE(log.find("[lysave file=\"x\" id=\"none\"] 指定されたレイヤーが見つかりません。"), std::string::npos);
    EXPECT_NE(
        log.find("[lysave file=\".Quorvel-0123456789ABCDEF.part\" id=\"a\"] lysave: .Quorvel-0123456789ABCDEF.part is "
                 "shaped like a temporary file of the engine\n"),
        std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(saves / ".Quorvel-0123456789ABCDEF.part"));
    // Both spellings are checked, because the engine may add .png to a name without an extension.
    EXPECT_FALSE(std::filesystem::exists(f.game.path() / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists(f.game.path() / "escape"));
    // The test creates only savedata, so lysave has to make sub itself.
    EXPECT_TRUE(std::filesystem::exists(saves / "sub" / "pic.dat"));
    std::ifstream file(saves / "shot.png", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // The bytes go back in as a game file, so the engine's own loader judges what lysave wrote.
    f.write("copy.png", bytes);
    auto loaded = f.renderer->createSurface();
    ASSERT_FALSE(f.stage->imageLoaders->loadFile(loaded, "copy.png"));
    auto original = f.layer("a")->getSurface();
    ASSERT_EQ(loaded->getWidth(), 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(loaded->getPixel({ x, y }), original->getPixel({ x, y }));
    // The walk is recursive so that a leftover beside sub/pic.dat is found as well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(saves))
        EXPECT_EQ(entry.path().extension() == ".part", false) << "no partial file stays";
}

TEST(LayerTags, ShadersDragsAndEditsReportWhatTheyCannotDo)
{
    CDisplayStageFixture f;
    // The file exists, so this tag gets past the lookup and fails at compiling; none.hlsl fails at
    // the lookup.
    f.write("glow.hlsl", "float4 main() : SV_Target { return 1; }\n");
    f.bootWith("[lyshader id=glow file=glow.hlsl]\n[lyshader id=none file=none.hlsl]\n"
               "[lydrag id=x]\n[lyedit id=x]\n[lysave id=x file=y]\n");
    f.frame(10);
    const std::string log = f.takeLog();
    EXPECT_NE(log.find("[lyshader file=\"glow.hlsl\" id=\"glow\"] シェーダーのコンパイルに失敗しました。\n"), std::string::npos)
        << "the software renderer refuses custom shaders: " << log;
    EXPECT_NE(log.find("[lyshader file=\"none.hlsl\" id=\"none\"] 指定されたファイルが見つかりません。"), std::string::npos) << log;
    for (const char* name : { "lydrag", "lyedit", "lysave" })
        EXPECT_NE(log.find(std::string("[") + name + " "), std::string::npos) << name;
    // One report each is expected from lydrag, lyedit and lysave. The missing shader file has a
    // different message, about a file and not a layer, and does not count.
    size_t notFound = 0;
    for (size_t at = log.find("指定されたレイヤーが見つかりません。"); at != std::string::npos;
         at = log.find("指定されたレイヤーが見つかりません。", at + 1))
        ++notFound;
    EXPECT_EQ(notFound, 3u) << log;
    EXPECT_EQ(f.history().lists.size(), 0u) << "failed tags record nothing";
}

// A picture whose pixels find no memory is told as such, not as a missing file: in a child whose
// address space may grow by 12 MB only.
#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
TEST(LayerTags, APictureWithoutMemoryForItsPixelsIsToldSo)
{
    CDisplayStageFixture f;
    // 36 MB of pixels.
    f.writePicture("large.png", 3000, 3000, 0xff0000ff);
    // The wait holds the script at frame 10, before the lyc, so the parent never loads the
    // picture. Only the child's frame at 200 passes the wait and meets the limit.
    f.bootWith("[wait time=100]\n[lyc id=a file=large.png]\n[stop]\n");
    f.frame(10);
    f.takeLog();
    // The margin is 12 * 1048576 = 12582912 bytes, while the pixels need 3000 * 3000 * 4 =
    // 36000000.
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(12) << 20, [&] {
        f.frame(200);
        const std::string log = f.takeLog();
        const bool told = log.find("[lyc file=\"large.png\" id=\"a\"] メモリが足りないため、画像を読み込めません。") != std::string::npos;
        if (!told)
            std::fprintf(stderr, "%s\n", log.c_str());
        // The child reports through its exit status, because an expectation failing there would
        // not reach the parent's test result; the log goes to stderr for the same reason.
        return told ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}
#endif

} // namespace
} // namespace quorvel
