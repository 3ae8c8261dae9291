// Layers: size rules, the dirty bits of the setters, masks, hit tests and pointer events.
#include "render/Layer.h"
#include "render/Surface.h"
#include "tests/support/FakePointerInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using D = IDisplayObject;

// Fills every byte with 0xFF, so an ARGB32 picture is opaque throughout and passes a hit test at
// thresholds up to 255 until a test lowers its alphas, while a GRAY8 surface becomes an even mask
// of grey 255. create() gives false on success; a failure is recorded but does not stop the test.
std::shared_ptr<ISurface> makeSurface(int width, int height, int format = ISurface::FORMAT_ARGB32)
{
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(surface->create(width, height, format, 0));
    surface->beginCpuAccess();
    // The inner loop runs over bytes, width times the size of a pixel, so the same code fills
    // 4-byte and 1-byte formats and leaves any padding at the end of a row alone.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * surface->getBytesPerPixel(); ++x)
            surface->getRow(y)[x] = 0xFF;
    return surface;
}

// Both passes under the identity, dropping the handled bits after each, as the stage does.
void frame(IDisplayObject& node)
{
    // Pointer events come out of update(), not render(): the test with CHolder gets its click from
    // update() alone. Under the identity the layer's left and top are also its place in pointer
    // coordinates.
    node.update(CMatrix2D(), 1);
    node.clearDirtyFlags();
    node.render(CMatrix2D(), 1);
    node.clearDirtyFlags();
}

TEST(Layer, SizeFollowsTheSurfaceAndTheClip)
{
    CLayer layer;
    layer.setLeft(5);
    layer.setTop(7);
    // Without a surface the width is 0, and the right edge is 0 as well, not left + width - 1 = 4.
    EXPECT_EQ(layer.getWidth(), 0);
    EXPECT_EQ(layer.getRight(), 0) << "no surface, no size";
    layer.setSurface(makeSurface(100, 80));
    layer.setClip(TRect<float>(10, 10, 20, 30));
    EXPECT_EQ(layer.getWidth(), 20);
    EXPECT_EQ(layer.getHeight(), 30);
    // Right and bottom name the last column and row inside the layer: 5 + 20 - 1 = 24 and 7 + 30 -
    // 1 = 36.
    EXPECT_EQ(layer.getRight(), 5 + 19);
    EXPECT_EQ(layer.getBottom(), 7 + 29);
    // Each axis falls back by itself: width 0 gives way to the surface's 100, while the height
    // stays at the clip's 30.
    layer.setClip(TRect<float>(10, 10, 0, 30));
    EXPECT_EQ(layer.getWidth(), 100) << "a clip of width 0 leaves the surface's width";
    EXPECT_EQ(layer.getHeight(), 30);
}

// Each row runs one setter twice on a fresh layer. The first call must add exactly the listed
// bits, and the second shows whether the setter compares with the old value or marks the layer
// regardless.
TEST(Layer, SettersMarkWhatTheyChange)
{
    using L = CLayer;
    const std::vector<ILayer::ShaderConstant> constants { { "k", { 1, 2 } } };
    // NaN is unequal to itself, so a setter that compares old and new constants finds a difference
    // even when handed the same vector again.
    const std::vector<ILayer::ShaderConstant> notANumber { { "k", { std::numeric_limits<float>::quiet_NaN() } } };
    auto sameSurface = makeSurface(4, 4);
    struct Case {
        std::function<void(L&)> set;
        unsigned bits; // added by the first call
        bool again; // whether the same call again adds them again
        const char* why;
    };
    // Entering colour-key mode must raise two bits, 0x10 and 0x20, where the adding mode raises
    // DIRTY_LAYER_MODE alone. Setters that concern only input, such as the threshold, dragging and
    // the handlers, must raise none, since they do not alter the picture.
    const Case cases[] = {
        { [](L& l) { l.setLayerMode(ILayer::LAYER_MODE_COLOR_KEY); }, 0x30, false, "colour-key mode" },
        { [](L& l) { l.setLayerMode(ILayer::LAYER_MODE_ADD); }, D::DIRTY_LAYER_MODE, false, "blend mode" },
        { [](L& l) { l.setColorKey(0x123456); }, D::DIRTY_COLOR_KEY, false, "colour key" },
        { [](L& l) { l.setNegative(true); }, D::DIRTY_CONTENT, false, "negative" },
        { [](L& l) { l.setGrayscale(true); }, D::DIRTY_CONTENT, false, "grayscale" },
        { [](L& l) { l.setColorMultiply(0x808080); }, D::DIRTY_CONTENT, false, "colour multiply" },
        { [](L& l) { l.setShader("wave"); }, D::DIRTY_CONTENT, false, "shader" },
        { [&](L& l) { l.setShaderConstants(constants); }, D::DIRTY_CONTENT, false, "shader constants" },
        { [&](L& l) { l.setShaderConstants(notANumber); }, D::DIRTY_CONTENT, true, "a NaN constant always differs" },
        { [](L& l) { l.setShaderTextures({}); }, D::DIRTY_CONTENT, true, "shader textures always redraw" },
        { [](L& l) { l.setMaskTransition(10, 5); }, D::DIRTY_CONTENT, false, "mask transition" },
        { [](L& l) { l.setClip(TRect<float>(1, 1, 2, 2)); }, D::DIRTY_CONTENT, false, "clip" },
        { [&](L& l) { l.setSurface(sameSurface); }, D::DIRTY_CONTENT, true, "the same surface again" },
        { [](L& l) { l.setClickableThreshold(9); }, 0, false, "threshold" },
        { [](L& l) { l.setDraggable(true); }, 0, false, "draggable" },
        { [](L& l) { l.setDragArea(TRect<float>(0, 0, 5, 5)); }, 0, false, "drag area" },
        { [](L& l) { l.setEventEnabled(ILayer::EVENT_CLICK, false); }, 0, false, "event enabling" },
        { [](L& l) { l.setEventHandler(ILayer::EVENT_CLICK, [] {}); }, 0, false, "event handler" },
    };
    for (const Case& c : cases) {
        CLayer layer;
        layer.setSurface(sameSurface);
        // Setting the surface has marked the layer, so one frame is run to bring the bits down to
        // 0 before the setter is tried.
        frame(layer);
        // Stops the whole test on failure, because the next comparison is with c.bits alone and
        // means something only from a start of 0.
        ASSERT_EQ(layer.getDirtyFlags(), 0u) << c.why;
        c.set(layer);
        EXPECT_EQ(layer.getDirtyFlags(), c.bits) << c.why;
        frame(layer);
        unsigned before = layer.getDirtyFlags(); // the colour key is not consumed by software drawing
        c.set(layer);
        // The expectation builds on what the frame left behind. For the colour key, before still
        // holds DIRTY_COLOR_KEY and must stay as it was; for the NaN constants, before is ORed
        // with DIRTY_CONTENT.
        EXPECT_EQ(layer.getDirtyFlags(), c.again ? before | c.bits : before) << c.why << ", again";
    }
    // In colour-key mode a new surface also asks for the key to be applied again.
    CLayer keyed;
    keyed.setLayerMode(ILayer::LAYER_MODE_COLOR_KEY);
    frame(keyed);
    keyed.clearDirtyFlags();
    keyed.setSurface(sameSurface);
    // Both bits, 0x04 and 0x20, must be set together; other bits are masked out and may have
    // either value.
    EXPECT_EQ(keyed.getDirtyFlags() & 0x24u, 0x24u);
}

// A mask is taken only if it is GRAY8, the layer already has a 32-bit picture and both sizes
// agree. A refused mask leaves the layer without one and raises no error.
TEST(Layer, OnlyAGreyMaskOfThePicturesSizeIsAccepted)
{
    struct Case {
        std::shared_ptr<ISurface> picture;
        std::shared_ptr<ISurface> mask;
        bool accepted;
        const char* why;
    };
    const Case cases[] = {
        { makeSurface(8, 4), makeSurface(8, 4, ISurface::FORMAT_GRAY8), true, "grey mask on ARGB" },
        { makeSurface(8, 4, ISurface::FORMAT_RGB32), makeSurface(8, 4, ISurface::FORMAT_GRAY8), true, "on RGB" },
        { makeSurface(8, 4), makeSurface(8, 5, ISurface::FORMAT_GRAY8), false, "another size" },
        { makeSurface(8, 4), makeSurface(8, 4), false, "a 32-bit mask" },
        { makeSurface(8, 4, ISurface::FORMAT_GRAY8), makeSurface(8, 4, ISurface::FORMAT_GRAY8), false, "grey picture" },
        { nullptr, makeSurface(8, 4, ISurface::FORMAT_GRAY8), false, "no picture" },
    };
    for (const Case& c : cases) {
        CLayer layer;
        // The picture has to come before the mask: the mask is checked against the picture present
        // at that moment, and a later setSurface() would drop it again.
        layer.setSurface(c.picture);
        // Clears the DIRTY_CONTENT that setSurface() raised; otherwise a refused mask would look
        // like an accepted one in the check of the flags below.
        frame(layer);
        layer.setMaskSurface(c.mask);
        // No row passes a null mask, so a refusal, which leaves getMaskSurface() at null, can
        // never compare equal by chance.
        EXPECT_EQ(layer.getMaskSurface() == c.mask, c.accepted) << c.why;
        EXPECT_EQ(layer.getDirtyFlags() == D::DIRTY_CONTENT, c.accepted) << c.why;
    }
    CLayer layer;
    layer.setSurface(makeSurface(8, 4));
    layer.setMaskSurface(makeSurface(8, 4, ISurface::FORMAT_GRAY8));
    layer.setMaskSurface(nullptr);
    EXPECT_EQ(layer.getMaskSurface(), nullptr) << "null removes the mask";
    layer.setMaskSurface(makeSurface(8, 4, ISurface::FORMAT_GRAY8));
    // Handing the layer its own surface back counts as a new surface too, so the mask goes
    // although the size still fits.
    layer.setSurface(layer.getSurface());
    EXPECT_EQ(layer.getMaskSurface(), nullptr) << "a new surface drops the mask";
}

TEST(Layer, HitTests)
{
    // A 4 x 2 picture at (10, 20) whose first row has alphas 0, 127, 128 and 255.
    auto picture = makeSurface(4, 2);
    // The alpha is the fourth byte of a pixel, hence x * 4 + 3. The second row keeps its alpha of
    // 255 from makeSurface().
    const uint8_t alphas[4] = { 0, 127, 128, 255 };
    for (int x = 0; x < 4; ++x)
        picture->getRow(0)[x * 4 + 3] = alphas[x];
    // One layer setup and one pointer position; x and y are pointer coordinates, not positions
    // inside the layer.
    struct Case {
        int threshold;
        float scale;
        TRect<float> clip;
        int x, y;
        bool hit;
        const char* why;
    };
    // A default rectangle serves as no clip: the rows that use it expect the full 4 x 2 picture.
    const TRect<float> none;
    // Scaled twice, the layer covers columns 10 to 17 and rows 20 to 23, so pointer (17, 23) gives
    // (3.5, 1.5), which is pixel (3, 1). With the clip at 2, pointer column 10 reads picture
    // column 2, whose alpha 128 meets the threshold; unshifted it would read alpha 0 and miss.
    // 1e20 fits no integer type, and C++ leaves such a conversion undefined, so that clip has to
    // be turned down before any pixel index is made from it.
    const Case cases[] = {
        { 0, 1, none, 10, 20, true, "the top-left pixel, transparent, with no threshold" },
        { 0, 1, none, 9, 20, false, "left of the layer" },
        { 0, 1, none, 13, 21, true, "the last pixel" },
        { 0, 1, none, 14, 20, false, "just right of the last column" },
        { 0, 1, none, 10, 22, false, "just below the last row" },
        { 128, 1, none, 11, 20, false, "alpha 127 under threshold 128" },
        { 128, 1, none, 12, 20, true, "alpha 128 under threshold 128" },
        { 0, 2, none, 17, 23, true, "scaled twice: the last pixel spans 16..17" },
        { 0, 2, none, 18, 20, false, "scaled twice: beyond" },
        { 128, 1, TRect<float>(2, 0, 2, 2), 10, 20, true, "a clip shifts the picture's pixels" },
        { 0, 1, TRect<float>(2, 0, 2, 2), 12, 20, false, "a clip narrows the layer" },
        { 0, 1, TRect<float>(1e20f, 0, 2, 2), 10, 20, false, "a clip beyond any integer never hits" },
    };
    // The layers are never handed this object, so creating it is what makes it the pointer they
    // read. It has to live as long as the layers are used.
    CFakePointerInput pointer;
    for (const Case& c : cases) {
        CLayer layer;
        layer.setSurface(picture);
        layer.setLeft(10);
        layer.setTop(20);
        layer.setXScale(c.scale);
        layer.setYScale(c.scale);
        layer.setClip(c.clip);
        layer.setClickableThreshold(c.threshold);
        frame(layer);
        // The pointer moves after the frame, so hitTest() must read its place at the time of the
        // call and not one kept from the last pass.
        pointer.moveTo(c.x, c.y);
        EXPECT_EQ(layer.hitTest(), c.hit) << c.why;
    }
    CLayer empty;
    frame(empty);
    pointer.moveTo(0, 0);
    EXPECT_FALSE(empty.hitTest()) << "a layer without surface never hits";
}

// A 10 x 10 layer at the origin that logs its events.
struct SEventFixture {
    // The handlers hold this, so a copied or moved fixture would go on logging into the first one.
    // Use it where it was built.
    SEventFixture()
    {
        layer->setSurface(makeSurface(10, 10));
        for (int type = 0; type < ILayer::EVENT_COUNT; ++type)
            layer->setEventHandler(type, [this, type] { log.push_back(names[type]); });
    }
    // Plays one frame with the pointer at the given place and returns the events it caused, in the
    // order they were fired.
    std::vector<std::string> step(int x, int y)
    {
        pointer.moveTo(x, y);
        frame(*layer);
        // A press counts as new for one frame. Afterwards the button is merely held, so later
        // steps go on with a drag but do not click again.
        pointer.hold();
        // Leaves an empty log behind, so each step reports its own events only.
        return std::exchange(log, {});
    }
    using Log = std::vector<std::string>;
    // Indexed by event type, so the order has to follow the numbers of the ILayer event constants.
    const char* names[ILayer::EVENT_COUNT] = { "click", "over", "out", "dragin", "drag", "dragout" };
    // Declared before the layer, so it exists before the layer is built and is destroyed after it.
    CFakePointerInput pointer;
    std::shared_ptr<CLayer> layer = std::make_shared<CLayer>();
    Log log;
};

TEST(Layer, RolloverOncePerEntryAndClickOnDecide)
{
    SEventFixture f;
    using Log = SEventFixture::Log;
    EXPECT_EQ(f.step(50, 50), Log {});
    EXPECT_EQ(f.step(5, 5), Log { "over" });
    EXPECT_EQ(f.step(6, 6), Log {}) << "still over: no second rollover";
    f.pointer.press();
    // The click comes in the frame of the press itself, without waiting for the release.
    EXPECT_EQ(f.step(6, 6), Log { "click" });
    EXPECT_EQ(f.step(50, 5), Log { "out" });
    f.pointer.press();
    EXPECT_EQ(f.step(50, 5), Log {}) << "no click outside";
    // The button pressed outside is still held here, and carrying it onto the layer gives a
    // rollover but no click.
    EXPECT_EQ(f.step(5, 5), Log { "over" }) << "entering again";

    // With no wanted handler enabled the pointer is not followed, so a pointer that came in
    // meanwhile rolls over when the handler is enabled again.
    SEventFixture g;
    // The three drag handlers stay set and enabled, yet on a layer that is not draggable they do
    // not make it follow the pointer.
    for (int type : { ILayer::EVENT_CLICK, ILayer::EVENT_ROLLOVER, ILayer::EVENT_ROLLOUT })
        g.layer->setEventEnabled(type, false);
    EXPECT_EQ(g.step(5, 5), Log {});
    g.layer->setEventEnabled(ILayer::EVENT_ROLLOVER, true);
    EXPECT_EQ(g.step(5, 5), Log { "over" });
}

TEST(Layer, APointerAlreadyRestingOnTheLayerRollsOutWhenItLeaves)
{
    CFakePointerInput pointer;
    CLayer layer;
    layer.setSurface(makeSurface(10, 10));
    frame(layer);
    pointer.moveTo(5, 5);
    int rollouts = 0;
    // No frame runs while the pointer rests at (5, 5), so setting the handler is the one moment at
    // which the layer can learn that the pointer is already inside. Without that, leaving would
    // not count as a rollout.
    layer.setEventHandler(ILayer::EVENT_ROLLOUT, [&] { ++rollouts; });
    pointer.moveTo(20, 5);
    frame(layer);
    EXPECT_EQ(rollouts, 1);
}

TEST(Layer, DraggingStaysInItsAreaAndNeverClicks)
{
    SEventFixture f;
    using Log = SEventFixture::Log;
    f.layer->setDraggable(true);
    f.layer->setDragArea(TRect<float>(0, 0, 101, 51)); // left and top within 0..100 and 0..50
    f.pointer.press();
    // The press takes hold of the layer 5 pixels in from its left and top, and that offset is kept
    // for the whole drag. The extra parentheses keep the macro from splitting its arguments at the
    // comma inside the braces.
    EXPECT_EQ(f.step(5, 5), (Log { "over", "dragin" })) << "a press on the layer begins the drag";
    EXPECT_EQ(f.step(305, 5), (Log { "out", "drag" })) << "the pointer ran ahead of the layer";
    // Pointer 305 less the offset 5 asks for left 300, which the area cuts to 100.
    EXPECT_EQ(f.layer->getLeft(), 100);
    EXPECT_EQ(f.step(-50, 200), Log { "drag" });
    // -50 - 5 = -55 is raised to 0, and 200 - 5 = 195 is cut to 50.
    EXPECT_EQ(f.layer->getLeft(), 0);
    EXPECT_EQ(f.layer->getTop(), 50);
    EXPECT_EQ(f.step(-50, 200), Log { "drag" }) << "every frame while held, moved or not";
    f.pointer.release();
    // The layer ends at columns and rows 35 to 44, under the pointer at 40, yet this frame reports
    // no rollover.
    EXPECT_EQ(f.step(40, 40), Log { "dragout" });
    EXPECT_EQ(f.layer->getLeft(), 35) << "the release frame still follows the pointer";
    EXPECT_EQ(f.step(80, 80), Log {}) << "the drag is over";
    EXPECT_EQ(f.layer->getLeft(), 35);
}

// A parent whose only reference to its child is the one it calls through.
class CHolder : public CDisplayObject {
public:
    // Calls straight through the member, so nothing here keeps the child alive if a handler resets
    // it; update() on the layer has to hold on to itself until it is done.
    void onUpdate(const CMatrix2D& m, float a, unsigned) override { child->update(m, a); }
    std::shared_ptr<IDisplayObject> child;
};

// Handlers may take their own layer out of the tree, or clear their own slot, while they run.
TEST(Layer, AHandlerThatRemovesItsOwnLayer)
{
    CFakePointerInput pointer;
    CHolder holder;
    auto layer = std::make_shared<CLayer>();
    layer->setSurface(makeSurface(10, 10));
    std::string said;
    std::string words(100, 'x'); // owned by the handler, read after its slot was cleared
    // Clearing the slot destroys the function stored there, so the layer must be running a copy
    // for words to be still readable two lines on. The layer is captured as a raw pointer, because
    // a shared one would make it own itself and never expire.
    layer->setEventHandler(ILayer::EVENT_CLICK, [&holder, &said, words, raw = layer.get()] {
        raw->setEventHandler(ILayer::EVENT_CLICK, nullptr);
        holder.child.reset();
        said = words;
    });
    layer->setEventHandler(ILayer::EVENT_ROLLOUT, [] {});
    std::weak_ptr<CLayer> watch = layer;
    // Moving leaves the local pointer empty, so the holder has the sole reference and the reset
    // inside the handler really is the last one.
    holder.child = std::move(layer);
    pointer.moveTo(5, 5);
    pointer.press();
    holder.update(CMatrix2D(), 1);
    EXPECT_EQ(said, words);
    EXPECT_TRUE(watch.expired()) << "destroyed once its handler returned";
}

TEST(Layer, CloneSharesTheSurfaceAndCopiesTheState)
{
    auto renderer = std::shared_ptr<IGraphicsRenderer>(); // property holders have none
    CLayer layer(renderer);
    layer.setSurface(makeSurface(3, 3));
    layer.setLayerMode(ILayer::LAYER_MODE_SCREEN);
    layer.setLeft(4);
    int clicks = 0;
    layer.setEventHandler(ILayer::EVENT_CLICK, [&] { ++clicks; });
    frame(layer);
    // clone() returns an object the caller owns. With false it is a new layer of the same type
    // without the state; with true the state comes along.
    std::unique_ptr<IDisplayObject> bare(layer.clone(false));
    std::unique_ptr<IDisplayObject> full(layer.clone(true));
    auto* copy = dynamic_cast<CLayer*>(full.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSurface(), layer.getSurface());
    EXPECT_EQ(copy->getLayerMode(), ILayer::LAYER_MODE_SCREEN);
    EXPECT_EQ(copy->getLeft(), 4);
    // The handler was copied with its captured reference, so calling it on the clone raises the
    // same counter.
    copy->getEventHandler(ILayer::EVENT_CLICK)();
    EXPECT_EQ(clicks, 1);
    auto* plain = dynamic_cast<CLayer*>(bare.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getSurface(), nullptr);
    EXPECT_FALSE(plain->getEventHandler(ILayer::EVENT_CLICK));
    // A type out of range is answered with an empty handler or false, above the range as well as
    // below it.
    EXPECT_FALSE(plain->getEventHandler(99)) << "types outside the six give an empty handler";
    EXPECT_FALSE(plain->isEventEnabled(-1));
}

} // namespace
} // namespace quorvel
