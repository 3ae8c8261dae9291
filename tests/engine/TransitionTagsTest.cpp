// [flip] and [trans] on a real stage: the kinds, the status each input setting chooses, the step
// range of a rule wipe, rule pictures, and the pixels of a fade half way through.
#include "render/ISurface.h"
#include "tests/engine/DisplayStageFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

constexpr int W = 64;
constexpr int H = 32;

// A red page on the screen and a blue one prepared on the back pages, then script.
void bootScene(CDisplayStageFixture& f, const std::string& script)
{
    f.writePicture("red.png", W, H, 0xff0000ff);
    f.writePicture("blue.png", W, H, 0x0000ffff);
    f.bootWith("[lyc id=bg file=red.png]\n[flip]\n[lyc id=bg file=blue.png]\n" + script);
}

unsigned blueAt(CDisplayStageFixture& f, int x)
{
    return f.renderer->getPixel({ x, H / 2 }) & 0xff;
}

TEST(TransitionTags, TypeAndInputChooseTheTransitionAndTheStatus)
{
    struct Case {
        const char* params;
        bool skipping;
        int kind;
        int status;
    };
    const Case cases[] = {
        { "type=0", false, CStage::TRANSITION_NONE, CQuorvel::STATUS_WAIT },
        { "type=1 time=1000", false, CStage::TRANSITION_FADE, CQuorvel::STATUS_TRANSITION },
        { "type=1 time=1000 input=0", false, CStage::TRANSITION_FADE, CQuorvel::STATUS_WAIT },
        { "type=1 time=1000 input=2", false, CStage::TRANSITION_FADE, CQuorvel::STATUS_WAIT },
        { "type=1 time=1000 input=2", true, CStage::TRANSITION_FADE, CQuorvel::STATUS_TRANSITION },
        { "type=1 time=1000 input=x", false, CStage::TRANSITION_FADE, CQuorvel::STATUS_TRANSITION },
        { "type=2 time=1000 rule=rule.png", false, CStage::TRANSITION_RULE, CQuorvel::STATUS_TRANSITION },
        { "type=3 time=1000", false, CStage::TRANSITION_NONE, CQuorvel::STATUS_RUN },
    };
    for (const Case& c : cases) {
        CDisplayStageFixture f(W, H);
        f.writePicture("rule.png", W, H, 0x80, true);
        bootScene(f, "");
        f.frame(10);
        f.engine->caret.status = CQuorvel::STATUS_RUN;
        f.engine->skipAllowed = true;
        f.engine->controlSkip = c.skipping;
        CScriptBlock trans("trans");
        std::string rest = c.params;
        while (!rest.empty()) {
            const size_t space = rest.find(' ');
            const std::string pair = rest.substr(0, space);
            trans.params.set(pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
            rest = space == std::string::npos ? "" : rest.substr(space + 1);
        }
        f.engine->executeTag(trans, false);
        EXPECT_EQ(f.stage->transitionKind, c.kind) << c.params << f.takeLog();
        EXPECT_EQ(f.engine->caret.status, c.status) << c.params << " skipping " << c.skipping;
    }
}

TEST(TransitionTags, ACutWaitsOneFrameAndAClickEndsAFade)
{
    CDisplayStageFixture f(W, H);
    bootScene(f, "[trans type=0]\n[trans type=1 time=1000]\n");
    f.frame(10);
    EXPECT_GE(blueAt(f, 1), 254u) << "the cut shows the new page at once";
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT);
    f.frame(11);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_TRANSITION) << "the next frame went on to the fade";
    f.fakes.input->decided.insert(1);
    f.frame(20);
    f.fakes.input->decided.clear();
    EXPECT_EQ(f.stage->transitionKind, CStage::TRANSITION_NONE) << "a click finishes the fade";
    EXPECT_NE(f.engine->caret.status, CQuorvel::STATUS_TRANSITION) << "and the script goes on";
}

TEST(TransitionTags, AFadeHalfWayBlendsThePages)
{
    CDisplayStageFixture f(W, H);
    bootScene(f, "[trans type=1 time=1000 input=0]\n");
    f.frame(1000); // the tag runs after this frame's tween update: the fade starts with the next
    f.frame(1001);
    f.fakes.input->decided.insert(1);
    f.frame(1501);
    f.fakes.input->decided.clear();
    // Half the blue page over the red one: blue = 255 * a, red = 255 * (1 - a).
    const unsigned pixel = f.renderer->getPixel({ W / 2, H / 2 });
    EXPECT_NEAR(static_cast<int>(pixel & 0xff), 255 * 500 / 1000, 2);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xff), 255 - 255 * 500 / 1000, 2);
    EXPECT_EQ(f.stage->transitionKind, CStage::TRANSITION_FADE) << "input=0 ignores the click";
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT);
    f.frame(2001);
    EXPECT_EQ(f.stage->transitionKind, CStage::TRANSITION_NONE);
    EXPECT_NE(f.engine->caret.status, CQuorvel::STATUS_WAIT);
}

TEST(TransitionTags, RuleWipesStepThroughTheVagueRangeAndTileSmallRules)
{
    for (int vague : { 0, 64 }) {
        CDisplayStageFixture f(W, H);
        // A 4 x 4 rule: dark on the left half, light on the right, repeated over the game.
        CPngWriter::Image rule;
        rule.width = rule.height = 4;
        rule.colorType = 0;
        for (int y = 0; y < 4; ++y)
            rule.rows.insert(rule.rows.end(), { 0, 0, 255, 255 });
        f.write("small.png", CPngWriter::encode(rule));
        bootScene(f, "[trans type=2 time=1000 rule=small.png vague=" + std::to_string(vague) + "]\n");
        f.frame(1000);
        EXPECT_EQ(f.stage->transitionStep, -vague);
        f.frame(1001);
        ASSERT_EQ(f.stage->ruleSurface->getWidth(), W);
        EXPECT_EQ(f.stage->ruleSurface->getFormat(), ISurface::FORMAT_GRAY8);
        EXPECT_EQ(f.stage->ruleSurface->getPixel({ 60, 20 }), 0u) << "the rule repeats";
        EXPECT_EQ(f.stage->ruleSurface->getPixel({ 62, 30 }), 255u);
        f.frame(1501);
        EXPECT_EQ(f.stage->transitionKind, CStage::TRANSITION_RULE);
        EXPECT_EQ(f.stage->transitionStep, (255 + 2 * vague) / 2 - vague);
        f.frame(2001);
        EXPECT_EQ(f.stage->transitionStep, 255 + vague);
        EXPECT_EQ(f.stage->transitionKind, CStage::TRANSITION_NONE);
    }
}

TEST(TransitionTags, AKeptRuleIsReadAgainWhenItsFileOrItsNameDiffers)
{
    // The rule of the last wipe is kept for the next wipe of the same name while its file is
    // unchanged. Only files last changed more than a timestamp grain (2 s) before are trusted so, so
    // the test waits that long before the wipes; each wipe must still show its own rule.
    CDisplayStageFixture f(W, H);
    const std::string dark = CPngWriter::solid(W, H, 0x20, true);
    const std::string light = CPngWriter::solid(W, H, 0xE0, true);
    ASSERT_EQ(dark.size(), light.size()) << "the rewrite below keeps the file's size";
    f.write("rule.png", dark);
    f.write("Rule.png", CPngWriter::solid(W, H, 0xC0, true)); // a name that differs in case only
    f.write("small.png", CPngWriter::solid(4, 4, 0x80, true)); // repeated onto a surface of its own
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : { "rule.png", "Rule.png", "small.png" })
        std::filesystem::last_write_time(f.game.path() / name, longAgo);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::string script;
    for (const char* rule : { "rule.png", "Rule.png", "small.png", "rule.png", "rule.png" })
        script += std::string("[trans type=2 time=100 rule=") + rule + "]\n[wait time=100]\n";
    bootScene(f, script);
    std::vector<unsigned> seen;
    bool wiping = false;
    for (int64_t t = 1000; t < 4000 && seen.size() < 5; t += 5) {
        f.frame(t);
        const bool nowWiping = f.stage->transitionKind == CStage::TRANSITION_RULE;
        if (nowWiping && !wiping)
            seen.push_back(f.stage->ruleSurface->getPixel({ W - 1, H - 1 }));
        wiping = nowWiping;
        if (seen.size() == 4 && !wiping) {
            // Between the last two wipes the file is written over in place: the same file, the same
            // size and the same modification time, other pixels.
            std::fstream out(f.game.path() / "rule.png", std::ios::in | std::ios::out | std::ios::binary);
            out.write(light.data(), static_cast<std::streamsize>(light.size()));
            out.close();
            std::filesystem::last_write_time(f.game.path() / "rule.png", longAgo);
        }
    }
    EXPECT_EQ(seen, (std::vector<unsigned> { 0x20, 0xC0, 0x80, 0x20, 0xE0 }))
        << "rule.png, Rule.png, the small rule, rule.png kept whole, rule.png written over";
    const std::string log = f.takeLog();
    EXPECT_EQ(log.find("ルール画像"), std::string::npos) << log;
}

TEST(TransitionTags, ABadRuleReportsAndChangesNothing)
{
    CDisplayStageFixture f(W, H);
    f.writePicture("colour.png", W, H, 0x808080ff);
    bootScene(f, "[trans type=2 time=100 rule=colour.png]\n[trans type=2 time=100 rule=none.png]\n");
    f.frame(10);
    const std::string log = f.takeLog();
    EXPECT_NE(log.find("エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。"), std::string::npos) << log;
    EXPECT_NE(log.find("エクスターナルトランジション用のルール画像が読み込めません。"), std::string::npos) << log;
    EXPECT_EQ(f.stage->transitionKind, CStage::TRANSITION_NONE);
    EXPECT_NE(f.engine->caret.status, CQuorvel::STATUS_TRANSITION);
    EXPECT_NE(blueAt(f, 1), 255u) << "the prepared page stays hidden";
}

} // namespace
} // namespace quorvel
