// The CPU renderer composes and presents only what changed: the same scripted scenes played on two real
// stages, one drawing as the program does and one made to draw its whole screen every frame, must give
// the same pixels in every frame, on the back buffer and in the window.
#include "core/DynamicVariables.h"
#include "display/TweenRegistry.h"
#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "render/Surface.h"
#include "stage/Stage.h"
#include "tests/support/BoxGlyphFont.h"
#include "tests/support/FrameCounterVideo.h"
#include "text/FontRenderer.h"
#include "text/TextLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// 96 columns make one 64-column tile and a rest of 32. The rule's split and the pixel counts
// expected further down are built on this size.
constexpr int W = 96;
constexpr int H = 64;

// A picture whose every pixel differs from its neighbours, so a pixel taken from the wrong place shows.
std::shared_ptr<ISurface> pattern(int width, int height, int format, unsigned seed)
{
    auto surface = std::make_shared<CSurface>();
    surface->create(width, height, format, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red moves by 7 from column to column and green by 11 from row to row, both modulo
            // 256, and the seed shifts all three colours so that pictures can be told apart.
            const unsigned r = (x * 7 + seed * 31) & 0xff, g = (y * 11 + seed * 17) & 0xff, b = (x * y + seed) & 0xff;
            // Opaque in the middle, soft towards the edges, transparent at the corners.
            const int edge = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y));
            // Edge counts the pixels to the nearest side, so alpha runs 0, 70, 140, 210 and then
            // 255, since 4 * 70 = 280 is capped. RGB32 pictures get 255 throughout.
            const unsigned a = format == ISurface::FORMAT_RGB32 ? 0xff : edge == 0 ? 0 : std::min(255, edge * 70);
            const uint32_t pixel = (a << 24) | (r << 16) | (g << 8) | b;
            // Writes four bytes per pixel, so the format must be a 32-bit one.
            std::memcpy(surface->getRow(y) + x * 4, &pixel, 4);
        }
    }
    return surface;
}

// A rule whose left tile (64 columns) runs from shift to shift + 99 and whose right part stays at
// 255, out of reach of most steps: only the left tile changes with them.
std::shared_ptr<ISurface> ruleWithStillRight(int shift)
{
    // The shift must be at most 155: then the left tile ends at 254 or less, stays below the 255
    // of the right part and does not wrap around in a byte.
    auto rule = std::make_shared<CSurface>();
    rule->create(W, H, ISurface::FORMAT_GRAY8, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rule->getRow(y)[x] = static_cast<uint8_t>(x < 64 ? shift + (x * 100 + y * 7) / 64 % 100 : 255);
    return rule;
}

// A stage on the CPU renderer with a window in memory, and the layers the script plays with.
class CScene {
public:
    explicit CScene(bool wholeFrames)
        : wholeFrames(wholeFrames)
    {
        // The size has to be in the variables before the stage is built below. The variables are
        // one shared object, but both scenes write the same values.
        CDynamicVariables::getInstance()->set("ini.Width", W);
        CDynamicVariables::getInstance()->set("ini.Height", H);
        CStage::Services services;
        // Keeps the renderer for the scene as well as returning it to the stage, so the tests can
        // read its rows. The lambdas hold this, which is why a scene cannot be copied.
        services.makeRenderer = [this](void* window, bool) -> std::shared_ptr<IGraphicsRenderer> {
            renderer = std::make_shared<CGdiRenderer>([this](void*) -> std::unique_ptr<IFramePresenter> {
                auto memory = std::make_unique<CMemoryFramePresenter>(W, H);
                // The address is taken before ownership passes to the renderer; the scene only
                // looks through it.
                presenter = memory.get();
                return memory;
            });
            renderer->initialize(window);
            return renderer;
        };
        stage = std::make_unique<CStage>(nullptr, services);
    }
    // The stage goes first, while the scene still holds the renderer it draws with.
    ~CScene() { stage.reset(); }
    CScene(const CScene&) = delete;
    CScene& operator=(const CScene&) = delete;

    std::shared_ptr<CLayerSet> add(const std::string& name, std::shared_ptr<ISurface> picture)
    {
        auto layer = std::make_shared<CLayer>(renderer);
        layer->setSurface(std::move(picture));
        // The final 1 makes a single-page node, so later edits through page() show without a flip.
        // Adding the node itself is a change of the root's back page and does need the flip()
        // below.
        auto node = std::make_shared<CQuorvelLayer>(renderer, nullptr, layer, 1);
        stage->root->setChild(name, node);
        stage->root->flip();
        return node;
    }
    // A node on the back page alone, as a script prepares the page a transition goes to.
    std::shared_ptr<CLayerSet> addToBack(const std::string& name, std::shared_ptr<ISurface> picture)
    {
        auto layer = std::make_shared<CLayer>(renderer);
        layer->setSurface(std::move(picture));
        auto node = std::make_shared<CQuorvelLayer>(renderer, nullptr, layer, 1);
        // Without a flip the front page keeps its own child of this name, so the two pages show
        // different pictures until the transition ends.
        stage->root->setChild(name, node);
        return node;
    }
    std::shared_ptr<CLayerSet> layer(const std::string& name) { return stage->root->findLayer(name); }
    // Gives the page to edit, which for the single-page nodes made by add() is also the one on
    // screen. The name must belong to a layer already added.
    ILayer& page(const std::string& name) { return *layer(name)->getBackLayerForEdit(); }

    void frame(unsigned tick)
    {
        // Tweens and updates run before drawing, so that their changes are part of the same frame.
        // Both scenes are given the same tick, or time-driven content would differ between them.
        stage->updateTweens(tick);
        stage->update();
        // This is the one difference between the two scenes: the reference throws away what was
        // tracked and draws everything.
        if (wholeFrames)
            stage->requestRedraw();
        stage->draw();
    }

    std::vector<uint8_t> backBuffer()
    {
        // Rows are fetched one at a time and packed without gaps, so the result has the same
        // layout as window() and both suit firstDifference().
        std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
        for (int y = 0; y < H; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y) * W * 4], renderer->getRow(y), W * 4);
        return pixels;
    }
    std::vector<uint8_t> window()
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
        presenter->readBack(pixels.data(), W * 4, W, H);
        return pixels;
    }

    bool wholeFrames;
    std::shared_ptr<CGdiRenderer> renderer;
    // Owned by the renderer and valid as long as that is; null until the renderer asks for its
    // presenter.
    CMemoryFramePresenter* presenter = nullptr;
    std::unique_ptr<CStage> stage;
};

// The first pixel where two pictures differ, for the failure message.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool colourOnly)
{
    // The byte index gives the place: 390 is byte 2 of pixel 97, which lies at column 97 % 96 = 1
    // and row 97 / 96 = 1. Byte 3 is the alpha, passed over when only colours count. Both pictures
    // must have the same length.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !(colourOnly && i % 4 == 3))
            return "pixel (" + std::to_string(i / 4 % W) + ", " + std::to_string(i / 4 / W) + ") byte "
                + std::to_string(i % 4) + ": " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
    }
    // An empty text means equal, which is what the tests compare with.
    return "";
}

class StageChangedAreasTest : public ::testing::Test {
protected:
    // The scenes are locals of the test bodies and are gone by now, so the shared tweens and
    // variables can be cleared without a stage still using them.
    void TearDown() override
    {
        clearTweens();
        CDynamicVariables::releaseInstance();
    }
};

TEST_F(StageChangedAreasTest, EveryFrameEqualsAWholeRedraw)
{
    // Starts from fresh variables before the scenes write their size into them.
    CDynamicVariables::releaseInstance();
    CScene tracked(false);
    CScene whole(true);
    CScene* scenes[] = { &tracked, &whole };

    // Each step changes both scenes alike; a frame follows each.
    struct Step {
        const char* what;
        std::function<void(CScene&)> change;
        bool partial; // the frame may present less than the whole window
    };
    // Makes a new picture on each call, so the two scenes never share the surface that is given to
    // a movie.
    auto movieSurface = [](CScene&) { return pattern(16, 12, ISurface::FORMAT_RGB32, 5); };
    // The steps build on each other: layers, positions and modes stay for the rest of the script,
    // so a step moved or removed changes what later ones test. Edits through page() act at once on
    // single-page nodes, while adding or removing a child needs the root's flip().
    const std::vector<Step> steps = {
        { "the first frame",
          [&](CScene& s) {
              s.add("0bg", pattern(W, H, ISurface::FORMAT_RGB32, 1));
              s.add("1sprite", pattern(12, 12, ISurface::FORMAT_ARGB32, 2))->setLeft(10);
              s.add("2turned", pattern(20, 10, ISurface::FORMAT_ARGB32, 3));
              s.page("2turned").setLeft(50);
              s.page("2turned").setTop(30);
              s.page("2turned").setRotate(20);
              s.add("3keyed", pattern(10, 10, ISurface::FORMAT_RGB32, 4));
              s.page("3keyed").setTop(40);
              s.page("3keyed").setLayerMode(ILayer::LAYER_MODE_COLOR_KEY);
              s.page("3keyed").setColorKey(0x000000);
              s.stage->root->flip();
          },
          false },
        { "a sprite moves by whole pixels", [](CScene& s) { s.page("1sprite").setLeft(14); }, true },
        { "a sprite moves by a fraction and down", [](CScene& s) { s.page("1sprite").setTop(3.6f); }, true },
        { "a turned layer moves by a fraction", [](CScene& s) { s.page("2turned").setLeft(51.3f); }, true },
        { "a turned layer turns further", [](CScene& s) { s.page("2turned").setRotate(35); }, true },
        { "a layer fades", [](CScene& s) { s.page("1sprite").setAlpha(0.4f); }, true },
        { "a colour multiplier and a negative",
          [](CScene& s) {
              s.page("1sprite").setColorMultiply(0x80ff40);
              s.page("2turned").setNegative(true);
          },
          true },
        { "a layer blends by adding", [](CScene& s) { s.page("1sprite").setLayerMode(ILayer::LAYER_MODE_ADD); }, true },
        { "the colour key changes", [](CScene& s) { s.page("3keyed").setColorKey(0x0b0504); }, true },
        { "a layer appears",
          [](CScene& s) {
              s.add("4new", pattern(8, 8, ISurface::FORMAT_ARGB32, 6));
              s.page("4new").setLeft(70);
              s.page("4new").setTop(5);
              s.stage->root->flip();
          },
          true },
        { "a layer hides", [](CScene& s) { s.page("1sprite").setVisible(false); }, true },
        { "it shows again elsewhere",
          [](CScene& s) {
              s.page("1sprite").setVisible(true);
              s.page("1sprite").setLeft(60);
          },
          true },
        { "a layer goes",
          [](CScene& s) {
              // A null child removes the name from the back page, and the flip takes it off the
              // screen, where the area it covered has to be drawn again.
              s.stage->root->setChild("4new", nullptr);
              s.stage->root->flip();
          },
          true },
        { "a layer leaves the screen half", [](CScene& s) { s.page("2turned").setLeft(88); }, true },
        { "and comes back", [](CScene& s) { s.page("2turned").setLeft(40); }, true },
        { "a movie starts",
          [&](CScene& s) {
              auto picture = movieSurface(s);
              auto layer = std::make_shared<CLayer>(s.renderer);
              // The layer and the video are given the same picture, so what the video puts into it
              // is what the layer shows.
              layer->setSurface(picture);
              auto node = std::make_shared<CQuorvelLayer>(s.renderer, nullptr, layer,
                                                          std::make_shared<CFrameCounterVideo>(picture));
              node->setLeft(4);
              node->setTop(44);
              s.stage->root->setChild("5movie", node);
              s.stage->root->flip();
          },
          true },
        { "the movie plays its next frame", [](CScene&) { }, true },
        { "and the next, scaled", [](CScene& s) { s.page("5movie").setXScale(1.5f); }, true },
        { "text appears",
          [](CScene& s) {
              auto boxes = std::vector<std::shared_ptr<CFont>> { std::make_shared<CBoxGlyphFont>() };
              auto text = std::make_shared<CTextLayer>(std::make_shared<CFontRenderer>(boxes, s.renderer), s.renderer);
              text->property.size = 8;
              text->property.width = 80;
              text->property.height = 40;
              text->addText("AB CD");
              auto node = std::make_shared<CQuorvelLayer>(s.renderer, nullptr, text, 1);
              node->setLeft(20);
              node->setTop(20);
              s.stage->root->setChild("6text", node);
              s.stage->root->flip();
          },
          true },
        { "more text", [](CScene& s) { dynamic_cast<CTextLayer&>(s.page("6text")).addText("EF"); }, true },
        { "the page is cleared", [](CScene& s) { dynamic_cast<CTextLayer&>(s.page("6text")).clearPageNow(); }, true },
        { "the movie goes: the back page stays still from now on",
          [](CScene& s) {
              // A movie would change the back page in every frame, and the transition steps below
              // that expect a partial frame need that page to stay still.
              s.stage->root->setChild("5movie", nullptr);
              s.stage->root->flip();
          },
          true },
        { "a rule transition runs",
          [](CScene& s) {
              s.addToBack("0bg", pattern(W, H, ISurface::FORMAT_RGB32, 9)); // what the transition reveals
              // The rule, the kind and the softness are in place before the first step, so no
              // frame sees a half-described transition.
              s.stage->ruleSurface = ruleWithStillRight(0);
              s.stage->transitionKind = CStage::TRANSITION_RULE;
              s.stage->transitionVague = 16;
              s.stage->setTransitionStep(60);
          },
          false },
        { "the transition goes on", [](CScene& s) { s.stage->setTransitionStep(150); }, true },
        { "a step that changes no alpha", [](CScene& s) { s.stage->setTransitionStep(151); }, true },
        { "a sprite moves on the screen meanwhile", [](CScene& s) { s.layer("1sprite")->setLeft(34); }, false },
        { "the back page changes mid-way", [](CScene& s) { s.page("0bg").setTop(3); }, false },
        { "the next step after it", [](CScene& s) { s.stage->setTransitionStep(90); }, true },
        { "the rule changes mid-way", [](CScene& s) { s.stage->ruleSurface = ruleWithStillRight(70); }, false },
        { "the softness changes mid-way", [](CScene& s) { s.stage->transitionVague = 40; }, false },
        { "the rule's pixels are written anew in place",
          [](CScene& s) {
              std::shared_ptr<ISurface> rule = s.stage->ruleSurface;
              // The left tile's greys of 70 to 169 turn into 185 to 86, and the right part's 255
              // into 0, so the tile reached last is now reached first.
              for (int y = 0; y < H; ++y)
                  for (int x = 0; x < W; ++x)
                      rule->getRow(y)[x] = static_cast<uint8_t>(255 - rule->getRow(y)[x]);
              // The surface is still the same object, so comparing pointers would show no change;
              // this call tells the stage, and it must come after the pixels are written.
              s.stage->ruleChanged();
          },
          false },
        { "the transition ends", [](CScene& s) { s.stage->flip(); }, false },
        { "a sprite moves after the transition", [](CScene& s) { s.page("1sprite").setLeft(30); }, true },
        { "nothing changes", [](CScene&) { }, true },
    };

    unsigned tick = 1000;
    for (const Step& step : steps) {
        tick += 16;
        // Both scenes take the step and draw it before anything is compared, so a difference comes
        // from the way of drawing and not from the script.
        for (CScene* scene : scenes) {
            step.change(*scene);
            scene->frame(tick);
        }
        const std::vector<uint8_t> reference = whole.backBuffer();
        // The back buffer must agree in alpha too.
        EXPECT_EQ(firstDifference(tracked.backBuffer(), reference, false), "") << step.what << ": the back buffer";
        // The window shows no alpha: the colour bytes must match.
        EXPECT_EQ(firstDifference(tracked.window(), reference, true), "") << step.what << ": the window";
        if (step.partial) {
            // A frame that presents nothing passes as well. Steps marked false are not checked
            // here, because they may present the whole window.
            EXPECT_LT(tracked.presenter->getLastPresentedPixels(), W * H)
                << step.what << ": only what changed is presented";
        }
    }
}

// Counts whole rectangles, transparent border pixels included. Overlapping old and new places are
// joined; places far apart stay separate.
TEST_F(StageChangedAreasTest, AMovingSpritePresentsItsOldAndNewPlaceOnly)
{
    CDynamicVariables::releaseInstance();
    CScene scene(false);
    scene.add("bg", pattern(W, H, ISurface::FORMAT_RGB32, 1));
    scene.add("sprite", pattern(8, 8, ISurface::FORMAT_ARGB32, 2));
    scene.frame(1000);
    EXPECT_EQ(scene.presenter->getLastPresentedPixels(), W * H) << "the first frame is whole";
    scene.page("sprite").setLeft(4);
    scene.frame(1016);
    // The sprite covered columns 0 to 7 and now covers 4 to 11, so together 12 columns of 8 rows.
    EXPECT_EQ(scene.presenter->getLastPresentedPixels(), 12 * 8) << "columns 0 to 11 of rows 0 to 7";
    scene.page("sprite").setLeft(40);
    scene.frame(1032);
    // From columns 4 to 11 to columns 40 to 47. One rectangle around both would be 44 * 8 = 352
    // pixels, while the two apart are 128.
    EXPECT_EQ(scene.presenter->getLastPresentedPixels(), 2 * 8 * 8) << "two separate places";
}

TEST_F(StageChangedAreasTest, ARuleWipePresentsTheTilesWhoseAlphaChanged)
{
    CDynamicVariables::releaseInstance();
    CScene scene(false);
    scene.add("bg", pattern(W, H, ISurface::FORMAT_RGB32, 1));
    scene.frame(1000);
    scene.addToBack("bg", pattern(W, H, ISurface::FORMAT_RGB32, 9));
    scene.stage->ruleSurface = ruleWithStillRight(0);
    scene.stage->transitionKind = CStage::TRANSITION_RULE;
    scene.stage->transitionVague = 16;
    // With a softness of 16 this step reaches no grey at all, since -16 + 16 = 0 and the lowest
    // grey is 0. The whole frame is due to the newly drawn back page alone.
    scene.stage->setTransitionStep(-16);
    scene.frame(1016);
    EXPECT_EQ(scene.presenter->getLastPresentedPixels(), W * H) << "the back page is drawn: the first step is whole";

    struct Step {
        int step;
        long long presented;
        const char* what;
    };
    // A grey starts to change once it is below step + 16 and is fully shown at step - 16. Going
    // from 50 to 120, greys up to 34 are finished already and those from 136 on are not reached,
    // which leaves 35 to 135. The left tile's highest grey, 99, is finished at 120, so 230 changes
    // nothing; at 280 the right part's 255 lies below 296, and its 32 columns are presented.
    const Step steps[] = {
        { 50, 64 * 64, "greys 0 to 65 change: the left tile alone" },
        { 50, 0, "the same step again" },
        { 120, 64 * 64, "greys 35 to 135 change: the left tile again" },
        { 230, 0, "greys 105 to 245 change: the left tile is all shown, the right one not reached" },
        { 280, 32 * 64, "the step reaches the right part's grey; the left tile stays shown" },
    };
    unsigned tick = 1016;
    for (const Step& step : steps) {
        scene.stage->setTransitionStep(step.step);
        // The tick moves on in each step, also where nothing may change, so passing time alone
        // must not cause a presentation.
        scene.frame(tick += 16);
        EXPECT_EQ(scene.presenter->getLastPresentedPixels(), step.presented) << step.what;
    }
}

TEST_F(StageChangedAreasTest, AMovieBetweenItsFramesPresentsNothing)
{
    CDynamicVariables::releaseInstance();
    CScene scene(false);
    scene.add("bg", pattern(W, H, ISurface::FORMAT_RGB32, 1));
    auto picture = pattern(16, 12, ISurface::FORMAT_RGB32, 5);
    auto layer = std::make_shared<CLayer>(scene.renderer);
    layer->setSurface(picture);
    auto video = std::make_shared<CFrameCounterVideo>(picture);
    auto node = std::make_shared<CQuorvelLayer>(scene.renderer, nullptr, layer, video);
    node->setLeft(4);
    scene.stage->root->setChild("movie", node);
    scene.stage->root->flip();
    scene.frame(1000);
    // The first frame was whole because the window was new; this second one shows what the movie
    // costs by itself.
    scene.frame(1016);
    EXPECT_EQ(scene.presenter->getLastPresentedPixels(), 16 * 12) << "a new movie frame: its rectangle";
    video->holds = true;
    // The number of presentations is kept, because it shows that the window is not touched at all
    // while the movie holds its frame.
    const int presents = scene.presenter->getPresentCount();
    scene.frame(1032);
    scene.frame(1048);
    EXPECT_EQ(scene.presenter->getPresentCount(), presents) << "the movie's frame is still the same";
    video->holds = false;
    scene.frame(1064);
    EXPECT_EQ(scene.presenter->getLastPresentedPixels(), 16 * 12) << "the next movie frame";
    // Exactly one more presentation over three frames: the two held ones added none.
    EXPECT_EQ(scene.presenter->getPresentCount(), presents + 1);
}

} // namespace
} // namespace quorvel
