// Loading a model from its generated files, its texture names, and its per-frame update: idle
// restart, one-shot elapsed times, the 32-bit tick difference, eye blink and lip sync.
#include "live2d/Live2dFramework.h"
#include "live2d/Live2dModel.h"
#include "tests/live2d/Live2dFixture.h"
#include "tests/support/FakeRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quorvel {
namespace {

using test::Json;

// All models made through makeModel() share one surface manager, whose list of requests and use
// counts the tests inspect. Time passes only through advance().
class Live2dModelTest : public ::testing::Test {
protected:
    std::shared_ptr<CLive2dModel> makeModel()
    {
        // Each model is handed its own share of the framework. The test keeps none, so the
        // runtime's life depends on the models alone.
        return std::make_shared<CLive2dModel>(surfaces, CLive2dFramework::acquire());
    }
    // A model loaded from the folder's settings (asserting success).
    std::shared_ptr<CLive2dModel> loaded(const std::string& suffix = "")
    {
        auto model = makeModel();
        // Not an ASSERT, because those cannot be used in a function that returns a value. After a
        // failure the caller still gets the model, and the messages are printed with the report.
        EXPECT_FALSE(model->load(files.openSettings(), 0, 0, suffix)) << ::testing::PrintToString(files.messages);
        return model;
    }
    float parameter(CLive2dModel& model, const char* id) { return model.getCoreModel()->getParameter(id); }
    void advance(uint32_t milliseconds) { files.clock.now += milliseconds; }

    test::CLive2dModelFolder files;
    // Built from `files`, so it must stay declared after it.
    std::shared_ptr<test::CRecordingSurfaceManager> surfaces = files.makeSurfaceManager(std::make_shared<CFakeRenderer>());
};

TEST_F(Live2dModelTest, LoadsEveryFileTheSettingsName)
{
    auto model = loaded();
    std::vector<std::string> names;
    for (const auto& [name, motion] : model->getMotions())
        names.push_back(name);
    // The names come in sorted order, so "Idle_0" is first although the settings list the "Tap"
    // group before it.
    EXPECT_EQ(names, (std::vector<std::string> { "Idle_0", "Tap_0", "Tap_1" })) << "group, \"_\" and the index";
    // One for each motion, used when a motion is started with skipping.
    EXPECT_EQ(model->getSkipMotions().size(), 3u);
    EXPECT_EQ(model->getExpressions().count("smile"), 1u);
    EXPECT_EQ(model->getEyeBlinkIds(), std::vector<std::string> { "ParamEyeL" });
    EXPECT_EQ(model->getLipSyncIds(), std::vector<std::string> { "ParamMouth" });
    ASSERT_EQ(model->getTextures().size(), 1u);
    EXPECT_EQ(model->getTextures()[0]->getWidth(), 8);
    EXPECT_FLOAT_EQ(model->getModelMatrix()[12], 0.25f) << "the layout places the model";
    EXPECT_FLOAT_EQ(model->getModelMatrix()[13], -0.5f);
    EXPECT_FLOAT_EQ(model->getMotions().at("Tap_0")->getFadeInSeconds(), 0.0f);

    // Fade times given in the settings win over the motion file's.
    files.settings["FileReferences"]["Motions"]["Tap"][0]["FadeInTime"] = 0.5;
    files.saveSettings();
    model = loaded();
    // The motion file itself still says 0, as the check before the edit showed.
    EXPECT_FLOAT_EQ(model->getMotions().at("Tap_0")->getFadeInSeconds(), 0.5f);
}

TEST_F(Live2dModelTest, OptionalFilesMayBeLeftOutAndEveryNamedFileMustOpenAndParse)
{
    // `change` spoils or trims a fresh folder. `fails` has the same sense as load()'s result,
    // where true means failure. `logged` stays null where the log's text is not checked.
    struct Case {
        const char* why;
        std::function<void(test::CLive2dModelFolder&)> change;
        bool fails;
        const char* logged = nullptr; // a log line names this file
    };
    const Case cases[] = {
        { "no expressions, physics, pose, user data or motions",
            [](auto& f) {
                auto& refs = f.settings["FileReferences"];
                for (const char* key : { "Expressions", "Physics", "Pose", "UserData", "Motions" })
                    refs.erase(key);
                // The groups go as well, so the model also has to load without eye blink and lip
                // sync ids.
                f.settings.erase("Groups");
            },
            false },
        { "empty physics name means none", [](auto& f) { f.settings["FileReferences"]["Physics"] = ""; }, false },
        { "missing model file", [](auto& f) { f.settings["FileReferences"]["Moc"] = "gone.moc3"; }, true,
            "model/gone.moc3" },
        { "empty model file", [](auto& f) { f.write("model/m.moc3", ""); }, true },
        { "missing expression file", [](auto& f) { f.settings["FileReferences"]["Expressions"][0]["File"] = "x.json"; },
            true },
        { "missing physics file", [](auto& f) { f.settings["FileReferences"]["Physics"] = "x.json"; }, true,
            "model/x.json" },
        { "missing pose file", [](auto& f) { f.settings["FileReferences"]["Pose"] = "x.json"; }, true },
        { "missing user-data file", [](auto& f) { f.settings["FileReferences"]["UserData"] = "x.json"; }, true },
        { "missing motion file", [](auto& f) { f.settings["FileReferences"]["Motions"]["Idle"][0]["File"] = "x.json"; },
            true },
        { "missing texture", [](auto& f) { f.settings["FileReferences"]["Textures"][0] = "tex/none.png"; }, true,
            "model/tex/none.png" },
        { "motion cut short", [](auto& f) { f.write("model/tap.motion3.json", R"({"Meta":{"Duration":1},"Curves":[)"); },
            true },
        { "motion segment missing its end point",
            [](auto& f) {
                // The segment of type 1 needs three points, six numbers, but only 0.3 and 1
                // follow.
                f.write("model/tap.motion3.json",
                    R"({"Meta":{"Duration":1},"Curves":[{"Target":"Parameter","Id":"P","Segments":[0,0,1,0.3,1]}]})");
            },
            true },
        { "expression with a value of the wrong kind",
            [](auto& f) { f.write("model/smile.exp3.json", R"({"Parameters":[{"Id":"P","Value":"1"}]})"); }, true },
        { "physics that is not JSON", [](auto& f) { f.write("model/m.physics3.json", "\xff\xfe{"); }, true },
        { "pose groups of the wrong shape", [](auto& f) { f.write("model/m.pose3.json", R"({"Groups":[{"Id":1}]})"); },
            true },
        { "textures not a list", [](auto& f) { f.settings["FileReferences"]["Textures"] = "tex/face.png"; }, true },
    };
    for (const Case& c : cases) {
        // Its constructor makes it the current folder and the receiver of log messages, so
        // relative names and the log both belong to this case. No change leaks into the next one.
        test::CLive2dModelFolder fresh;
        c.change(fresh);
        // Comes after the change, since most cases edit only the settings in memory.
        fresh.saveSettings();
        // makeModel() is no use here, as its surface manager belongs to the fixture's folder. The
        // model is declared after `fresh` and so is destroyed before it.
        auto model = std::make_shared<CLive2dModel>(fresh.makeSurfaceManager(std::make_shared<CFakeRenderer>()),
            CLive2dFramework::acquire());
        EXPECT_EQ(model->load(fresh.openSettings(), 0, 0, ""), c.fails) << c.why;
        if (c.logged) {
            EXPECT_TRUE(std::any_of(fresh.messages.begin(), fresh.messages.end(),
                [&](const std::string& line) { return line.find(c.logged) != std::string::npos; }))
                << c.why << ": the log names the file";
        }
        // Picks out the first case by the opening words of its description. Rewording that text
        // would skip this check without any failure.
        if (!c.fails && std::string(c.why).rfind("no expressions", 0) == 0) {
            EXPECT_TRUE(model->getMotions().empty());
        }
    }

    // Settings that are not JSON at all.
    files.activate();
    files.write("model/m.model3.json", "{\"FileReferences\": {\"Moc\": ");
    EXPECT_TRUE(makeModel()->load(files.openSettings(), 0, 0, ""));
    EXPECT_FALSE(files.messages.empty()) << "the runtime says why through the log hook";
}

TEST_F(Live2dModelTest, TextureNamesTakeTheSuffixBeforeTheExtension)
{
    // The suffix is inserted as it stands, without a separator, so "2x" and "_2x" name different
    // files. A name without an extension still ends in a dot.
    const struct {
        const char* texture;
        const char* suffix;
        const char* requested;
    } cases[] = {
        { "tex/face.png", "", "model/tex/face.png" },
        { "tex/face.png", "2x", "model/tex/face2x.png" },
        { "tex/face.png", "_2x", "model/tex/face_2x.png" },
        { "tex/plain", "2x", "model/tex/plain2x." },
    };
    for (const auto& c : cases) {
        files.settings["FileReferences"]["Textures"] = Json::array({ c.texture });
        files.saveSettings();
        // Drops the names requested by the previous case, so the count below covers one load.
        surfaces->requested.clear();
        // The result is ignored, since "tex/plain" has no file and its load cannot succeed. The
        // requested name is what counts.
        makeModel()->load(files.openSettings(), 0, 0, c.suffix);
        // Exactly one request: a model with a suffix does not also ask for the plain name.
        ASSERT_EQ(surfaces->requested.size(), 1u) << c.suffix;
        EXPECT_EQ(surfaces->requested[0], c.requested) << c.texture << " with " << c.suffix;
    }
    files.settings["FileReferences"]["Textures"] = Json::array({ "tex/face.png" });
    files.saveSettings();
    auto model = loaded("2x");
    ASSERT_EQ(model->getTextures().size(), 1u);
    EXPECT_EQ(model->getTextures()[0]->getWidth(), 16) << "the 2x picture is the one loaded";
}

TEST_F(Live2dModelTest, ReleaseGivesTexturesBackAndResetsTheScriptSettings)
{
    auto model = loaded();
    // A raw pointer, so the test adds no use of its own to the counts. After release() it serves
    // only to ask for the count.
    const ISurface* texture = model->getTextures()[0].get();
    EXPECT_EQ(surfaces->getUseCount(texture), 1);
    // These three settings move away from their starting values, so that the reset can be seen.
    ASSERT_TRUE(model->setIdleMotion("Idle_0"));
    model->setNextElapse("", 2);
    model->setEyeBlinkValue(0.5f);
    model->release();
    EXPECT_EQ(surfaces->getUseCount(texture), 0);
    EXPECT_EQ(model->getIdleMotion(), nullptr);
    EXPECT_TRUE(model->getNextElapse().empty());
    EXPECT_FLOAT_EQ(model->getEyeBlinkValue(), -1);
    EXPECT_TRUE(model->getMotions().empty());
}

TEST_F(Live2dModelTest, IdleMotionRestartsAtPriorityOneWheneverTheMainManagerRunsEmpty)
{
    auto model = loaded();
    // Belongs to the model; the pointer is good only as long as the model lives.
    auto* main = model->getMainMotionManager();
    EXPECT_FALSE(model->setIdleMotion("Nope_0"));
    ASSERT_TRUE(model->setIdleMotion("Idle_0"));
    // Set by hand so that the check below can see the idle motion take the reservation back to 0.
    main->setReservedPriority(1);

    // The manager is empty, so this update starts the idle motion instead of advancing one.
    model->update();
    EXPECT_FALSE(main->isFinished()) << "the idle motion started";
    EXPECT_EQ(main->getCurrentPriority(), 1);
    EXPECT_EQ(main->getReservedPriority(), 0) << "a reservation of priority 1 is taken up";
    EXPECT_FLOAT_EQ(parameter(*model, "ParamBreath"), 0) << "no motion update in the frame that starts it";

    // These 500 ms do not count for the motion, because its time starts at its first update and
    // not when it was started.
    advance(500);
    model->update();
    EXPECT_NEAR(parameter(*model, "ParamBreath"), 0.0f, 1e-6f) << "its first update starts its clock";
    advance(500);
    model->update();
    EXPECT_NEAR(parameter(*model, "ParamBreath"), 0.5f, 1e-4f);
    // 500 + 600 = 1100 ms, past the motion's one second. The update that ends it leaves the
    // manager empty, and only the next one starts it again.
    advance(600);
    model->update();
    EXPECT_TRUE(main->isFinished()) << "one second played";
    EXPECT_EQ(main->getCurrentPriority(), 0);
    model->update();
    EXPECT_FALSE(main->isFinished()) << "restarted";
    EXPECT_EQ(main->getCurrentPriority(), 1);

    // Without an idle motion the manager stays empty.
    ASSERT_TRUE(model->setIdleMotion(""));
    // The empty name selects the main manager. It has to be stopped because clearing the idle
    // motion does not end the one already playing.
    model->stopAllMotions("");
    model->update();
    EXPECT_TRUE(main->isFinished());
}

TEST_F(Live2dModelTest, OneShotElapseIsUsedByTheFirstOfTwoUpdates)
{
    auto model = loaded();
    // The fifth argument lets eye blinking go on and the last one asks for skipping.
    ASSERT_EQ(model->startMotion("", "Tap_0", 2, false, true, false), CLive2dModel::START_OK);
    model->update(); // starts the motion's clock
    // Replaces the measured time once. The curve climbs 10 per second, so 0.5 s gives 5, where the
    // real 0.1 s would give 1.
    model->setNextElapse("", 0.5f);
    advance(100);
    model->update(); // a layer's drawing
    EXPECT_NEAR(parameter(*model, "ParamAngle"), 5.0f, 1e-4f) << "0.5 s instead of the 0.1 s that passed";
    EXPECT_TRUE(model->getNextElapse().empty());
    model->update(); // its clone's drawing in the same frame
    EXPECT_NEAR(parameter(*model, "ParamAngle"), 5.0f, 1e-4f) << "no time passed for the second update";

    // Zero is a real entry and differs from having none: the manager gets no time although 100 ms
    // pass.
    model->setNextElapse("", 0);
    advance(100);
    model->update();
    EXPECT_NEAR(parameter(*model, "ParamAngle"), 5.0f, 1e-4f) << "elapse 0 freezes the manager for one frame";
    model->setNextElapse("", 3);
    model->setNextElapse("", -1);
    EXPECT_TRUE(model->getNextElapse().empty()) << "a negative elapse removes a pending one";
    advance(100);
    model->update();
    // One more than before: only the last 100 ms count. The 100 ms of the frozen frame are not
    // made up for later.
    EXPECT_NEAR(parameter(*model, "ParamAngle"), 6.0f, 1e-4f);

    // An extra manager takes its own entry.
    model->createMotionManager("face");
    ASSERT_EQ(model->startMotion("face", "Tap_1", 0, false, true, false), CLive2dModel::START_OK);
    // Starts the clock of Tap_1. The fake clock then stands still, so any progress after this must
    // come from the entry set for "face".
    model->update();
    model->setNextElapse("face", 1);
    model->update();
    // One second of a curve that reaches 4 in two seconds.
    EXPECT_NEAR(parameter(*model, "ParamWave"), 2.0f, 1e-4f);
}

TEST_F(Live2dModelTest, ElapsedTimeIsTheTickDifferenceAcrossTheWrap)
{
    // A float of the absolute tick near 2^32 ms has a step of 256 ms, and the wrap would make the
    // elapsed time hugely negative.
    files.clock.now = 0xFFFFFF00u;
    auto model = loaded();
    ASSERT_EQ(model->startMotion("", "Tap_0", 2, false, true, false), CLive2dModel::START_OK);
    model->update();
    // The tick goes from 0xFFFFFF00 to 300. Unsigned subtraction of the two still gives 256 + 300
    // = 556 ms.
    advance(0x100 + 300); // wraps to 300
    model->update();
    EXPECT_NEAR(parameter(*model, "ParamAngle"), 5.56f, 1e-3f) << "556 ms of a 10-per-second curve";
}

TEST_F(Live2dModelTest, SkipMotionShowsTheLastFrameAtOnce)
{
    auto model = loaded();
    // The last argument chooses skipping. The first update then shows the curve's end value, where
    // a normal start would still show 0.
    ASSERT_EQ(model->startMotion("", "Tap_0", 2, false, true, true), CLive2dModel::START_OK);
    model->update();
    EXPECT_NEAR(parameter(*model, "ParamAngle"), 10.0f, 1e-4f);
    // An unknown motion and an unknown manager are told apart by their results.
    EXPECT_EQ(model->startMotion("", "Nope", 2, false, true, true), CLive2dModel::START_NO_MOTION);
    EXPECT_EQ(model->startMotion("nobody", "Tap_0", 2, false, true, false), CLive2dModel::START_NO_MANAGER);
}

TEST_F(Live2dModelTest, EyeBlinkAndLipSyncValues)
{
    auto model = loaded();
    model->setEyeBlinkValue(0.3f);
    model->setLipSyncValue(0.7f);
    // Writes both values to the parameters that the settings' "EyeBlink" and "LipSync" groups
    // list.
    model->update();
    EXPECT_FLOAT_EQ(parameter(*model, "ParamEyeL"), 0.3f);
    EXPECT_FLOAT_EQ(parameter(*model, "ParamMouth"), 0.7f);

    // Lip sync outside 0..1 is off; automatic blinking opens the eyes.
    model->setLipSyncValue(1.5f);
    // A negative value hands the eyes back to automatic blinking, which is also the state after
    // loading.
    model->setEyeBlinkValue(-1);
    model->update();
    EXPECT_FLOAT_EQ(parameter(*model, "ParamMouth"), 0.0f) << "each update starts from the saved parameters, and nothing drives the mouth";
    EXPECT_FLOAT_EQ(parameter(*model, "ParamEyeL"), 1.0f);

    // A motion started without eye blink pauses it until the main manager is done.
    ASSERT_EQ(model->startMotion("", "Tap_0", 2, false, false, false), CLive2dModel::START_OK);
    // Blinking stops with startMotion() itself, before any update has run.
    EXPECT_TRUE(model->isEyeBlinkSuppressed());
    // Starts the motion's clock; the 1100 ms that follow then carry it past its end.
    model->update();
    advance(1100);
    model->update();
    // An update looks for an empty main manager before it advances the motions. The one that ends
    // the motion therefore still counts as playing, and the next one lifts the pause.
    EXPECT_TRUE(model->isEyeBlinkSuppressed());
    model->update();
    EXPECT_FALSE(model->isEyeBlinkSuppressed()) << "the main manager ran empty";
}

TEST_F(Live2dModelTest, TheRuntimeIsDisposedAfterTheLastModel)
{
    // Holds only if no earlier test left a model behind, as any surviving one keeps the shared
    // runtime up.
    ASSERT_FALSE(CLive2dFramework::isRunning());
    auto first = loaded();
    auto second = loaded();
    EXPECT_TRUE(CLive2dFramework::isRunning());
    // The runtime does not belong to the model that started it; the second one keeps it running.
    // The surface manager lives on to the end and does not hold it.
    first.reset();
    EXPECT_TRUE(CLive2dFramework::isRunning());
    second.reset();
    EXPECT_FALSE(CLive2dFramework::isRunning());
}

} // namespace
} // namespace quorvel
