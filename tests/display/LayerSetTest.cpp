/*
 * Checks the tree of named layers: how names are ordered and dotted paths resolved, how edits wait
 * on a back page until flip, and how a group is drawn either child by child or through an
 * intermediate surface. Most tests build small trees from pictureLayer and single on a fake
 * renderer. Children are set on the back page, so a group has to be flipped before it is rendered.
 * The last tests read screen pixels, where the two ways of drawing give different colours.
 */
#include "display/LayerSet.h"

#include "core/Charset.h"

#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

// The surface is created here directly, not through the renderer, so pictures do not count in the
// renderer's surfacesMade.
std::shared_ptr<CLayer> pictureLayer(const std::shared_ptr<IGraphicsRenderer>& renderer, int w, int h, float left = 0,
                                     float top = 0)
{
    auto surface = std::make_shared<CSurface>();
    surface->create(w, h, ISurface::FORMAT_ARGB32, 0);
    auto layer = std::make_shared<CLayer>(renderer);
    layer->setSurface(surface);
    layer->setLeft(left);
    layer->setTop(top);
    return layer;
}

// Wraps one picture in a set of its own, since the children of a set are sets too. Such a node
// holds a layer and cannot take children.
std::shared_ptr<CLayerSet> single(const std::shared_ptr<IGraphicsRenderer>& renderer, int w = 4, int h = 4,
                                  float left = 0, float top = 0)
{
    return std::make_shared<CLayerSet>(renderer, pictureLayer(renderer, w, h, left, top));
}

std::vector<std::string> namesOf(const CLayerSet::LayerMap& map)
{
    std::vector<std::string> names;
    for (const auto& [name, child] : map)
        names.push_back(name);
    return names;
}

TEST(LayerSetTest, NumberNamesComeFirstByValueAndTheOrderIsStrict)
{
    CLayerSet::LayerMap map;
    // Nine names make eight keys: "-" finds the entry of "0", and the map keeps the key text that
    // was inserted first.
    for (const char* name : { "b", "10", "1a", "2", "-3", "a", "0", "-", "99999999999999999999" })
        map[name] = nullptr;
    EXPECT_EQ(namesOf(map), (std::vector<std::string> { "-3", "0", "2", "10", "99999999999999999999", "1a", "a", "b" }))
        << "\"-\" is the number 0, so it joins \"0\"; a 20-digit name does not overflow";

    map["1"] = nullptr;
    map["01"] = nullptr;
    // "1" added the ninth key, and "01" then found the same entry, as names that read as numbers
    // are compared by value.
    EXPECT_EQ(map.size(), 9u) << "01 and 1 are one key";
    EXPECT_EQ(map.count("001"), 1u);

    // The cycle that a mixed numeric and byte-wise rule would form: 2 < 10 < 1a < 2.
    const LayerNameLess less;
    EXPECT_TRUE(less("2", "10"));
    EXPECT_TRUE(less("10", "1a"));
    EXPECT_TRUE(less("2", "1a"));
    EXPECT_FALSE(less("1a", "2"));
}

TEST(LayerSetTest, PathsCreateGroupsAndStopAtSingleLayers)
{
    auto renderer = std::make_shared<CFakeRenderer>();
    CLayerSet root(renderer);
    root.setChild("a.b", nullptr);
    EXPECT_TRUE(root.getBackChildren().empty()) << "removing under a missing path makes nothing";

    root.setChild("a.b", single(renderer));
    // Found without a flip, so lookup works on the back page. The missing group "a" was made on
    // the way to "a.b".
    auto a = root.findLayer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getKind(), CLayerSet::KIND_GROUP);
    EXPECT_NE(root.findLayer("a.b"), nullptr);

    root.setChild("x", single(renderer));
    EXPECT_EQ(root.findLayer("x.y"), nullptr) << "a single layer has no children";
    // The call is dropped without an error, and the single layer stays as it was.
    root.setChild("x.y", single(renderer));
    EXPECT_EQ(root.findLayer("x.y"), nullptr) << "and gets none";

    // A Shift_JIS name whose trail byte is '.' (0x2E cannot be a trail byte, but 0x5C-like bytes
    // can): splitting happens only on character boundaries.
    root.setEncoding(CHARSET_SHIFT_JIS);
    root.setChild("\x83\x5C.c", single(renderer));
    // The bytes 0x83 0x5C form one character, and the dot after it is a real separator, so this is
    // child "c" in a group with a one-character name.
    EXPECT_NE(root.findLayer("\x83\x5C.c"), nullptr);
}

TEST(LayerSetTest, BackEditsStayOffTheScreenUntilFlip)
{
    auto renderer = std::make_shared<CFakeRenderer>();
    CLayerSet root(renderer);
    root.setChild("1", single(renderer));
    root.flip();

    // A weak pointer, because a shared one would itself keep the layer alive and hide whether the
    // flip released it.
    std::weak_ptr<CLayerSet> removed = root.findLayer("1");
    root.setChild("1", nullptr);
    EXPECT_EQ(root.getChildren().size(), 1u) << "still on the screen";
    EXPECT_TRUE(root.getBackChildren().empty());
    root.flip();
    EXPECT_TRUE(root.getChildren().empty());
    EXPECT_TRUE(removed.expired()) << "released by the flip";

    auto node = single(renderer);
    node->setLeft(5);
    EXPECT_EQ(node->getBackLayer()->getLeft(), 5) << "while shared, both pages move";
    // Asking for the back layer to edit ends the sharing, so from here left can differ between the
    // pages: 5 on the screen, 9 behind it until the flip.
    node->getBackLayerForEdit()->setLeft(9);
    EXPECT_EQ(node->getLeft(), 5) << "an edited back page is not on the screen";
    node->setTop(3);
    EXPECT_EQ(node->getBackLayer()->getTop(), 3) << "setters on the set reach both pages";
    node->flip();
    EXPECT_EQ(node->getLeft(), 9);
}

TEST(LayerSetTest, IntermediateRenderComposesAtTheClipOrigin)
{
    auto renderer = std::make_shared<CFakeRenderer>(320, 240);
    CLayerSet group(renderer);
    group.setChild("c", single(renderer, 300, 300));
    group.flip();
    group.setIntermediateRender(true);
    // The child is 300 by 300 and the screen 320 by 240, so a surface of 100 by 50 can only come
    // from the clip.
    group.setClip(TRect<float>(10, 20, 100, 50));
    group.render(CMatrix2D(), 1.0f);

    const auto surface = group.getSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getWidth(), 100);
    EXPECT_EQ(surface->getHeight(), 50);
    EXPECT_EQ(surface->getFlags(), ISurface::FLAG_RENDER_TARGET);
    EXPECT_EQ(renderer->getRenderTarget(), renderer->screen.get()) << "the target is restored";
    EXPECT_EQ(renderer->getClearPending(), 0);
}

TEST(LayerSetTest, ShrunkenGroupsShowOnlyTheirCurrentBoundsAndFarChildrenAreNotComposed)
{
    auto renderer = std::make_shared<CFakeRenderer>(320, 240);
    CLayerSet group(renderer);
    group.setChild("c", single(renderer, 200, 100));
    group.flip();
    group.setIntermediateRender(true);
    group.render(CMatrix2D(), 1.0f);
    ASSERT_NE(group.getSurface(), nullptr);
    EXPECT_EQ(group.getSurface()->getWidth(), 200);

    // Replaces the child of the same name with a smaller one. The group now needs 50 by 40, which
    // fits in the surface it already has.
    group.setChild("c", single(renderer, 50, 40));
    group.flip();
    group.render(CMatrix2D(), 1.0f);
    EXPECT_EQ(group.getSurface()->getWidth(), 200) << "the surface is reused, never shrunk";

    CLayerSet far(renderer);
    far.setChild("c", single(renderer, 10, 10, 1e6f, 0));
    far.flip();
    far.setIntermediateRender(true);
    // Counted right before the render, so only surfaces requested by that render can change the
    // number.
    const int before = renderer->surfacesMade;
    far.render(CMatrix2D(), 1.0f);
    EXPECT_EQ(renderer->surfacesMade, before) << "a group a million pixels wide asks for no surface";
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Two overlapping opaque squares in a group at half opacity, drawn on the CPU: drawn directly the
// lower square shows through the upper one; composed first, it does not.
TEST(LayerSetTest, GroupOpacityAppliesPerChildOrOnceToTheComposite)
{
    for (bool intermediate : { false, true }) {
        auto renderer = std::make_shared<CFakeRenderer>(40, 20);
        // Opaque black below, so any red or blue read back comes from the squares alone.
        renderer->screen->fill(0xff000000);
        CLayerSet group(renderer);
        auto red = pictureLayer(renderer, 10, 10, 0, 0);
        red->getSurface()->fill(0xffff0000);
        auto blue = pictureLayer(renderer, 10, 10, 5, 0);
        blue->getSurface()->fill(0xff0000ff);
        group.setChild("1", std::make_shared<CLayerSet>(renderer, red));
        group.setChild("2", std::make_shared<CLayerSet>(renderer, blue));
        group.flip();
        group.setAlpha(0.5f);
        group.setIntermediateRender(intermediate);
        group.update(CMatrix2D(), 1.0f);
        group.render(CMatrix2D(), 1.0f);

        // x = 7 lies in both squares, which span 0 to 9 and 5 to 14. Drawn directly, red is halved
        // to 127 and halved again under blue to 63. Composed first, blue covers red fully, and
        // halving the composite gives blue 127 and red 0.
        const unsigned overlap = renderer->screen->getPixel({ 7, 5 });
        const unsigned redPart = (overlap >> 16) & 0xff;
        const unsigned bluePart = overlap & 0xff;
        EXPECT_NEAR(static_cast<int>(bluePart), 127, 1) << "intermediate " << intermediate;
        if (intermediate)
            EXPECT_EQ(redPart, 0u) << "the composite hides the lower square";
        else
            EXPECT_NEAR(static_cast<int>(redPart), 63, 1) << "each child at half opacity";
        // x = 2 is covered by red only, so both ways of drawing must agree there.
        EXPECT_NEAR(static_cast<int>((renderer->screen->getPixel({ 2, 5 }) >> 16) & 0xff), 127, 1);
    }
}


// A composed group that shrinks reuses its larger surface: the old, larger picture must not show.
TEST(LayerSetTest, AShrunkenCompositeShowsNoStalePixels)
{
    auto renderer = std::make_shared<CFakeRenderer>(300, 20);
    CLayerSet group(renderer);
    auto wide = pictureLayer(renderer, 200, 10);
    wide->getSurface()->fill(0xffff0000);
    group.setChild("c", std::make_shared<CLayerSet>(renderer, wide));
    group.flip();
    group.setIntermediateRender(true);
    group.render(CMatrix2D(), 1.0f);
    // Shows that the wide picture really reached x = 150, without which the last check would prove
    // nothing. The margin of one allows for rounding.
    EXPECT_GE((renderer->screen->getPixel({ 150, 5 }) >> 16) & 0xff, 254u);

    auto narrow = pictureLayer(renderer, 50, 10);
    narrow->getSurface()->fill(0xff0000ff);
    group.setChild("c", std::make_shared<CLayerSet>(renderer, narrow));
    group.flip();
    // The screen is wiped by hand, so red at x = 150 after this could only come from the reused
    // surface.
    renderer->screen->fill(0xff000000);
    group.render(CMatrix2D(), 1.0f);
    EXPECT_GE(renderer->screen->getPixel({ 20, 5 }) & 0xff, 254u);
    EXPECT_EQ(renderer->screen->getPixel({ 150, 5 }) & 0xffffff, 0u) << "nothing of the old picture";
}

} // namespace
} // namespace quorvel
