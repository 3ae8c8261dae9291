// The model's render target and its layer on the GPU renderer, the refusal under the software
// renderer, and the engine object's Live2D methods on a real layer tree.
#include "display/QuorvelLayer.h"
#include "live2d/JsonLive2dRuntime.h"
#include "live2d/Live2dFramework.h"
#include "live2d/Live2dLayer.h"
#include "live2d/Live2dLuaApi.h"
#include "live2d/Live2dModel.h"
#include "live2d/Live2dModelClass.h"
#include "live2d/Live2dSurface.h"
#include "tests/live2d/Live2dFixture.h"
#include "tests/lua/LuaRunner.h"
#include "tests/render/GpuTestRenderer.h"
#include "tests/support/FakeRenderer.h"

#include <gtest/gtest.h>
#include <luabind/luabind.hpp>

namespace quorvel {
namespace {

// The JSON runtime with a canvas, as a runtime that reads the model file reports one.
class CCanvasRuntime : public CJsonLive2dRuntime {
public:
    // A decorator over the JSON model: every call is forwarded to inner except getCanvasInfo, so
    // parameters and part opacities behave as in the plain runtime and only the canvas size
    // differs.
    class CCanvasModel : public ILive2dRuntime::IModel {
    public:
        // Takes ownership of the model. The forwarding methods dereference inner without a check,
        // so it must not be null; loadModel below sees to that.
        explicit CCanvasModel(std::unique_ptr<IModel> inner_)
            : inner(std::move(inner_))
        {
        }
        float getParameter(const std::string& id) const override { return inner->getParameter(id); }
        void setParameter(const std::string& id, float t, float w) override { inner->setParameter(id, t, w); }
        void addParameter(const std::string& id, float d, float w) override { inner->addParameter(id, d, w); }
        void multiplyParameter(const std::string& id, float f, float w) override { inner->multiplyParameter(id, f, w); }
        float getPartOpacity(const std::string& id) const override { return inner->getPartOpacity(id); }
        void setPartOpacity(const std::string& id, float o) override { inner->setPartOpacity(id, o); }
        void saveParameters() override { inner->saveParameters(); }
        void loadParameters() override { inner->loadParameters(); }
        // The fractions tell truncation from rounding: 30.7 must become 30, where rounding to
        // nearest would give 31, and 20.2 must become 20, where rounding up would give 21.
        TCanvasInfo getCanvasInfo() const override { return { 30.7f, 20.2f, 10 }; }
        void update() override { inner->update(); }

    private:
        std::unique_ptr<IModel> inner;
    };
    std::unique_ptr<IModel> loadModel(const Bytes& bytes) override
    {
        // The qualified call reaches the base class; an unqualified one would recurse into this
        // override.
        auto model = CJsonLive2dRuntime::loadModel(bytes);
        // A failed load stays null instead of being wrapped, so the caller still sees the failure.
        return model ? std::make_unique<CCanvasModel>(std::move(model)) : nullptr;
    }
};

class Live2dSurfaceTest : public CGpuTest {
protected:
    void SetUp() override
    {
        CGpuTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be checked
        // here before the renderer is made.
        if (IsSkipped())
            return;
        ASSERT_TRUE(makeRenderer());
        surfaces = files->makeSurfaceManager(renderer);
    }
    void TearDown() override
    {
        // The factory is set through a static method and outlives the fixture, so a test that
        // installed CCanvasRuntime would otherwise pass it on to the next one.
        CLive2dFramework::setRuntimeFactory(nullptr);
        // The manager was made from the renderer, so it is released before the base class tears
        // down. After a skipped SetUp it is still empty and the reset does nothing.
        surfaces.reset();
        CGpuTest::TearDown();
    }
    std::shared_ptr<CLive2dSurface> loadedSurface(int width, int height)
    {
        auto surface = CLive2dSurface::make(renderer, surfaces);
        // loadModel returns true on failure. EXPECT is used because ASSERT macros need a function
        // returning void.
        EXPECT_FALSE(surface->loadModel(files->openSettings(), width, height, ""));
        return surface;
    }

    // Built with the fixture object, before SetUp runs, because SetUp already calls
    // makeSurfaceManager on it.
    std::unique_ptr<test::CLive2dModelFolder> files = std::make_unique<test::CLive2dModelFolder>();
    std::shared_ptr<test::CRecordingSurfaceManager> surfaces;
};

TEST_F(Live2dSurfaceTest, SizeZeroTakesTheCanvasAndAFailedLoadLeavesNoModel)
{
    auto given = loadedSurface(40, 30);
    EXPECT_EQ(given->getWidth(), 40);
    EXPECT_TRUE(given->isRenderTarget());
    EXPECT_EQ(given->getFormat(), ISurface::FORMAT_ARGB32);

    // One zero is enough to drop both given sizes: the height comes out as the texture's 4, not
    // the 30 passed in.
    auto fromTexture = loadedSurface(0, 30);
    EXPECT_EQ(fromTexture->getWidth(), 8) << "this runtime has no canvas: the texture's size stands in";
    EXPECT_EQ(fromTexture->getHeight(), 4);

    given.reset();
    fromTexture.reset();
    CLive2dFramework::setRuntimeFactory([] { return std::make_unique<CCanvasRuntime>(); });
    auto fromCanvas = loadedSurface(0, 0);
    EXPECT_EQ(fromCanvas->getWidth(), 30) << "the canvas in pixels, truncated";
    EXPECT_EQ(fromCanvas->getHeight(), 20);

    // The settings file itself still opens; only the model file it names is missing, so the
    // failure happens inside loadModel.
    files->settings["FileReferences"]["Moc"] = "gone.moc3";
    files->saveSettings();
    auto failed = CLive2dSurface::make(renderer, surfaces);
    EXPECT_TRUE(failed->loadModel(files->openSettings(), 0, 0, ""));
    EXPECT_EQ(failed->getModel(), nullptr);
    failed->drawModel(); // nothing to draw, nothing happens
}

TEST_F(Live2dSurfaceTest, TheLayerClearsItsTargetEveryDrawingAndIsAlwaysDirty)
{
    auto surface = loadedSurface(8, 8);
    surface->beginCpuAccess();
    // Opaque green makes a missing clear visible, as every pixel would stay nonzero.
    surface->fill(0xFF00FF00u);
    auto layer = std::make_shared<CLive2dLayer>(renderer);
    layer->setModelSurface(surface);
    // A second surface is offered on purpose; the layer has to ignore it and keep the model's
    // target.
    layer->setSurface(renderer->createSurface());
    EXPECT_EQ(layer->getSurface(), surface) << "only setModelSurface changes the picture";

    renderer->beginFrame();
    renderer->setRenderTarget(nullptr);
    renderer->clear();
    layer->update(CMatrix2D(), 1);
    layer->render(CMatrix2D(), 1);
    EXPECT_EQ(renderer->getRenderTarget(), nullptr) << "the screen is the target again";
    for (uint32_t pixel : pixelsOf(*surface))
        ASSERT_EQ(pixel, 0u) << "the target was cleared to transparent, and the mesh is not drawn";
    // The mask drops the alpha byte, so only the screen's colour is compared with black.
    for (uint32_t pixel : screen())
        ASSERT_EQ(pixel & 0xFFFFFFu, 0u) << "compositing the empty target leaves the screen as it was";

    layer->clearDirtyFlags();
    layer->setAlpha(0);
    // This second clear wipes whatever setAlpha marked, so the content flag found next can only
    // come from the layer reporting itself dirty.
    layer->clearDirtyFlags();
    EXPECT_NE(layer->getDirtyFlags() & IDisplayObject::DIRTY_CONTENT, 0u) << "also at opacity 0";
}

TEST_F(Live2dSurfaceTest, AClonedLayerDrawsTheSameModelIntoItsOwnTarget)
{
    auto layer = std::make_shared<CLive2dLayer>(renderer);
    layer->setModelSurface(loadedSurface(8, 8));
    // clone returns a raw pointer that the caller owns; the cast pointer below merely borrows it.
    std::unique_ptr<IDisplayObject> copy(layer->clone(true));
    auto* clone = dynamic_cast<CLive2dLayer*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->getModelSurface(), layer->getModelSurface());
    EXPECT_EQ(clone->getModelSurface()->getModel(), layer->getModelSurface()->getModel());
    // The clone's visible picture must be its own target, not the one belonging to the original.
    EXPECT_EQ(clone->getSurface(), clone->getModelSurface());
    EXPECT_EQ(clone->getModelSurface()->getWidth(), 8);
}

TEST_F(Live2dSurfaceTest, ProjectionKeepsTheCanvasAspect)
{
    CLive2dFramework::setRuntimeFactory([] { return std::make_unique<CCanvasRuntime>(); });
    const struct {
        int width, height;
        float x, y;
    } cases[] = {
        { 20, 40, 1.0f, 0.5f }, // a wide canvas in a tall target keeps its width
        { 40, 20, 0.5f, 1.0f },
    };
    for (const auto& c : cases) {
        auto surface = loadedSurface(c.width, c.height);
        // Element 12 is the x translation of a column-major matrix. With the model matrix applied
        // first, the projection scales it: 0.25 * 1.0 = 0.25 in the first case and 0.25 * 0.5 =
        // 0.125 in the second. The opposite order would leave 0.25 in both, so the second case is
        // the one that tells them apart.
        surface->getModel()->getModelMatrix()[12] = 0.25f;
        renderer->beginFrame();
        surface->drawModel();
        // The axis of the longer side shrinks by shorter over longer: for 20x40, x stays 1 and y
        // becomes 20 / 40 = 0.5.
        EXPECT_FLOAT_EQ(surface->getLastMvp()[0], c.x) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(surface->getLastMvp()[5], c.y);
        EXPECT_FLOAT_EQ(surface->getLastMvp()[12], 0.25f * c.x) << "the model matrix applies first";
    }
}

TEST_F(Live2dSurfaceTest, SoftwareRenderingRefusesTheSurfaceWithALogLine)
{
    EXPECT_EQ(CLive2dSurface::make(std::make_shared<CFakeRenderer>(), surfaces), nullptr);
    // Fatal on purpose, since back() on an empty container is undefined.
    ASSERT_FALSE(files->messages.empty());
    EXPECT_NE(files->messages.back().find("GPU renderer"), std::string::npos);
}

TEST_F(Live2dSurfaceTest, EngineObjectMethodsMakeAndFindLive2dLayers)
{
    auto root = std::make_shared<CQuorvelLayer>(renderer, surfaces);
    std::vector<std::string> lines;
    // The closures made by bind keep only a pointer to this host, and its log callback refers to
    // lines. Both are declared before the Lua state, so they are destroyed after it.
    TLive2dHost host { renderer, surfaces, root,
        [](const std::string& name) -> std::shared_ptr<CFile> {
            auto file = std::make_shared<CFile>();
            // open returns a true value on failure, so a missing file is reported as a null
            // pointer.
            return file->open(name.c_str()) ? nullptr : file;
        },
        [&](int level, const std::string& text) { lines.push_back(std::to_string(level) + " " + text); } };
    test::LuaRunner lua;
    luabind::open(lua.L);
    registerLive2dClass(lua.L);
    // The host travels as an upvalue, as the engine object's binding would carry itself.
    auto bind = [&](const char* name, int (*f)(lua_State*, int, const TLive2dHost&)) {
        *static_cast<TLive2dHost**>(lua_newuserdata(lua.L, sizeof(TLive2dHost*))) = &host;
        lua_pushlightuserdata(lua.L, reinterpret_cast<void*>(f));
        // Only a lambda without captures converts to a lua_CFunction, so the host pointer and the
        // function pointer arrive as upvalues 1 and 2.
        lua_pushcclosure(lua.L, [](lua_State* L) {
            auto* call = reinterpret_cast<int (*)(lua_State*, int, const TLive2dHost&)>(
                lua_touserdata(L, lua_upvalueindex(2)));
            return call(L, 1, **static_cast<TLive2dHost**>(lua_touserdata(L, lua_upvalueindex(1))));
        }, 2);
        lua_setglobal(lua.L, name);
    };
    bind("createLive2dLayer", luaCreateLive2dLayer);
    bind("getLive2dLayer", luaGetLive2dLayer);
    bind("enableLive2dLog", luaEnableLive2dLog);

    // The last four calls are wrong in different ways: a missing file, a string for the table, an
    // unknown id and a string for the flag. Each must log one line and return normally, because a
    // raised Lua error would fail the comparison with the empty string. The global m is kept for
    // the second script.
    ASSERT_EQ(lua.run("m = createLive2dLayer({id = 'chara', file = 'model/m.model3.json', width = 16, height = 16})\n"
                      "text = tostring(m)\n"
                      "assert(getLive2dLayer({id = 'chara'}) ~= nil)\n"
                      "createLive2dLayer({id = 'x', file = 'model/none.model3.json'})\n"
                      "createLive2dLayer('chara')\n"
                      "getLive2dLayer({id = 'nobody'})\n"
                      "enableLive2dLog('yes')\n"),
        "");
    EXPECT_EQ(lua.string("text"), "Live2D Model");
    ASSERT_TRUE(root->findLayer("chara"));
    EXPECT_NE(std::dynamic_pointer_cast<CLive2dSurface>(root->findLayer("chara")->getSurface()), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string> { "1 createLive2dLayerで対象のファイルが見つかりません",
                         "1 createLive2dLayerの引数が不正です", "1 指定されたレイヤーが見つかりません",
                         "1 enableLive2dLogの引数が不正です" }));

    // A picture layer is not a Live2D one; a failed load still makes the layer, showing nothing.
    root->setChild("picture", std::make_shared<CQuorvelLayer>(renderer, surfaces, renderer->createLayer()));
    files->write("model/bad.model3.json", R"({"FileReferences":{"Moc":"gone.moc3"}})");
    lines.clear();
    // Two lines are expected from seven statements: the picture lookup logs one, and setEyeBlink
    // logs one while logging is on. The broken load adds none here, and the extra next key does
    // not stop chara from being found.
    ASSERT_EQ(lua.run("assert(getLive2dLayer({id = 'picture'}) == nil)\n"
                      "assert(createLive2dLayer({id = 'broken', file = 'model/bad.model3.json'}) == nil)\n"
                      "assert(getLive2dLayer({id = 'chara', next = true}) ~= nil)\n"
                      "enableLive2dLog(true)\n"
                      "m:setEyeBlink('x')\n"
                      "enableLive2dLog(false)\n"
                      "m:setEyeBlink('x')\n"),
        "");
    // The script got nil for this id, yet the layer was added to the tree.
    EXPECT_TRUE(root->findLayer("broken"));
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "1 指定されたレイヤーはLive2Dレイヤーではありません");
    EXPECT_EQ(lines[1], "0 setEyeBlinkの引数が不正です") << "switched on at level 0, and off again";
    // Drops the last global reference to the model object, so it is collected while the host,
    // layers and renderer are still alive.
    lua.run("m = nil; collectgarbage('collect')");
}

} // namespace
} // namespace quorvel
