#include "display/QuorvelLayer.h"

#include "core/Variables.h"
#include "render/IVideoLayer.h"
#include "render/Surface.h"
#include "render/SurfaceManager.h"
#include "tests/support/FakeRenderer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <map>

namespace quorvel {
namespace {

// Counts the uses given back, by picture.
class CCountingManager : public CSurfaceManager {
public:
    CCountingManager()
        : CSurfaceManager(nullptr, nullptr, -1)
    {
    }
    // Does not call the base class, so nothing but the count changes. A surface never given back
    // reads as 0, because the map creates missing entries at zero.
    void releaseSurface(const ISurface* surface) override { ++released[surface]; }
    std::map<const ISurface*, int> released;
};

// The pixels are left unfilled: the tests here look at sizes and at which surface is held, never
// at colours.
std::shared_ptr<CSurface> picture(int w, int h, int format = ISurface::FORMAT_ARGB32)
{
    auto s = std::make_shared<CSurface>();
    s->create(w, h, format, 0);
    return s;
}

std::shared_ptr<CLayer> layerWith(const std::shared_ptr<ISurface>& surface)
{
    auto layer = std::make_shared<CLayer>();
    layer->setSurface(surface);
    return layer;
}

// One layer takes each text in turn and writes it back under the prefix "v.". Scales travel as a
// percentage and are cut, not rounded, on the way out.
TEST(QuorvelLayerTest, PropertyTextsRoundTrip)
{
    auto layer = layerWith(picture(10, 10));
    CVariables vars;
    const struct {
        const char* key;
        const char* written;
        int read;
        const char* why;
    } cases[] = {
        { "xscale", "53", 52, "53/100 in single precision times 100 truncates" },
        { "xscale", "59", 58, "the same" },
        { "yscale", "105", 104, "the same above 100" },
        { "left", "-12.9", -12, "truncated toward zero" },
    };
    for (const auto& c : cases) {
        applyLayerProperties(layer, { { c.key, c.written } });
        writeLayerProperties(layer, vars, "v.");
        EXPECT_EQ(vars.getInt(std::string("v.") + c.key), c.read) << c.why;
    }
    // Unlike the scales, an alpha must come back unchanged for each of the 256 values, although
    // the layer keeps it as a fraction where 1 is opaque.
    for (int alpha = 0; alpha <= 255; ++alpha) {
        applyLayerProperties(layer, { { "alpha", std::to_string(alpha) } });
        writeLayerProperties(layer, vars, "v.");
        ASSERT_EQ(vars.getInt("v.alpha"), alpha);
    }
}

TEST(QuorvelLayerTest, FlagsClipAndModesFollowTheirTextRules)
{
    auto layer = layerWith(picture(10, 10));
    // Of these texts just "0" switches the flag off; the word "false" and the empty text switch it
    // on. The same layer is used throughout, so the "0" row really has to turn off what the row
    // before turned on.
    const struct {
        const char* value;
        bool on;
    } flags[] = { { "false", true }, { "", true }, { "0", false }, { "1", true } };
    for (const auto& f : flags) {
        applyLayerProperties(layer, { { "reversex", f.value } });
        EXPECT_EQ(layer->getReverseX(), f.on) << '"' << f.value << '"';
    }

    // The pieces are left, top, width and height, so the width is the third. A text with too few
    // pieces is dropped whole: "10,10,100" does not bring its 100 in.
    applyLayerProperties(layer, { { "clip", "1,2,3,4" } });
    EXPECT_EQ(layer->getClip().width, 3);
    applyLayerProperties(layer, { { "clip", "10,10,100" } });
    EXPECT_EQ(layer->getClip().width, 3) << "three pieces change nothing";
    applyLayerProperties(layer, { { "clip", "0,0,0,0" } });
    EXPECT_EQ(layer->getClip().width, 0) << "the empty clip";

    applyLayerProperties(layer, { { "layermode", "screen" } });
    EXPECT_EQ(layer->getLayerMode(), ILayer::LAYER_MODE_SCREEN);
    applyLayerProperties(layer, { { "layermode", "subtract" } });
    EXPECT_EQ(layer->getLayerMode(), ILayer::LAYER_MODE_SCREEN) << "unknown modes change nothing";
    // The colour is read as hexadecimal digits without a prefix.
    applyLayerProperties(layer, { { "colormultiply", "ff8000" } });
    EXPECT_EQ(layer->getColorMultiply(), 0xff8000);
}

TEST(QuorvelLayerTest, ShaderConstantsAndNumbersIgnoreTheLocale)
{
    // A locale with a decimal comma must not change how numbers read or print.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next setlocale() call may overwrite the string that the first
    // one returned.
    const std::string saved = old ? old : "C";
    // Under this locale the C library's number functions print 0.5 as "0,5" and stop reading
    // "0.25" at the point. If the locale is not installed, the call fails and the current one
    // stays in force.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    auto layer = layerWith(picture(10, 10));
    // shaderconstant lists names, and each name is looked up as a further key of the same map.
    // "missing" has no such key and is left out, so c1 moves up to index 1 and the size is 2.
    applyLayerProperties(layer, { { "shaderconstant", "c0,missing,c1" }, { "c0", "1,0.5" }, { "c1", "2" },
                                  { "clip", "0.25,0,10,10" } });
    CVariables vars;
    writeLayerProperties(layer, vars, "p.");
    EXPECT_EQ(vars.getInt("p.shaderconstant.size"), 2);
    EXPECT_EQ(vars.getString("p.shaderconstant.0.name"), "c0");
    EXPECT_EQ(vars.getString("p.shaderconstant.0.data.1"), "0.5");
    EXPECT_EQ(vars.getString("p.shaderconstant.1.name"), "c1");
    EXPECT_EQ(vars.getString("p.clip"), "0.25,0,10,10");
    EXPECT_EQ(vars.getInt("p.surfacewidth"), 10);

    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above use EXPECT and not ASSERT so that a failure still reaches this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(QuorvelLayerTest, GroupsPassEventSwitchesToTheirChildrenAndSinglePagesEditAtOnce)
{
    auto renderer = std::make_shared<CFakeRenderer>();
    CQuorvelLayer group(renderer, nullptr);
    auto child = std::make_shared<CQuorvelLayer>(renderer, nullptr, layerWith(picture(4, 4)));
    // Children are set on the group's back page; flip() brings them to the front.
    group.setChild("c", child);
    group.flip();
    group.setEventEnabled(ILayer::EVENT_CLICK, false);
    EXPECT_FALSE(child->isEventEnabled(ILayer::EVENT_CLICK));
    EXPECT_TRUE(group.getBackLayer()->isEventEnabled(ILayer::EVENT_CLICK)) << "the group page keeps its own";

    // The last argument asks for one page, so the page being edited is the page being shown.
    CQuorvelLayer message(renderer, nullptr, layerWith(picture(4, 4)), 1);
    message.setProperties({ { "left", "30" } });
    EXPECT_EQ(message.getLeft(), 30) << "a single-page layer changes without a flip";

    CQuorvelLayer plain(renderer, nullptr, layerWith(picture(4, 4)));
    plain.setProperties({ { "left", "30" } });
    // With two pages the new left waits on the back page, and getLeft() still answers from the
    // front until a flip.
    EXPECT_EQ(plain.getLeft(), 0);
}

TEST(QuorvelLayerTest, LentPicturesGoBackOnceEach)
{
    auto manager = std::make_shared<CCountingManager>();
    auto renderer = std::make_shared<CFakeRenderer>();
    auto shown = picture(8, 8);
    auto mask = picture(8, 8, ISurface::FORMAT_GRAY8);
    {
        auto layer = layerWith(shown);
        layer->setMaskSurface(mask);
        // The closing brace destroys the node, and that is when the pictures go back to the
        // manager.
        CQuorvelLayer node(renderer, manager, layer);
        // Asking for the back page to edit it makes a second CLayer holding the same two surfaces.
        // Giving them back once per page would count 2 here.
        node.getBackLayerForEdit()->setLeft(3); // the clone shares both pictures
    }
    EXPECT_EQ(manager->released[shown.get()], 1);
    EXPECT_EQ(manager->released[mask.get()], 1);
}

// A movie that counts its steps. update() tells whether a new frame has come; isPlaying() stays
// false, so the counts below show that stepping does not depend on it.
class CFakeVideo : public IVideoLayer {
public:
    bool update() override
    {
        ++updates;
        return newFrame;
    }
    bool isPlaying() override { return false; }
    void setFinishedCallback(std::function<void()>) override { }
    int updates = 0;
    bool newFrame = true;
};

TEST(QuorvelLayerTest, MoviesStepWhereTheDrawingReachesThem)
{
    struct Case {
        const char* why;
        std::function<void(CQuorvelLayer& group, CQuorvelLayer& node)> arrange;
        bool back; // the movie is on the back page alone, and the back pages are stepped
        int updates;
    };
    // Size, visibility and the groups above decide whether a movie is stepped. A group's alpha of
    // 0 stops the movies in it, while the movie's own alpha of 0 does not.
    const Case cases[] = {
        { "a shown movie", [](CQuorvelLayer&, CQuorvelLayer&) { }, false, 1 },
        { "a layer scaled to nothing shows no movie", [](CQuorvelLayer&, CQuorvelLayer& n) { n.setXScale(0); }, false, 0 },
        { "nor does a hidden one", [](CQuorvelLayer&, CQuorvelLayer& n) { n.setVisible(false); }, false, 0 },
        { "nor one in a hidden group", [](CQuorvelLayer& g, CQuorvelLayer&) { g.setVisible(false); }, false, 0 },
        { "nor one in a transparent group", [](CQuorvelLayer& g, CQuorvelLayer&) { g.setAlpha(0); }, false, 0 },
        { "a movie's own opacity does not stop it", [](CQuorvelLayer&, CQuorvelLayer& n) { n.setAlpha(0); }, false, 1 },
        { "the back pages step the movies placed there", [](CQuorvelLayer&, CQuorvelLayer&) { }, true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto renderer = std::make_shared<CFakeRenderer>();
        auto video = std::make_shared<CFakeVideo>();
        CQuorvelLayer root(renderer, nullptr);
        auto node = std::make_shared<CQuorvelLayer>(renderer, nullptr, layerWith(picture(4, 4)),
                                                    std::shared_ptr<IVideoLayer>(video));
        // The path creates the group "g" on the way, and it exists on the root's back page alone
        // until flip().
        root.setChild("g.mv", node);
        if (!c.back)
            root.flip();
        auto group = std::dynamic_pointer_cast<CQuorvelLayer>(root.findLayer("g"));
        ASSERT_TRUE(group);
        c.arrange(*group, *node);
        root.stepVideos(1.0f, false);
        // In the back-page case both calls are made and the total must be 1, so the step over the
        // front pages before it must not reach this movie.
        if (c.back)
            root.stepVideos(1.0f, true);
        EXPECT_EQ(video->updates, c.updates);
    }
}

TEST(QuorvelLayerTest, AMovieMarksItsLayerChangedOnlyForANewFrame)
{
    auto renderer = std::make_shared<CFakeRenderer>();
    auto video = std::make_shared<CFakeVideo>();
    CQuorvelLayer node(renderer, nullptr, layerWith(picture(4, 4)), std::shared_ptr<IVideoLayer>(video));
    // Rendering and clearing drops the bits of a new node, so a DIRTY_CONTENT seen later can come
    // only from stepVideos().
    node.render(CMatrix2D(), 1.0f);
    node.clearDirtyFlags();
    video->newFrame = false;
    node.stepVideos(1.0f, false);
    EXPECT_EQ(node.getDirtyFlags() & IDisplayObject::DIRTY_CONTENT, 0u) << "between two frames";
    video->newFrame = true;
    node.stepVideos(1.0f, false);
    EXPECT_NE(node.getDirtyFlags() & IDisplayObject::DIRTY_CONTENT, 0u) << "a new frame reached the picture";
    // The movie is asked in both steps; its answer decides only whether the layer is marked.
    EXPECT_EQ(video->updates, 2);
}

// The start of the path is part of the result: "g", "g.a", "g.h" and "g.h.b" make four. There is
// no flip() here, so the layers are found on the back page.
TEST(QuorvelLayerTest, CollectingNamesAWholeSubtree)
{
    auto renderer = std::make_shared<CFakeRenderer>();
    CQuorvelLayer root(renderer, nullptr);
    root.setChild("g.a", std::make_shared<CQuorvelLayer>(renderer, nullptr, layerWith(picture(2, 2))));
    root.setChild("g.h.b", std::make_shared<CQuorvelLayer>(renderer, nullptr, layerWith(picture(2, 2))));
    CQuorvelLayer::LayerLookup found;
    root.collectLayersByPath("g", found);
    EXPECT_EQ(found.size(), 4u);
    EXPECT_TRUE(found.count("g") && found.count("g.a") && found.count("g.h") && found.count("g.h.b"));
    EXPECT_EQ(found.at("g.h")->getKind(), CLayerSet::KIND_GROUP) << "groups made on the way are engine layers";
}

} // namespace
} // namespace quorvel
