// The Lua class on a bare Lua state with luabind opened: its string form, what each method
// changes, and the message each bad argument writes instead of raising an error.
#include "live2d/Live2dFramework.h"
#include "live2d/Live2dModel.h"
#include "live2d/Live2dModelClass.h"
#include "tests/live2d/Live2dFixture.h"
#include "tests/lua/LuaRunner.h"
#include "tests/support/FakeRenderer.h"

#include <gtest/gtest.h>
#include <luabind/luabind.hpp>

namespace quorvel {
namespace {

// Lua's global "model" and the member `model` are the same object. A test runs Lua text and then
// checks the effect from C++.
class Live2dModelClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // load() returns true on failure, so false is the good result.
        ASSERT_FALSE(model->load(files.openSettings(), 0, 0, ""));
        // The order matters: luabind has to be opened before a class is registered, and the class
        // has to be registered before an object of it can be pushed.
        luabind::open(lua.L);
        registerLive2dClass(lua.L);
        pushLive2dModel(lua.L, model);
        lua_setglobal(lua.L, "model");
    }
    // Makes Lua give up its share of the model while every member of the fixture is still alive.
    void TearDown() override { lua.run("model = nil; collectgarbage('collect')"); }

    // Runs the Lua text; returns the Live2D messages it wrote.
    std::vector<std::string> run(const std::string& text)
    {
        // Without this the result would also hold the messages of loading and of earlier calls.
        files.messages.clear();
        // An empty string means that Lua raised no error. This is where the tests hold the class
        // to writing a message for a bad argument instead of stopping the script.
        EXPECT_EQ(lua.run(text), "") << text;
        return files.messages;
    }

    test::CLive2dModelFolder files;
    // Needs `files` to exist already, so it must stay declared after it.
    std::shared_ptr<CLive2dModel> model = std::make_shared<CLive2dModel>(
        files.makeSurfaceManager(std::make_shared<CFakeRenderer>()), CLive2dFramework::acquire());
    test::LuaRunner lua;
};

TEST_F(Live2dModelClassTest, BadArgumentsWriteTheirMessageAndChangeNothing)
{
    // A null message means the call must stay silent. Numbers given as strings, such as '0.5', are
    // refused, not converted. An empty manager name cannot be created because it stands for the
    // main manager. In startMotionPriority, type 0 plays an expression and type 1 a motion; with
    // type 2 even an unknown name passes without a message.
    const struct {
        const char* lua;
        const char* message;
    } cases[] = {
        { "model:setModelMatrix(1)", "modelSetModelMatrixの引数が不正です" },
        { "model:setIdleMotion(5)", "setIdleMotionの引数が不正です" },
        { "model:setIdleMotion('Nope_0')", "setIdleMotionの引数が不正です。指定されたモーションが見つかりません" },
        { "model:setNextElapse('0.5')", "setNextElapseの引数が不正です" },
        { "model:setEyeBlink('1')", "setEyeBlinkの引数が不正です" },
        { "model:setLipSync(true)", "setLipSyncの引数が不正です" },
        { "model:createMotionManager('')", "createMotionManagerの引数が不正です" },
        { "model:createMotionManager(3)", "createMotionManagerの引数が不正です" },
        { "model:startMotionPriority('Tap_0')", "startMotionPriorityの引数が不正です" },
        { "model:startMotionPriority({type = 0, name = 'frown'})",
            "startMotionPriorityの引数が不正です。指定された表情が見つかりません" },
        { "model:startMotionPriority({type = 1, manager = 'face', name = 'Tap_0'})",
            "startMotionPriorityの引数が不正です。指定されたモーションマネージャが見つかりません" },
        { "model:startMotionPriority({type = 1, name = 'Tap_9'})",
            "startMotionPriorityの引数が不正です。指定されたモーションが見つかりません" },
        { "model:startMotionPriority({type = 1, name = 'Tap_0', skip = 'yes', loop = 1})", nullptr },
        { "model:stopAllMotions('face')", "stopAllMotionsの引数が不正です。指定されたモーションマネージャが見つかりません" },
        { "model:startMotionPriority({type = 2, name = 'Tap_9'})", nullptr },
    };
    // Gives the refused setIdleMotion calls something to lose; with no idle motion set, the check
    // after the loop would prove nothing.
    ASSERT_TRUE(model->setIdleMotion("Idle_0"));
    for (const auto& c : cases) {
        const auto messages = run(c.lua);
        if (c.message) {
            // One message exactly, compared in full, so a changed wording or a second complaint
            // about the same call fails the test.
            ASSERT_EQ(messages.size(), 1u) << c.lua;
            EXPECT_EQ(messages[0], c.message) << c.lua;
        } else {
            EXPECT_TRUE(messages.empty()) << c.lua;
        }
    }
    EXPECT_EQ(model->getIdleMotion(), model->getMotions().at("Idle_0").get()) << "a bad name keeps the idle motion";
    // -1 is the value before any script sets one, so the refused string left it alone.
    EXPECT_FLOAT_EQ(model->getEyeBlinkValue(), -1);
    // loop = 1 is a number where a boolean is expected. The motion still starts, but without
    // looping.
    EXPECT_FALSE(model->getMotions().at("Tap_0")->isLoop()) << "values of the wrong kind keep their defaults";
    // Calls the runner directly because run() would report the expected Lua error as a failure.
    EXPECT_NE(lua.run("model:setEyeBlink()"), "") << "a wrong argument count is the binding layer's error";
}

TEST_F(Live2dModelClassTest, MethodsChangeTheModel)
{
    EXPECT_TRUE(run("text = tostring(model)").empty());
    EXPECT_EQ(lua.string("text"), "Live2D Model");

    run("model:setModelMatrix({x = 0.5, scale = 2})");
    // A reference to the model's own array, not a copy, so the later calls show through it without
    // fetching it again.
    const float(&m)[16] = model->getModelMatrix();
    // x lands in element 12 and scale in both 0 and 5. Element 13 still holds the -0.5 that the
    // settings' layout gave it.
    EXPECT_FLOAT_EQ(m[12], 0.5f);
    EXPECT_FLOAT_EQ(m[0], 2);
    EXPECT_FLOAT_EQ(m[5], 2);
    EXPECT_FLOAT_EQ(m[13], -0.5f) << "elements not named keep their values";
    // Lua counts from 1: a[1] goes to element 0 and a[16] to element 15, while the last four
    // values are dropped.
    run("local a = {} for i = 1, 20 do a[i] = i end model:setModelMatrix({array = a})");
    EXPECT_FLOAT_EQ(m[15], 16) << "only the first 16 values";
    EXPECT_FLOAT_EQ(m[0], 1);

    run("model:setIdleMotion('Idle_0') model:setEyeBlink(0.25) model:setLipSync(0.5)");
    EXPECT_EQ(model->getIdleMotion(), model->getMotions().at("Idle_0").get());
    EXPECT_FLOAT_EQ(model->getEyeBlinkValue(), 0.25f);
    EXPECT_FLOAT_EQ(model->getLipSyncValue(), 0.5f);
    // An empty name is valid here and clears the idle motion, unlike an unknown name, which is
    // refused.
    run("model:setIdleMotion('')");
    EXPECT_EQ(model->getIdleMotion(), nullptr);

    // Without a manager the time belongs to the main one, stored under the empty name. Each
    // manager has its own entry.
    run("model:setNextElapse({elapse = 0.75}) model:setNextElapse({manager = 'face', elapse = 1})");
    EXPECT_EQ(model->getNextElapse(), (std::map<std::string, float> { { "", 0.75f }, { "face", 1.0f } }));
    run("model:setNextElapse({manager = 'face'})");
    EXPECT_EQ(model->getNextElapse().count("face"), 0u) << "no elapse removes the entry";

    // Two managers play at once, which is why "face" has to be created first. The loop flag is set
    // on the model's own motion object, so it can be read back from getMotions() below.
    EXPECT_TRUE(run("model:createMotionManager('face')\n"
                    "model:startMotionPriority({type = 1, manager = 'face', name = 'Tap_1', loop = true})\n"
                    "model:startMotionPriority({type = 1, name = 'Tap_0', priority = 3, eyeblink = false})\n"
                    "model:startMotionPriority({type = 0, name = 'smile'})")
                    .empty());
    ASSERT_NE(model->getMotionManager("face"), nullptr);
    EXPECT_FALSE(model->getMotionManager("face")->isFinished());
    EXPECT_TRUE(model->getMotions().at("Tap_1")->isLoop());
    EXPECT_EQ(model->getMainMotionManager()->getCurrentPriority(), 3);
    // Comes from eyeblink = false in the call that started Tap_0.
    EXPECT_TRUE(model->isEyeBlinkSuppressed());

    // Anything but an unknown name is allowed here: a number falls back to the main manager and
    // leaves "face" playing.
    run("model:stopAllMotions(5)");
    EXPECT_TRUE(model->getMainMotionManager()->isFinished()) << "a number selects the main manager";
    EXPECT_FALSE(model->getMotionManager("face")->isFinished());
    run("model:stopAllMotions('face')");
    EXPECT_TRUE(model->getMotionManager("face")->isFinished());

    model->getCoreModel()->setParameter("P", 3, 1);
    run("model:modelSaveParameters()");
    // A different value after saving, so that reading 3 below can only come from the restore.
    model->getCoreModel()->setParameter("P", 7, 1);
    run("model:modelLoadParameters()");
    EXPECT_FLOAT_EQ(model->getCoreModel()->getParameter("P"), 3);
}

} // namespace
} // namespace quorvel
