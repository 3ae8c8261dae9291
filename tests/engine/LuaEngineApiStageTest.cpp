// The engine object's methods that reach the real stage: its surface manager, its layer tree and
// pictures read through the pack file system.
#include "engine/LuaEngineApi.h"
#include "lua/Lua.h"
#include "render/SurfaceManager.h"
#include "tests/engine/DisplayStageFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

extern "C" {
#include "lua.h"
}

#include <string>

namespace quorvel {
namespace {

// Boots a one-tag script and leaves the engine object in the Lua global E. callFunction hands that
// object to the Lua function as its first argument, so grab only has to store it. The log is
// emptied last, so each test reads just the lines its own calls cause.
struct CLuaStage : CDisplayStageFixture {
    CLuaStage()
    {
        bootWith("[s]\n");
        EXPECT_FALSE(lua().doString("function grab(e) E = e end"));
        EXPECT_FALSE(lua().callFunction("grab", {}));
        takeLog();
    }
    CLua& lua() { return *engine->lua; }
    // Goes through Lua's tostring, so nil and booleans can be compared as words such as "nil" and
    // "false". The value is copied before lua_pop because the pointer from lua_tostring is only
    // good while the string is on the stack.
    std::string text(const std::string& expression)
    {
        EXPECT_FALSE(lua().doString("_t = tostring(" + expression + ")")) << lua().message;
        lua_getglobal(lua().getState(), "_t");
        std::string value = lua_tostring(lua().getState(), -1);
        lua_pop(lua().getState(), 1);
        return value;
    }
};

// A PNG with one tEXt chunk after its header, built by hand from the format.
std::string withTextChunk(const std::string& png, const std::string& key, const std::string& value)
{
    // A zero byte parts the keyword from the text and counts towards the length: "Comment" and
    // "hello" give 7 + 1 + 5 = 13.
    const std::string data = key + '\0' + value;
    std::string chunk;
    // PNG stores numbers with the highest byte first, so a length of 13 is written as 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<char>((data.size() >> shift) & 0xFF));
    const std::string typed = "tEXt" + data;
    chunk += typed;
    // The checksum covers the chunk type and its data but not the length, which is why typed is
    // built apart from chunk.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<char>((crc >> shift) & 0xFF));
    // Signature (8) and the IHDR chunk (4 + 4 + 13 + 4).
    return png.substr(0, 33) + chunk + png.substr(33);
}

TEST(LuaEngineApiStage, LoadingQueueAskedByNameOrAsAWhole)
{
    CLuaStage game;
    game.writePicture("a.png", 4, 4, 0xFF0000FF);
    game.writePicture("b.png", 4, 4, 0x00FF00FF);
    CSurfaceManager& surfaces = *game.stage->surfaceManager;
    // Without the worker, requests stay queued and the answers do not race it.
    surfaces.stopWorker();
    EXPECT_EQ(game.text("E:isLoadingSurface(nil)"), "false");
    EXPECT_FALSE(game.lua().doString("E:bindSurfaceAsync('a.png')")) << game.lua().message;
    EXPECT_EQ(game.text("E:isLoadingSurface('a.png')"), "true");
    EXPECT_EQ(game.text("E:isLoadingSurface('b.png')"), "false") << "by name, only that name";
    EXPECT_EQ(game.text("E:isLoadingSurface(nil)"), "true");
    EXPECT_EQ(game.text("E:isLoadingSurface(1)"), "true") << "any value but a string asks about the whole queue";
    EXPECT_FALSE(game.lua().doString("E:clearSurfaceLoadQueue()"));
    EXPECT_EQ(game.text("E:isLoadingSurface(nil)"), "false");

    EXPECT_FALSE(game.lua().doString("E:bindSurface('b.png')"));
    // A local copy of the map, so the surface can still be looked up by name and asked for its
    // count after the unbind below.
    auto active = surfaces.getActiveSurfaces();
    ASSERT_EQ(active.count("b.png"), 1u) << "loaded now and held";
    EXPECT_EQ(surfaces.getUseCount(active["b.png"].get()), 1);
    EXPECT_FALSE(game.lua().doString("E:unbindSurface('b.png')"));
    EXPECT_EQ(surfaces.getUseCount(active["b.png"].get()), 0) << "the use is given back";
    surfaces.startWorker();
}

TEST(LuaEngineApiStage, PngCommentsAndLayersThatHoldNoModel)
{
    CLuaStage game;
    game.write("note.png", withTextChunk(CPngWriter::solid(2, 2, 0xFFFFFFFF), "Comment", "hello"));
    game.write("broken.png", "not a picture");
    EXPECT_EQ(game.text("E:loadPngComments('note.png').Comment"), "hello");
    // The file exists but is no PNG, so the answer is nil with a line of its own, not the one for
    // a file that is not found.
    EXPECT_EQ(game.text("E:loadPngComments('broken.png')"), "nil");
    EXPECT_EQ(game.takeLog(), "Lua: loadPngCommentsで対象のファイルからコメントを読み込めません\n");

    // The layer has to exist: an unknown id would be refused earlier, with a different line, and
    // the check for the layer's kind would not be reached.
    EXPECT_FALSE(game.lua().doString("E:tag({ 'lyc', id = 'plain', width = 4, height = 4, color = 'FF000000' })"));
    game.takeLog();
    EXPECT_EQ(game.text("E:getLive2dLayer({ id = 'plain' })"), "nil");
    EXPECT_EQ(game.takeLog(), "Lua: 指定されたレイヤーはLive2Dレイヤーではありません\n");

    // The engine's state knows the model class, and a model asks for the GPU renderer: on the CPU
    // renderer the layer is refused with a line in the engine's log.
    EXPECT_EQ(game.text("type(CLive2dModel)"), "userdata");
    EXPECT_FALSE(game.lua().doString("E:enableLive2dLog(true)"));
    game.write("model.model3.json", R"({ "Version": 3, "FileReferences": { "Moc": "model.moc3", "Textures": [] } })");
    game.write("model.moc3", "model");
    EXPECT_EQ(game.text("E:createLive2dLayer({ id = 'model', file = 'model.model3.json' })"), "nil");
    EXPECT_EQ(game.takeLog(), "Lua: Live2D models need the GPU renderer; none is drawn with software rendering\n");
    EXPECT_FALSE(game.lua().doString("E:enableLive2dLog(false)"));
}

TEST(LuaEngineApiStage, AGlyphCacheSetIsReadThroughTheStage)
{
    CLuaStage game;
    EXPECT_FALSE(game.lua().doString("E:restoreFontCache('missing/')"));
    EXPECT_EQ(game.takeLog(), "") << "a missing set is no fault";
    // The length is given because a plain literal would end at its first zero byte, after one
    // character. Four bytes and the seven letters of "damaged" make 11.
    game.write("cache/index.dat", std::string("\x05\0\0\0damaged", 11));
    EXPECT_FALSE(game.lua().doString("E:restoreFontCache('cache/')"));
    EXPECT_EQ(game.takeLog(), "Lua: glyph cache index cache/index.dat is damaged and was skipped\n");
}

} // namespace
} // namespace quorvel
