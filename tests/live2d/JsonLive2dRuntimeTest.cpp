// The JSON-backed runtime: nesting bounds of its files, curve segments, expression blends and pose groups.
#include "live2d/JsonLive2dRuntime.h"
#include "live2d/Live2dJson.h"
#include "live2d/Live2dMotionJson.h"
#include "live2d/Live2dSettingsJson.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// The copy runs to the string's length, so no terminating zero is added and the parsers see
// exactly the characters of the literal.
ILive2dRuntime::Bytes bytesOf(const std::string& text)
{
    return ILive2dRuntime::Bytes(text.begin(), text.end());
}

// Gives each test a started runtime and one model. The runtime must be running before a model can
// be loaded, and the model goes away before the runtime is disposed.
class JsonLive2dRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A false result means success. A failure here is fatal, so the test body is skipped
        // rather than run on a runtime that never started.
        ASSERT_FALSE(runtime.startUp(nullptr, nullptr));
        // These bytes are no real model file. This runtime accepts them, and the tests then set
        // parameters by ids that nothing declared beforehand.
        model = runtime.loadModel(bytesOf("model"));
        ASSERT_TRUE(model);
    }
    void TearDown() override
    {
        // The model is released while the runtime that made it is still up. Leaving it to the
        // member destructors would put its end after dispose().
        model.reset();
        runtime.dispose();
    }

    CJsonLive2dRuntime runtime;
    std::unique_ptr<ILive2dRuntime::IModel> model;
};

// A depth of 3 gives "[[[]]]"; a depth of 0 gives an empty string, which is no JSON value.
std::string nested(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// A deep value that is not the last member used to be copied level by level when the next member
// was added, and overflowed the stack; every reader refuses it while parsing.
TEST_F(JsonLive2dRuntimeTest, DeepNestingIsRefusedBeforeTheValueIsBuilt)
{
    const std::string deep = nested(100000);
    const std::string settings = R"({"Version":3,"X":)" + deep + R"(,"FileReferences":{"Moc":"m.moc3"}})";
    const std::string motion = R"({"Version":3,"Meta":{"Duration":1,"X":)" + deep + R"(,"Loop":false},"Curves":[]})";
    std::string error;
    EXPECT_FALSE(CLive2dSettingsJson::parse(bytesOf(settings), error));
    // Looking for "nested" proves that depth was the reason for the refusal and not some other
    // complaint about the file.
    EXPECT_NE(error.find("nested"), std::string::npos) << error;
    // Cleared so that the next search cannot succeed on the message the settings parser left
    // behind.
    error.clear();
    EXPECT_FALSE(CLive2dMotionJson::parse(bytesOf(motion), error));
    EXPECT_NE(error.find("nested"), std::string::npos) << error;
    // These two loaders hand back no error text, so only the refusal itself can be checked.
    EXPECT_FALSE(runtime.loadPhysics(bytesOf(R"({"PhysicsSettings":)" + deep + R"(,"Version":3})")));
    EXPECT_FALSE(runtime.loadUserData(bytesOf(R"({"UserData":[],"X":)" + deep + R"(,"Version":3})")));

    // Up to the bound, depth is no reason to refuse a file; one level more is.
    const auto withDepth = [](size_t levels) {
        // The enclosing object is a level of its own, hence one array fewer than the levels asked
        // for. "Y" follows so that the deep value is not the last member. Pass at least 2, since
        // with 1 the member "X" would have no value.
        return bytesOf(R"({"Meta":{"Duration":1},"Curves":[],"X":)" + nested(levels - 1) + R"(,"Y":0})");
    };
    live2dJson::Json root;
    EXPECT_TRUE(live2dJson::parseObject(withDepth(live2dJson::maxNesting), root, error)) << error;
    EXPECT_FALSE(live2dJson::parseObject(withDepth(live2dJson::maxNesting + 1), root, error));
}

TEST_F(JsonLive2dRuntimeTest, CurveSegmentsOfEachType)
{
    // 0..1 linear to 10, 1..2 Bezier back to 0 (handles at 10 and 0), 2..3 stepped at 0 then 5,
    // 3..4 inverse stepped to 8.
    std::string error;
    // The list opens with the first point as time and value. Each segment then starts with its
    // type: 0 linear, 2 stepped and 3 inverse stepped are followed by one point, 1 Bezier by
    // three, the last of which is the segment's end. A segment's start is the end of the one
    // before.
    auto motion = CLive2dMotionJson::parse(
        bytesOf(R"({"Meta":{"Duration":4},"Curves":[{"Target":"Parameter","Id":"P","Segments":)"
                R"([0,0, 0,1,10, 1,1.333,10,1.667,0,2,0, 2,3,5, 3,4,8]}]})"),
        error);
    ASSERT_TRUE(motion) << error;
    const auto& curve = motion->getCurves().at(0);
    const struct {
        float seconds, value;
        const char* why;
    } cases[] = {
        { -1, 0, "before the first point" },
        { 0.5f, 5, "linear" },
        { 1.5f, 5, "Bezier midpoint of 10, 10, 0, 0" },
        { 1.25f, 8.4375f, "Bezier at a quarter" },
        { 2.5f, 0, "stepped keeps the start value" },
        { 3.5f, 8, "inverse stepped takes the end value" },
        { 9, 8, "after the last point" },
    };
    // At 1.25 s the Bezier parameter is 0.25. The two control values of 10 weigh 0.421875 each,
    // giving 8.4375, and the two zeros add nothing. Times outside the curve take the nearest end's
    // value.
    for (const auto& c : cases)
        EXPECT_NEAR(curve.valueAt(c.seconds), c.value, 1e-4f) << c.why;

    // In turn: a type that does not exist, a Bezier with four of its six numbers, a first point
    // without its value, and a type that is not a whole number.
    for (const char* bad : { R"([0,0, 4,1,1])", R"([0,0, 1,1,1,2,2])", R"([0])", R"([0,0, 0.5,1,1])" }) {
        const std::string text = std::string(R"({"Meta":{"Duration":1},"Curves":[{"Target":"Parameter","Id":"P","Segments":)")
            + bad + "}]}";
        EXPECT_FALSE(CLive2dMotionJson::parse(bytesOf(text), error)) << bad;
    }
}

TEST_F(JsonLive2dRuntimeTest, ExpressionBlends)
{
    // "A" names no blend and is treated as additive, which the first expectation below depends on.
    auto expression = runtime.loadExpression(
        bytesOf(R"({"Parameters":[{"Id":"A","Value":2},{"Id":"M","Value":3,"Blend":"Multiply"},)"
                R"({"Id":"O","Value":4,"Blend":"Overwrite"}]})"),
        "e");
    ASSERT_TRUE(expression);
    model->setParameter("A", 1, 1);
    model->setParameter("M", 2, 1);
    model->setParameter("O", 1, 1);
    // The last argument is the weight. With 0.5, A becomes 1 + 2 x 0.5 = 2, M becomes 2 x (1 + 2 x
    // 0.5) = 4, and O becomes 1 + (4 - 1) x 0.5 = 2.5.
    expression->apply(*model, 0, 0.5f);
    EXPECT_FLOAT_EQ(model->getParameter("A"), 2) << "adds value x weight";
    EXPECT_FLOAT_EQ(model->getParameter("M"), 4) << "multiplies by 1 + (value - 1) x weight";
    EXPECT_FLOAT_EQ(model->getParameter("O"), 2.5f) << "moves toward value by weight";
    EXPECT_FALSE(runtime.loadExpression(bytesOf(R"({"Parameters":[{"Id":"A","Blend":"Screen"}]})"), "e"));
}

TEST_F(JsonLive2dRuntimeTest, PoseShowsOnePartOfEachGroupAndFadesToTheChosenOne)
{
    auto pose = runtime.loadPose(bytesOf(R"({"FadeInTime":0.5,"Groups":[[{"Id":"ArmA","Link":["HandA"]},)"
                                         R"({"Id":"ArmB","Link":[]}]]})"));
    ASSERT_TRUE(pose);
    // The first update settles the group at once, without a fade: its first part is shown and the
    // other hidden, although no time has passed.
    pose->update(*model, 0);
    EXPECT_FLOAT_EQ(model->getPartOpacity("ArmA"), 1);
    EXPECT_FLOAT_EQ(model->getPartOpacity("ArmB"), 0);
    EXPECT_FLOAT_EQ(model->getPartOpacity("HandA"), 1) << "a linked part follows";

    // A part is chosen through the parameter that bears the part's own id.
    model->setParameter("ArmB", 1, 1);
    // 0.25 s is half of the 0.5 s fade, so both parts stand at one half.
    pose->update(*model, 0.25f);
    EXPECT_FLOAT_EQ(model->getPartOpacity("ArmB"), 0.5f);
    EXPECT_FLOAT_EQ(model->getPartOpacity("ArmA"), 0.5f);
    // Together 0.75 s have passed, more than the fade lasts; the opacities stop at 1 and 0 instead
    // of running past them.
    pose->update(*model, 0.5f);
    EXPECT_FLOAT_EQ(model->getPartOpacity("ArmB"), 1);
    EXPECT_FLOAT_EQ(model->getPartOpacity("ArmA"), 0);
    EXPECT_FLOAT_EQ(model->getPartOpacity("HandA"), 0);
}

} // namespace
} // namespace quorvel
