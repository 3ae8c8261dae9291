// The fields of a slot save. A fixed state with every field set must save byte for byte as the
// fixtures in data/ (written by an earlier build), and those fixtures must load back into it: a
// change of the slot's field list that moves, drops or renumbers a field fails here.
#include "engine/SaveData.h"

#include "core/DynamicVariables.h"
#include "core/Memory.h"
#include "core/QuorvelVariables.h"
#include "core/Serializer.h"
#include "engine/SaveFileFormat.h"
#include "lua/Lua.h"
#include "tests/engine/DisplayStageFixture.h"
#include "text/BackLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace quorvel {
namespace {

using Bytes = std::vector<unsigned char>;

CScriptBlock block(const char* name, std::initializer_list<CParamMap::value_type> params, int line = 1)
{
    return CScriptBlock(name, CParamMap(params), line);
}

std::filesystem::path fixturePath(const char* name)
{
    return std::filesystem::path(QUORVEL_ENGINE_TEST_DATA) / name;
}

// Gives an empty vector when the file can't be opened. The fixture readers therefore assert that
// the result is not empty before they use it.
Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An engine on the real stage with the real save data, so that attached message layers are saved.
class CSlotFixture : public CDisplayStageFixture {
public:
    CSlotFixture()
    {
        // The save path is set before the engine is built. It has to stay in step with
        // saveRichSlot, which reads the written slot back from save/slot.dat under the same game
        // path.
        CDynamicVariables::getInstance()->set("SaveDataPath", (game.path() / "save").string());
        // The block values make an index visible, counting from zero: index 2 of main.vsc is the
        // block with a=3, and index 1 of sub.vsc is the one with b=2. The caret and callStack
        // checks of richSlot depend on these exact scripts.
        write("main.vsc", "[x a=1][x a=2][x a=3]\n");
        write("sub.vsc", "[y b=1][y b=2]\n");
        write("far.vsc", "[z c=1]\n");
        CQuorvel::CServices services = fakes.services();
        // The engine gets the same stage that the tests hand to richSlot, so a message layer
        // selected there is one the engine saves.
        services.stage = stage;
        // Without a factory for a save store the engine makes its own save data, and the downcast
        // in data() relies on that being a CSaveData.
        services.makeSaveStore = nullptr;
        engine = std::make_unique<CQuorvel>(services);
        // reset, doString, decode and loadBytes are checked the same way in this file: a result
        // that tests as false means success.
        EXPECT_FALSE(engine->reset(false));
        // The hooks of the state below; a hook that is not a function would be switched off.
        EXPECT_FALSE(engine->lua->doString("function onSave() end function onLoad() end"));
    }
    CSaveData& data() { return static_cast<CSaveData&>(*engine->saveData); }
};

// The handlers as pointers into the engine, so that one loop can fill or check them. The position
// in this list decides the label each gets: the first is given *h40, the fifth,
// controlSkipInHandler, *h44 and the last *h49. The pointers are good only while the engine lives.
std::vector<CScriptBlock*> modeHandlers(CQuorvel& e)
{
    return { &e.autoModeInHandler, &e.autoModeOutHandler, &e.commandSkipInHandler, &e.commandSkipOutHandler,
             &e.controlSkipInHandler, &e.controlSkipOutHandler, &e.hideInHandler, &e.hideOutHandler,
             &e.backLogInHandler, &e.backLogOutHandler };
}

// A tween in which only the time varies, so the time alone tells one tween from another. The other
// values are repeated as literals in sameTweens: change them in both places, or the comparison
// fails for a correctly restored list.
CTextLayer::CTweenInfo tween(int time)
{
    CTextLayer::CTweenInfo value;
    value.param = CTextLayer::CTweenInfo::PARAM_XSCALE;
    value.entire = true;
    value.ease = 2;
    value.diff = 1.5f;
    value.time = time;
    value.delay = 7;
    value.yoyo = 1;
    value.outward = true;
    return value;
}

// True when the list holds exactly the tweens tween() makes for these times, in this order. The
// sizes are compared first because the loop advances through the times without testing for their
// end. Comparing diff with != is exact here, since 1.5 has an exact float form.
bool sameTweens(const std::vector<CTextLayer::CTweenInfo>& list, std::initializer_list<int> times)
{
    if (list.size() != times.size())
        return false;
    auto time = times.begin();
    for (const CTextLayer::CTweenInfo& each : list) {
        const CTextLayer::CTweenInfo expected = tween(*time++);
        if (each.param != expected.param || !each.entire || each.ease != 2 || each.diff != 1.5f
            || each.time != expected.time || each.delay != 7 || each.yoyo != 1 || !each.outward)
            return false;
    }
    return true;
}

CFontProperty font(float width, int overflow)
{
    CFontProperty value;
    value.property.width = width;
    value.overflow = overflow;
    return value;
}

// Every field of a slot, each set to a value of its own that no reset leaves, and how the restored
// engine shows it. The hook and script names are those CSlotFixture provides.
struct Field {
    // Printed when the check fails. The numbers in brackets are part of this text only; no code
    // reads them.
    const char* name;
    // Puts the values into the engine, its save data or the stage. The saving test runs these in
    // list order; the loading test never calls them, so there the values can come only from the
    // fixture.
    std::function<void()> set;
    // Whether the values are in place after a load. A check that looks into a map compares its
    // size or count first, because operator[] would otherwise add the missing key and hide the
    // loss.
    std::function<bool()> restored;
};

// Builds the list without touching the engine: nothing changes until a caller runs set. The
// lambdas keep references to the engine, save data and stage passed in, so those must outlive the
// list. Both tests use this one list, which keeps what is saved and what is expected back in one
// place. A changed value or a new entry also changes the saved bytes, so the fixtures have to be
// remade with it.
std::vector<Field> richSlot(CQuorvel& e, CSaveData& d, CStage& stage)
{
    using Blocks = std::vector<CScriptBlock>;
    // The block lists are static because the lambdas run after this function has returned. A
    // static is used without being captured, while a plain local would be gone by then.
    static const Blocks layerA = { block("lyc", { { "id", "a" }, { "file", "pic.png" } }),
                                   block("lyprop", { { "id", "a" }, { "left", "10" } }),
                                   block("lytween", { { "id", "a" }, { "param", "left" }, { "time", "50" } }) };
    static const Blocks layerB = { block("lyc", { { "id", "b" }, { "width", "4" } }),
                                   block("lyevent", { { "id", "b" }, { "type", "click" }, { "label", "*b" } }) };
    // The scein and sceout blocks that end the two pages have no recorder in recordReplays, so
    // they don't appear in the list of replayed tags that the loading test expects.
    static const Blocks pageM1 = { block("print", { { "data", "hello" } }), block("font", { { "size", "20" } }),
                                   block("print", { { "data", "world" } }), block("scein", {}) };
    static const Blocks pageM2 = { block("print", { { "data", "second" } }), block("sceout", {}) };
    static const Blocks backLogPage = { block("print", { { "data", "filed page" } }) };
    return {
        { "autoModeAllowed (1)", [&] { e.autoModeAllowed = true; },
          [&] { return e.autoModeAllowed; } },
        // A restore always leaves the three reading modes off; the fixture holds them on.
        { "reading modes (72, 73, 74)",
          [&] { e.autoMode = e.commandSkip = e.controlSkip = true; },
          [&] { return !e.autoMode && !e.commandSkip && !e.controlSkip; } },
        { "auto mode icons (19)",
          [&] {
              // The entries for m1 and m2 differ on purpose: m1 is enabled and has a layer name,
              // m2 only has a name.
              e.messageLayers["m1"].icon(CMessageLayerState::AUTO_MODE_ICON).enabled = true;
              e.messageLayers["m1"].icon(CMessageLayerState::AUTO_MODE_ICON).layer = "autoicon";
              e.messageLayers["m2"].icon(CMessageLayerState::AUTO_MODE_ICON).layer = "autoicon2";
          },
          [&] {
              // A count of 2 shows that an icon which was given a layer but never enabled is kept
              // as well.
              return e.messageLayers.iconMap(CMessageLayerState::AUTO_MODE_ICON).size() == 2 && e.messageLayers["m1"].icon(CMessageLayerState::AUTO_MODE_ICON).enabled
                  && e.messageLayers["m1"].icon(CMessageLayerState::AUTO_MODE_ICON).layer == "autoicon" && e.messageLayers["m2"].icon(CMessageLayerState::AUTO_MODE_ICON).layer == "autoicon2";
          } },
        { "skipAllowed (2)", [&] { e.skipAllowed = false; },
          [&] { return !e.skipAllowed; } },
        { "macroFiles (36)", [&] { e.macroFiles = { "sub.vsc", "far.vsc" }; },
          [&] { return e.macroFiles == std::vector<std::string> { "sub.vsc", "far.vsc" }; } },
        { "readTracking (71)", [&] { e.readTracking = false; },
          [&] { return !e.readTracking; } },
        { "caret (3)",
          [&] {
              // Neither the file nor the block of the caret is set here. The file is still
              // main.vsc from the reset of the engine, and the check expects the block that
              // belongs to index 2.
              e.caret.index = 2;
              e.caret.queue = { block("call", { { "file", "sub.vsc" }, { "label", "*q" } }) };
          },
          [&] {
              // The value a=3 proves that the restored caret has the block at its index and not
              // just the number.
              return e.caret.file == "main.vsc" && e.caret.index == 2 && e.caret.queue.size() == 1
                  && e.caret.queue[0].params.get("label") == "*q" && e.caret.block.params.get("a") == "3";
          } },
        { "callStack (4)",
          [&] {
              // A named string is used for the call. The stack then gets three entries from three
              // scripts with differing indexes, so an entry that is lost or out of order is
              // noticed.
              std::string sub = "sub.vsc";
              e.loadScript(sub);
              e.callStack = { CQuorvel::CCaret("sub.vsc", 1), CQuorvel::CCaret("far.vsc", 0),
                              CQuorvel::CCaret("main.vsc", 1) };
          },
          [&] {
              // As with the caret, the block of the first entry must match its position: index 1
              // of sub.vsc is the block with b=2.
              return e.callStack.size() == 3 && e.callStack[0].file == "sub.vsc" && e.callStack[0].index == 1
                  && e.callStack[0].block.params.get("b") == "2" && e.callStack[1].file == "far.vsc"
                  && e.callStack[2].file == "main.vsc" && e.callStack[2].index == 1;
          } },
        { "rclick (6, 51, 7, 8)",
          [&] {
              e.rclickEnabled = true;
              e.rclickFile = "menu.vsc";
              e.inRclick = true;
              e.rclickDepth = 2;
          },
          [&] {
              return e.rclickEnabled && e.rclickFile == "menu.vsc" && e.inRclick && e.rclickDepth == 2;
          } },
        { "autosaveMode (5)", [&] { e.autosaveMode = 2; },
          [&] { return e.autosaveMode == 2; } },
        { "debug (9, 39)",
          [&] {
              e.debugMode = 2;
              e.debugLevel = 5;
          },
          [&] { return e.debugMode == 2 && e.debugLevel == 5; } },
        { "automode stops (57, 58)",
          [&] { e.autoModeStopByClick = e.autoModeStopByStop = false; },
          [&] { return !e.autoModeStopByClick && !e.autoModeStopByStop; } },
        { "syncSeNames (35)", [&] { e.syncSeNames = { "voice", "bell" }; },
          [&] { return e.syncSeNames == std::vector<std::string> { "voice", "bell" }; } },
        { "skipUnread (68)", [&] { e.skipUnread = true; },
          [&] { return e.skipUnread; } },
        { "avoid (81, 82)",
          [&] {
              e.avoidFile = "cover.png";
              e.avoidButtonMode = 3;
          },
          [&] { return e.avoidFile == "cover.png" && e.avoidButtonMode == 3; } },
        { "message layers (11, 12)",
          [&] {
              e.messageLayers.currentName = "m2";
              e.messageLayers.chgmsgStack = { "m1", "m0" };
          },
          [&] {
              // The current layer is visible to scripts too, so the variable
              // s.current_message_layer must follow the restored name.
              return e.messageLayers.currentName == "m2"
                  && e.messageLayers.chgmsgStack == std::deque<std::string> { "m1", "m0" }
                  && e.variables->getString("s.current_message_layer") == "m2";
          } },
        { "defaultFont (63)", [&] { e.defaultFont = font(300, 1); },
          [&] { return e.defaultFont == font(300, 1); } },
        { "text and window tweens (13, 14, 59, 60)",
          [&] {
              // Each of the four lists gets times of its own, 101 to 106 in total, and two of them
              // have two entries. Lists that are swapped between kinds or layers, or come back in
              // another order, therefore fail the check.
              e.messageLayers["m1"].tweens(CMessageLayerState::TEXT_IN) = { tween(101), tween(102) };
              e.messageLayers["m1"].tweens(CMessageLayerState::TEXT_OUT) = { tween(103) };
              e.messageLayers["m2"].tweens(CMessageLayerState::WINDOW_SHOW) = { tween(104) };
              e.messageLayers["m2"].tweens(CMessageLayerState::WINDOW_HIDE) = { tween(105), tween(106) };
          },
          [&] {
              return sameTweens(e.messageLayers["m1"].tweens(CMessageLayerState::TEXT_IN), { 101, 102 })
                  && sameTweens(e.messageLayers["m1"].tweens(CMessageLayerState::TEXT_OUT), { 103 })
                  && sameTweens(e.messageLayers["m2"].tweens(CMessageLayerState::WINDOW_SHOW), { 104 })
                  && sameTweens(e.messageLayers["m2"].tweens(CMessageLayerState::WINDOW_HIDE), { 105, 106 });
          } },
        { "hide (15, 16)",
          [&] {
              e.hideEnabled = true;
              e.hideLayers = { "a", "b" };
          },
          [&] {
              return e.hideEnabled && e.hideLayers == std::set<std::string> { "a", "b" };
          } },
        { "backlog settings (62, 52, 61, 17, 37, 20)",
          [&] {
              e.backLogLayerId = "log";
              e.backLogWrite = e.backLogIncludeFont = false;
              e.backLogEnabled = true;
              e.backLogHideLayers = { "x", "y" };
              e.messageLayers["m1"].icon(CMessageLayerState::BACK_LOG_ICON).enabled = true;
              e.messageLayers["m1"].icon(CMessageLayerState::BACK_LOG_ICON).layer = "logicon";
          },
          [&] {
              // Layer m2 exists by now but has no back log icon, so the map must have one entry.
              // Together with the auto mode icons, where two are expected, this keeps the two icon
              // kinds apart.
              return e.backLogLayerId == "log" && !e.backLogWrite && !e.backLogIncludeFont && e.backLogEnabled
                  && e.backLogHideLayers == std::set<std::string> { "x", "y" } && e.messageLayers.iconMap(CMessageLayerState::BACK_LOG_ICON).size() == 1
                  && e.messageLayers["m1"].icon(CMessageLayerState::BACK_LOG_ICON).enabled && e.messageLayers["m1"].icon(CMessageLayerState::BACK_LOG_ICON).layer == "logicon";
          } },
        { "glyphs (18)",
          [&] {
              CQuorvel::CGlyphInfo& glyph = e.messageLayers["m1"].glyph();
              glyph.homing = true;
              glyph.hasRpLayer = true;
              glyph.rpLayer = "rp";
              glyph.offset = { 3, 4 };
          },
          [&] {
              // Only m1 was given a glyph, and the count of 1 checks that other message layers
              // don't turn up in the map with empty ones.
              const CQuorvel::CGlyphInfo& glyph = e.messageLayers["m1"].glyph();
              return e.messageLayers.glyphMap().size() == 1 && glyph.homing && glyph.hasRpLayer && glyph.rpLayer == "rp"
                  && glyph.offset.x == 3 && glyph.offset.y == 4;
          } },
        { "cursorHideDelay (79)", [&] { e.cursorHideDelay = 1500; },
          [&] { return e.cursorHideDelay == 1500u; } },
        { "key handlers (56, 78)",
          [&] {
              // The same tag is stored in two maps, and the key -1 goes only to the repeating one.
              // The sizes 2 and 1 show that no handler moved from one map to the other, and that a
              // negative key survives.
              e.keyHandlers[13] = block("setonpush", { { "key", "13" }, { "label", "*enter" } });
              e.keyHandlers[27] = block("setonpush", { { "key", "27" }, { "file", "sub.vsc" } });
              e.repeatKeyHandlers[-1] = block("setonpush", { { "key", "-1" }, { "keyrepeat", "1" } });
          },
          [&] {
              return e.keyHandlers.size() == 2 && e.keyHandlers[13].params.get("label") == "*enter"
                  && e.keyHandlers[27].params.get("file") == "sub.vsc" && e.repeatKeyHandlers.size() == 1
                  && e.repeatKeyHandlers[-1].params.get("keyrepeat") == "1";
          } },
        { "mode handlers (40 to 49)",
          [&] {
              // The labels run from *h40 to *h49 in the order of modeHandlers. All ten differ, so
              // two handlers that change places are caught even though their blocks are otherwise
              // alike.
              int n = 40;
              for (CScriptBlock* handler : modeHandlers(e)) {
                  *handler = block("call", { { "label", "*h" + std::to_string(n) } });
                  ++n;
              }
          },
          [&] {
              int n = 40;
              // The counter goes up with each comparison, in step with the loop in set, and the
              // first label that differs ends the check.
              for (CScriptBlock* handler : modeHandlers(e))
                  if (handler->params.get("label") != "*h" + std::to_string(n++))
                      return false;
              return true;
          } },
        { "window handlers (83, 77, 33)",
          [&] {
              e.windowButtonHandlers[2] = block("setonwindowbutton", { { "button", "2" }, { "label", "*w2" } });
              e.windowButtonHandler = block("setonwindowbutton", { { "label", "*w" } });
              e.screenDirectionHandler = block("setondirchg", { { "label", "*dir" } });
          },
          [&] {
              return e.windowButtonHandlers.size() == 1 && e.windowButtonHandlers[2].params.get("label") == "*w2"
                  && e.windowButtonHandler.params.get("label") == "*w"
                  && e.screenDirectionHandler.params.get("label") == "*dir";
          } },
        { "hooks (34, 38, 50, 69, 70, 84, 80)",
          [&] {
              e.hookEnterFrame = "onFrame";
              e.hookClickWaitIn = "onWaitIn";
              e.hookClickWaitOut = "onWaitOut";
              // The save and load hooks name the two empty functions the fixture defines, so
              // running them during a save or load leaves the state as it is.
              e.hookSave = "onSave";
              e.hookLoad = "onLoad";
              e.hookInputEvent = "onInput";
              e.hookDebugSkipOut = "onSkipOut";
          },
          [&] {
              return e.hookEnterFrame == "onFrame" && e.hookClickWaitIn == "onWaitIn"
                  && e.hookClickWaitOut == "onWaitOut" && e.hookSave == "onSave" && e.hookLoad == "onLoad"
                  && e.hookInputEvent == "onInput" && e.hookDebugSkipOut == "onSkipOut";
          } },
        { "page histories (24, 25)",
          [&] {
              // On a load these pages are replayed as tags: m1 gives print, font, print and m2
              // gives one more print, which is the run of four the loading test expects after
              // prohibit and indent.
              d.messageLayerTags["m1"] = pageM1;
              d.messageLayerTags["m2"] = pageM2;
              d.pageFontStacks["m1"] = { font(200, 0), font(250, 1) };
          },
          [&] {
              return d.messageLayerTags.size() == 2 && d.messageLayerTags["m1"] == pageM1
                  && d.messageLayerTags["m2"] == pageM2 && d.pageFontStacks.size() == 1
                  && d.pageFontStacks["m1"] == std::deque<CFontProperty> { font(200, 0), font(250, 1) };
          } },
        { "prohibit and indent (66, 67, 75, 76)",
          [&] {
              // The page maps use m1 and the pending maps m2, so an entry that ends up in the
              // wrong map of a pair shows by its key. The loading test expects a single prohibit
              // and a single indent to be replayed, although two of each are stored.
              d.pageProhibit["m1"] = block("prohibit", { { "head", "x" } });
              d.pendingProhibit["m2"] = block("prohibit", { { "tail", "y" } });
              d.pageIndent["m1"] = block("indent", { { "char", "z" } });
              d.pendingIndent["m2"] = block("indent", { { "char", "w" } });
          },
          [&] {
              return d.pageProhibit.size() == 1 && d.pageProhibit["m1"].params.get("head") == "x"
                  && d.pendingProhibit.size() == 1 && d.pendingProhibit["m2"].params.get("tail") == "y"
                  && d.pageIndent.size() == 1 && d.pageIndent["m1"].params.get("char") == "z"
                  && d.pendingIndent.size() == 1 && d.pendingIndent["m2"].params.get("char") == "w";
          } },
        { "layer tags (26)",
          [&] {
              // The layers have different tags after their lyc. The replay expected on a load
              // creates both layers first, then runs lyprop and lytween of a and lyevent of b, so
              // it isn't simply one list after the other.
              d.layerTags["a"] = layerA;
              d.layerTags["b"] = layerB;
          },
          [&] {
              return d.layerTags.size() == 2 && d.layerTags["a"] == layerA && d.layerTags["b"] == layerB;
          } },
        { "sounds (53, 28, 29)",
          [&] {
              // The two sounds were started by different tags, and the tag is kept with them: wind
              // must come back as a sefadein, not as a seplay.
              d.loopingSounds["rain"] = block("seplay", { { "id", "rain" }, { "file", "rain.ogg" }, { "loop", "1" } });
              d.loopingSounds["wind"] = block("sefadein", { { "id", "wind" }, { "file", "wind.ogg" } });
              d.bgmPlaying = true;
              d.bgmBlock = block("splay", { { "file", "theme.ogg" }, { "loop", "1" } });
          },
          [&] {
              return d.loopingSounds.size() == 2 && d.loopingSounds["rain"].params.get("file") == "rain.ogg"
                  && d.loopingSounds["wind"].name == "sefadein" && d.bgmPlaying
                  && d.bgmBlock.params.get("file") == "theme.ogg";
          } },
        { "keyConfig (65)",
          [&] {
              // The roles are cleared first because addKey adds to what a role already has. The
              // check compares whole sets, so a key left over from the defaults would fail it just
              // as a missing one would.
              e.keyConfig->clearRole(CQuorvel::KEY_ROLE_ADVANCE);
              e.keyConfig->addKey(CQuorvel::KEY_ROLE_ADVANCE, 13);
              e.keyConfig->addKey(CQuorvel::KEY_ROLE_ADVANCE, 65);
              e.keyConfig->clearRole(CQuorvel::KEY_ROLE_HIDE);
              e.keyConfig->addKey(CQuorvel::KEY_ROLE_HIDE, 72);
          },
          [&] {
              const auto& keys = e.keyConfig->getRoleKeys();
              return keys.at(CQuorvel::KEY_ROLE_ADVANCE) == std::set<int> { 13, 65 }
                  && keys.at(CQuorvel::KEY_ROLE_HIDE) == std::set<int> { 72 };
          } },
        { "variables (30)",
          [&] {
              e.variables->setString("name", "Ann");
              e.variables->setInt("count", 7);
          },
          [&] {
              return e.variables->getString("name") == "Ann" && e.variables->getInt("count") == 7;
          } },
        { "attached message layers (64)",
          [&] {
              // The layers are attached through the stage itself, not through a member of the
              // engine. The layer m3 has no other setting in this list, so its return depends on
              // this entry alone.
              stage.selectMessageLayer("m1", 1);
              stage.selectMessageLayer("m3", 1);
          },
          [&] {
              return stage.messageLayers.count("m1") && stage.messageLayers["m1"].attached
                  && stage.messageLayers.count("m3") && stage.messageLayers["m3"].attached;
          } },
        { "backLog (31)",
          [&] {
              // The page has blocks of its own, apart from the page histories above, and the list
              // given to the back log has the time 107, which no other tween here uses.
              e.backLog->addPage(nullptr, { font(220, 0) }, backLogPage, true, "note");
              e.backLog->getTweenList(true, false) = { tween(107) };
          },
          [&] {
              return e.backLog->getPageCount() == 1 && e.backLog->getPages()[0].annotation == "note"
                  && e.backLog->getPageBlockLists()[0].at(0).params.get("data") == "filed page"
                  && sameTweens(e.backLog->getTweenList(true, false), { 107 });
          } },
    };
}

// The replayable tags of the state above: recorded instead of run, so that the restored state is
// what the save holds.
void recordReplays(CQuorvel& engine, std::vector<std::string>& names)
{
    for (const char* tag : { "lyc", "lyprop", "lytween", "lyevent", "print", "font", "prohibit", "indent", "seplay",
                             "sefadein", "splay" })
        engine.tags[tag] = [&names](const CScriptBlock& block, bool) { names.push_back(block.name.str()); };
}

// The tagged body goes through the real save path, the positional one straight from the slot writer.
struct Layout {
    const char* fixture;
    bool raw;
};
const Layout layouts[] = { { "rich_slot.body", false }, { "rich_slot_raw.body", true } };

// Fills the engine with the rich state and returns the bytes of the slot body, in the layout asked
// for. It changes the engine and the stage, so each call needs a new CSlotFixture.
Bytes saveRichSlot(CSlotFixture& f, bool raw)
{
    CQuorvel& e = *f.engine;
    for (const Field& field : richSlot(e, f.data(), *f.stage))
        field.set();
    // The state is on the screen: nothing waits for a flip, so the body keeps no screen apart.
    e.flipScreen();
    if (raw) {
        CSerializer archive;
        // The mode is chosen before anything is written, and a reader of these bytes must choose
        // the same one.
        archive.setRaw(true);
        f.data().serializeSlot(archive, true);
        std::shared_ptr<CMemory> body = archive.finish();
        // The bytes are copied out because body, which owns them, ends with this block.
        return Bytes(body->getData(), body->getData() + body->getSize());
    }
    e.saveData->save("slot.dat", true, false);
    // The file is read only after the flush, so that the save has been written by then.
    f.data().flush();
    Bytes file = readBytes(f.game.path() / "save" / "slot.dat");
    SaveFileFormat::Contents contents;
    std::string why;
    // Decoding takes off the wrapping of the file, so only the body is compared with the fixture.
    // The loading test goes the other way and wraps the fixture with encode.
    EXPECT_FALSE(SaveFileFormat::decode(file.data(), file.size(), contents, why)) << why;
    EXPECT_EQ(contents.kind, SaveFileFormat::kSlot);
    return Bytes(contents.body.begin(), contents.body.end());
}

TEST(SaveSlotFields, ARichStateSavesByteForByteAsTheFixture)
{
    // Each layout starts from a new engine, so nothing set for the first can reach the bytes of
    // the second.
    for (const Layout& layout : layouts) {
        CSlotFixture f;
        const Bytes body = saveRichSlot(f, layout.raw);
        // After a deliberate change of the format, this remakes the fixtures from today's code.
        if (std::getenv("QUORVEL_REMAKE_SLOT_FIXTURES")) {
            // This comes before the fixture is read, so it also works when there is none yet. It
            // is enough that the variable exists, whatever its value, and such a run compares
            // nothing.
            std::ofstream(fixturePath(layout.fixture), std::ios::binary)
                .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
            continue;
        }
        const Bytes fixture = readBytes(fixturePath(layout.fixture));
        ASSERT_FALSE(fixture.empty()) << fixturePath(layout.fixture);
        EXPECT_EQ(body.size(), fixture.size()) << layout.fixture;
        // With both ends given, the search stops at the shorter of the two. If a body of 100 bytes
        // equals the start of a fixture of 104, mine is at its end but theirs is not, and the
        // failure is reported at offset 100.
        auto [mine, theirs] = std::mismatch(body.begin(), body.end(), fixture.begin(), fixture.end());
        EXPECT_TRUE(mine == body.end() && theirs == fixture.end())
            << layout.fixture << " differs from offset " << (mine - body.begin());
    }
}

TEST(SaveSlotFields, TheFixtureLoadsBackIntoTheRichState)
{
    for (const Layout& layout : layouts) {
        CSlotFixture f;
        CQuorvel& e = *f.engine;
        const Bytes fixture = readBytes(fixturePath(layout.fixture));
        ASSERT_FALSE(fixture.empty()) << fixturePath(layout.fixture);
        std::vector<std::string> replayed;
        recordReplays(e, replayed);
        // Throws away what was logged while the engine was set up, so that the check at the end
        // sees only what the load caused.
        f.takeLog();
        if (layout.raw) {
            CSerializer archive;
            archive.setRaw(true);
            const auto size = static_cast<uint32_t>(fixture.size());
            // The raw body has no file around it, so it is given to the slot reader directly, in
            // the same mode it was written in.
            archive.beginReadCurrentLayout(std::make_shared<CMemory>(fixture.data(), size));
            f.data().restoreSlot(archive);
        } else {
            const Bytes file = SaveFileFormat::encode(SaveFileFormat::kSlot, fixture.data(), fixture.size());
            ASSERT_FALSE(f.data().loadBytes("slot.dat", file.data(), file.size())) << layout.fixture;
        }
        // Only the restored half of each entry is used here. None of the set functions has run on
        // this engine.
        for (const Field& field : richSlot(e, f.data(), *f.stage))
            EXPECT_TRUE(field.restored()) << layout.fixture << ": " << field.name;
        // The exact order of the replay: text first, with prohibit and indent ahead of the pages,
        // then both layers before their properties and events, then the music and the looping
        // sounds. Later tags depend on earlier ones, as a lyprop needs its layer, so an order
        // change is a change of behaviour.
        EXPECT_EQ(replayed, (std::vector<std::string> { "prohibit", "indent", "print", "font", "print", "print",
                                                        "lyc", "lyc", "lyprop", "lytween", "lyevent", "splay",
                                                        "seplay", "sefadein" }))
            << layout.fixture;
        // The tags were recorded and not run, so the load must have left nothing in the log.
        EXPECT_EQ(f.takeLog(), "") << layout.fixture;
    }
}

// ---- The field list, round trip ----

// Values made from a number, one per kind of member, so that every field of the list gets one of
// its own; containers get two entries.
void stamp(bool& field, int k) { field = k % 2 != 0; }
// For numbers other than bool: the plain overload above is preferred to this template for a bool.
template <class T>
std::enable_if_t<std::is_arithmetic_v<T>> stamp(T& field, int k) { field = static_cast<T>(k); }
void stamp(std::string& field, int k) { field = "s" + std::to_string(k); }
void stamp(CScriptBlock& field, int k) { field = block("call", { { "label", "*" + std::to_string(k) } }); }
void stamp(CQuorvel::CCaret& field, int k) { field = CQuorvel::CCaret("c" + std::to_string(k) + ".vsc", k); }
void stamp(CFontProperty& field, int k) { field = font(static_cast<float>(k), k); }
void stamp(CTextLayer::CTweenInfo& field, int k) { field = tween(k); }
void stamp(CQuorvel::CIconInfo& field, int k)
{
    field.enabled = k % 2 != 0;
    field.layer = "i" + std::to_string(k);
}
void stamp(CQuorvel::CGlyphInfo& field, int k)
{
    field.homing = k % 2 != 0;
    field.layer = "g" + std::to_string(k);
    field.offset = { k, -k };
}
// The role is emptied first, or the second round would hold the key of the first as well.
void stamp(CQuorvelKeyConfig& field, int k)
{
    field.clearRole(CQuorvel::KEY_ROLE_ADVANCE);
    field.addKey(CQuorvel::KEY_ROLE_ADVANCE, k);
}
void stamp(CQuorvelVariables& field, int k) { field.setInt("stamp", k); }
void stamp(CBackLog& field, int k)
{
    // The page of an earlier round has to go before the new one is added. If clear fails, the
    // assertion leaves this function only, and the test goes on to its own comparisons.
    ASSERT_TRUE(field.clear());
    field.addPage(nullptr, { font(static_cast<float>(k), 0) }, { block("print", { { "data", std::to_string(k) } }) },
                  true, "a" + std::to_string(k));
    field.getTweenList(false, true) = { tween(k) };
}
// The container overloads are declared ahead of stamped because its call to stamp sees what is
// declared before it. Without this, a map whose values are vectors of strings would find no
// overload for them, as argument lookup searches only std for such a type.
template <class T>
void stamp(std::vector<T>& field, int k);
template <class T>
void stamp(std::deque<T>& field, int k);
template <class T>
void stamp(std::set<T>& field, int k);
template <class K, class V>
void stamp(std::map<K, V>& field, int k);
template <class T>
T stamped(int k)
{
    // Left without a value for plain numbers, which is fine because stamp assigns it before it is
    // read. The type needs a default constructor.
    T value;
    stamp(value, k);
    return value;
}
// Two entries, k and k + 5, replace what was there. For k = 121 a list of strings becomes s121,
// s126. In a vector or deque the pair also shows a changed order.
template <class C>
void stampSequence(C& field, int k)
{
    field = { stamped<typename C::value_type>(k), stamped<typename C::value_type>(k + 5) };
}
template <class T>
void stamp(std::vector<T>& field, int k) { stampSequence(field, k); }
template <class T>
void stamp(std::deque<T>& field, int k) { stampSequence(field, k); }
template <class T>
void stamp(std::set<T>& field, int k) { stampSequence(field, k); }
template <class K, class V>
void stamp(std::map<K, V>& field, int k)
{
    // Without this the second round would add its two keys to those of the first, giving four
    // entries. Maps can't go through stampSequence, because their value type is a pair, for which
    // there is no stamp.
    field.clear();
    for (int each : { k, k + 5 })
        field[stamped<K>(each)] = stamped<V>(each);
}

// What a member holds, as text to compare: objects in their archive form.
template <class T>
std::string held(const T& field)
{
    if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(field);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "'" + field + "'";
    } else if constexpr (std::is_same_v<T, CTextLayer::CTweenInfo>) {
        // Of these three only the time differs between stamped tweens, which is enough to tell
        // them apart.
        return "tween " + std::to_string(field.param) + " " + std::to_string(field.time) + " "
            + std::to_string(field.diff);
    } else if constexpr (SerializableObject<T>) {
        CSerializer archive;
        archive.setRaw(true);
        field.serialize(archive);
        std::shared_ptr<CMemory> bytes = archive.finish();
        return std::string(reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());
    } else {
        std::string text = "[";
        for (const auto& entry : field) {
            // Entries with a first member are treated as key and value, so a value that moved to
            // another key changes the text.
            if constexpr (requires { entry.first; })
                text += held(entry.first) + ":" + held(entry.second) + ",";
            else
                text += held(entry) + ",";
        }
        return text + "]";
    }
}

// Walks the slot's field list. With a round, each field first gets values made from its number and
// the round; either way what each field holds is noted by its number.
class CFieldWalk {
public:
    // Round 0, the default, only looks. Other rounds must be 1 to 4: a container also uses the
    // number plus 5, so a higher round would run into the numbers of the next field.
    explicit CFieldWalk(int round = 0) : round(round) { }

    template <class T>
    void value(uint32_t field, T& member) { visit(field, member); }
    void int32(uint32_t field, int& member) { visit(field, member); }
    template <class C>
    void strings(uint32_t field, C& member) { visit(field, member); }
    template <class M>
    void objectMap(uint32_t field, M& member) { visit(field, member); }
    template <class M>
    void listMap(uint32_t field, M& member) { visit(field, member); }
    // A message layers' setting is visited as the map a save writes of it.
    void layerTweens(uint32_t field, CMessageLayers& layers, CMessageLayerState::TWEENS kind)
    {
        // The map is a copy, so a stamped value reaches the layers only through setTweenMap. The
        // text is noted before that; a later walk with round 0 reads the layers again and so shows
        // whether they kept it. The glyphs and icons below work the same way.
        CMessageLayers::TweenMap map = layers.tweenMap(kind);
        visit(field, map);
        layers.setTweenMap(kind, map);
    }
    void layerGlyphs(uint32_t field, CMessageLayers& layers)
    {
        std::map<std::string, CGlyphInfo> glyphs = layers.glyphMap();
        visit(field, glyphs);
        layers.setGlyphs(glyphs);
    }
    void layerIcons(uint32_t field, CMessageLayers& layers, CMessageLayerState::ICONS kind)
    {
        std::map<std::string, CIconInfo> icons = layers.iconMap(kind);
        visit(field, icons);
        layers.setIcons(kind, icons);
    }
    template <class L>
    void objectList(uint32_t field, L& member) { visit(field, member); }
    void scriptName(uint32_t field, std::string& member) { visit(field, member); }
    // The condition is ignored: the field is stamped and noted whether or not it holds.
    template <class T>
    void valueWhen(uint32_t field, T& member, bool) { visit(field, member); }
    // Changes the object behind the pointer and keeps the pointer itself, which must not be null.
    template <class T>
    void freshObject(uint32_t field, std::shared_ptr<T>& member) { visit(field, *member); }
    void backLog(uint32_t field, std::shared_ptr<CBackLog>& member) { visit(field, *member); }

    // Keeps the order of the visits and any number that comes twice. The map below would keep just
    // the last value for such a number.
    std::vector<uint32_t> fields;
    std::map<uint32_t, std::string> holds;

private:
    template <class T>
    void visit(uint32_t field, T& member)
    {
        // Field 12 gets 121 in round 1 and 122 in round 2, and field 13 starts at 131. With the
        // second entry of a container at 126 or 127, no two fields or rounds share a number.
        if (round != 0)
            stamp(member, static_cast<int>(field) * 10 + round);
        fields.push_back(field);
        holds[field] = held(member);
    }

    int round;
};

TEST(SaveSlotFields, EveryFieldOfTheListSurvivesAWriteAndARead)
{
    for (bool raw : { false, true }) {
        CSlotFixture f;
        CSaveData& data = f.data();
        // This list is not a member of the save data, so the same vector is passed to the walks,
        // the writer and the reader.
        std::vector<std::string> attachedMessageLayers;
        CFieldWalk saved(1);
        // Fills every listed field with its round 1 value and notes it as the expected result.
        data.visitSlotFields(saved, attachedMessageLayers);
        // A number given twice would hand both fields the same value in a tagged archive.
        EXPECT_EQ(std::set<uint32_t>(saved.fields.begin(), saved.fields.end()).size(), saved.fields.size());
        CSerializer writer;
        writer.setRaw(raw);
        data.writeSlotFields(writer, true, attachedMessageLayers);
        // The body is finished before the second walk changes the fields, so it holds the values
        // of round 1.
        std::shared_ptr<CMemory> body = writer.finish();

        // Other values everywhere, so that a field the reader leaves alone shows.
        CFieldWalk other(2);
        data.visitSlotFields(other, attachedMessageLayers);
        CSerializer reader;
        reader.setRaw(raw);
        reader.beginReadCurrentLayout(body);
        f.takeLog();
        data.readSlotFields(reader, attachedMessageLayers);
        EXPECT_EQ(f.takeLog(), "");
        CFieldWalk restored;
        data.visitSlotFields(restored, attachedMessageLayers);
        // Both walks must list the same fields in the same order, or comparing them by number
        // below would mean nothing.
        ASSERT_EQ(restored.fields, saved.fields);
        for (uint32_t field : saved.fields) {
            // The two rounds must differ for each field. If a stamp had no effect, the field would
            // compare equal after the read even if the reader had skipped it, and the check below
            // would prove nothing.
            ASSERT_NE(other.holds[field], saved.holds[field]) << "field " << field << " took no value of its own";
            EXPECT_EQ(restored.holds[field], saved.holds[field]) << (raw ? "raw" : "tagged") << ": field " << field;
        }
    }
}

} // namespace
} // namespace quorvel
