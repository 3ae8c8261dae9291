// Tweens live no longer than their layers: a deleted, replaced or restored layer takes its tweens
// with it. The engine runs on the real stage with the CPU renderer and the real save data, wired as
// the program wires them.
#include "core/DynamicVariables.h"
#include "display/TweenRegistry.h"
#include "engine/SaveData.h"
#include "stage/Stage.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace quorvel {
namespace {

class CRealStageEngine : public CEngineFixture {
public:
    CRealStageEngine()
    {
        CDynamicVariables* settings = CDynamicVariables::getInstance();
        settings->set("ini.Width", 64);
        settings->set("ini.Height", 32);
        settings->set("SaveDataPath", (game.path() / "save").string());
        // No window: the CPU renderer without a back buffer, which tween bookkeeping does not need.
        stage = std::make_shared<CStage>(nullptr);
    }
    ~CRealStageEngine()
    {
        engine.reset();
        stage.reset();
        clearTweens();
    }
    CRealStageEngine(const CRealStageEngine&) = delete;
    CRealStageEngine& operator=(const CRealStageEngine&) = delete;

    void bootWith(const std::string& script)
    {
        write("main.vsc", script);
        CQuorvel::CServices services = fakes.services();
        services.stage = stage;
        services.makeSaveStore = nullptr;
        engine = std::make_unique<CQuorvel>(services);
        ASSERT_FALSE(engine->reset(false));
    }
    // Frames from first to last (inclusive), step ms apart.
    void frames(uint32_t first, uint32_t last, uint32_t step = 50)
    {
        for (uint32_t time = first; time <= last; time += step)
            engine->update(time);
    }
    void run(const char* name, CParamMap params)
    {
        engine->executeTag(CScriptBlock(CInternedText(name), std::move(params), 0), false);
    }
    std::shared_ptr<CQuorvelLayer> layer(const std::string& path)
    {
        return std::dynamic_pointer_cast<CQuorvelLayer>(stage->root->findLayer(path));
    }
    CSaveData& saveData() { return static_cast<CSaveData&>(*engine->saveData); }

    std::shared_ptr<CStage> stage;
};

// The script the tests start from: two layers, then a stop; the label is where an end handler jumps.
const char BASE_SCRIPT[] = "[lyc id=a width=4 height=4 color=ffffff]\n"
                           "[lyc id=g.b width=4 height=4 color=ffffff]\n"
                           "[stop]\n"
                           "*done\n"
                           "[lyc id=jumped width=2 height=2 color=ff0000]\n"
                           "[stop]\n";

TEST(TweenLifetime, ADeletedLayersEndHandlerNeverRuns)
{
    struct Case {
        const char* deleted; // lydel id, "" for none
        bool jumps;
    };
    const Case cases[] = {
        { "", true }, // the handler runs when its layer is still there
        { "g.b", false },
        { "g", false }, // the tweening layer goes with its group
    };
    for (const Case& c : cases) {
        CRealStageEngine f;
        f.bootWith(BASE_SCRIPT);
        f.frames(100, 100);
        f.run("lytween", { { "id", "g.b" }, { "param", "left" }, { "from", "0" }, { "to", "10" }, { "time", "200" },
                           { "label", "done" } });
        f.frames(150, 200);
        if (*c.deleted)
            f.run("lydel", { { "id", c.deleted } });
        const int index = f.engine->caret.index;
        f.frames(250, 600);
        EXPECT_EQ(f.layer("jumped") != nullptr, c.jumps) << c.deleted;
        if (!c.jumps) {
            EXPECT_EQ(f.engine->caret.index, index) << c.deleted << ": the script stays where it was";
        }
    }
}

TEST(TweenLifetime, AnEndDeletionRemovesOnlyTheLayerItAnimated)
{
    struct Case {
        const char* why;
        const char* rename; // lyrename of a before the new a is made, "" for none
        const char* movedTo; // where the animated layer went, which the end deletes
    };
    const Case cases[] = {
        { "replaced at the same id", "", "" },
        { "renamed, then a new layer at the old id", "moved", "moved" },
    };
    for (const Case& c : cases) {
        CRealStageEngine f;
        f.bootWith(BASE_SCRIPT);
        f.frames(100, 100);
        f.run("lytween", { { "id", "a" }, { "param", "top" }, { "from", "0" }, { "to", "5" }, { "time", "200" },
                           { "delete", "1" } });
        f.frames(150, 200);
        if (*c.rename)
            f.run("lyrename", { { "id", "a" }, { "to", c.rename } });
        f.run("lyc", { { "id", "a" }, { "width", "8" }, { "height", "8" }, { "color", "00ff00" } });
        f.frames(250, 600);
        auto a = f.layer("a");
        ASSERT_NE(a, nullptr) << c.why << ": the newer layer survives the old tween's end";
        EXPECT_FLOAT_EQ(a->getWidth(), 8) << c.why;
        EXPECT_NE(f.saveData().getLayerTags().find("a"), nullptr) << c.why << ": and so does its history";
        if (*c.movedTo) {
            EXPECT_EQ(f.layer(c.movedTo), nullptr) << c.why << ": the animated layer goes where it is now";
        }
    }
}

TEST(TweenLifetime, AnEndlessTweenLetsItsDeletedLayerGo)
{
    struct Case {
        const char* tweened;
        const char* deleted;
    };
    const Case cases[] = { { "a", "a" }, { "g.b", "g" } };
    for (const Case& c : cases) {
        CRealStageEngine f;
        f.bootWith(BASE_SCRIPT);
        f.frames(100, 100);
        f.run("flip", {});
        f.run("lytween", { { "id", c.tweened }, { "param", "left" }, { "from", "0" }, { "to", "10" }, { "time", "100" },
                           { "loop", "-1" } });
        f.frames(150, 300);
        std::weak_ptr<CQuorvelLayer> gone = f.layer(c.tweened);
        ASSERT_FALSE(gone.expired());
        const std::set<unsigned> tweens = gone.lock()->getTweenIds();
        ASSERT_EQ(tweens.size(), 1u);
        f.run("lydel", { { "id", c.deleted } });
        // The fore page shows the old tree until the next flip.
        f.run("flip", {});
        f.frames(350, 400);
        EXPECT_TRUE(gone.expired()) << c.deleted;
        EXPECT_EQ(findTween(*tweens.begin()), nullptr) << c.deleted << ": the tween itself is gone";
    }
}

TEST(TweenLifetime, ASyncWaitEndsWhenItsLayerIsDeleted)
{
    CRealStageEngine f;
    f.bootWith("[lyc id=a width=4 height=4 color=ffffff]\n"
               "[lytween id=a param=left from=0 to=10 time=10000 sync=1]\n"
               "[lyc id=after width=2 height=2 color=ff0000]\n"
               "[stop]\n");
    f.frames(100, 200);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT);
    // A handler deletes the layer: its tween will never end, so nothing is left to wait for.
    f.run("lydel", { { "id", "a" } });
    f.frames(250, 300);
    EXPECT_NE(f.layer("after"), nullptr) << "the script went on";
}

TEST(TweenLifetime, ASlotRestoreCancelsEveryTweenOfTheOldTree)
{
    CRealStageEngine f;
    f.bootWith(BASE_SCRIPT);
    f.frames(100, 100);
    // The layers are on the screen, so the restore builds them at once.
    f.run("flip", {});
    ASSERT_FALSE(f.engine->saveData->save("slot.dat", false, false));
    // Started after the save: nothing of them is in the slot.
    f.run("lytween", { { "id", "a" }, { "param", "left" }, { "from", "0" }, { "to", "10" }, { "time", "100" },
                       { "loop", "-1" } });
    f.run("lytween", { { "id", "a" }, { "param", "top" }, { "from", "0" }, { "to", "10" }, { "time", "200" },
                       { "delete", "1" } });
    f.run("lytween", { { "id", "g.b" }, { "param", "left" }, { "from", "0" }, { "to", "10" }, { "time", "200" },
                       { "label", "done" } });
    f.run("lytween", { { "id", "!" }, { "param", "alpha" }, { "from", "0" }, { "to", "255" }, { "time", "200" } });
    f.frames(150, 200);
    std::set<unsigned> tweens;
    for (const auto& node : { f.layer("a"), f.layer("g.b"), f.stage->root })
        tweens.insert(node->getTweenIds().begin(), node->getTweenIds().end());
    ASSERT_EQ(tweens.size(), 4u);
    std::weak_ptr<CQuorvelLayer> oldA = f.layer("a");

    ASSERT_FALSE(f.engine->saveData->load("slot.dat"));
    f.frames(250, 600);
    for (unsigned id : tweens)
        EXPECT_EQ(findTween(id), nullptr) << "tween " << id << " of the old tree";
    EXPECT_TRUE(oldA.expired());
    ASSERT_NE(f.layer("a"), nullptr) << "the old end deletion does not touch the restored layer";
    EXPECT_FLOAT_EQ(f.layer("a")->getLeft(), 0);
    EXPECT_NE(f.layer("g.b"), nullptr);
    EXPECT_EQ(f.layer("jumped"), nullptr) << "the old end handler does not jump";
    EXPECT_FLOAT_EQ(f.stage->root->getAlpha(), 1);
}

} // namespace
} // namespace quorvel
