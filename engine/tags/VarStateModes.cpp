// The var modes that read the state of the game: the window, the message layers, the backlog, the
// layer tree, the sound channels, the command line and the installed fonts.
#include "core/DynamicVariables.h"
#include "core/SystemServices.h"
#include "core/Variables.h"
#include "engine/IEnginePlatform.h"
#include "engine/Quorvel.h"
#include "engine/ISaveStore.h"
#include "engine/ISoundManager.h"
#include "engine/tags/VarModes.h"
#include "render/Numeric.h"
#include "stage/Stage.h"
#include "text/BackLog.h"

#include <map>
#include <set>

namespace quorvel {

namespace {

// Copies facts about the running game from the engine's objects into the call's target store,
// under the result name or names built from it with a dot. STATE_MODES pairs each mode name with
// its function and parameter table; the var tag finds the row and runs the function on a ready
// CVarCall. Numbered lists are written as name.0, name.1 and so on, with name.size beside them.
// Items left by an earlier, longer list are not erased here, so name.size tells where a list ends.
// Several modes write nothing when the object they ask about is absent, and the variable then
// keeps its old value.
const CTagParam ID_PARAMS[] = { { "id", nullptr } };
const CTagParam MESSAGE_TAGS_PARAMS[] = { { "id", "" }, { "allfont", nullptr } };
const CTagParam BACKLOG_TAGS_PARAMS[] = { { "page", "0" }, { "allfont", nullptr } };
// A null default marks a parameter whose presence itself is the question: with id one layer is
// described, without it the whole tree. style has a say only in the second case.
const CTagParam LAYER_INFO_PARAMS[] = { { "id", nullptr }, { "style", "" } };
const CTagParam FONT_PARAMS[] = { { "monospace", nullptr }, { "vertical", nullptr } };

// A flag that counts only when it is there: absent is false.
bool presentFlag(const CVarCall& call, const char* key)
{
    // has() comes first so that flag() is not asked for a parameter whose default is null.
    return call.params.has(key) && call.params.flag(key);
}

void screenWidth(CVarCall& call)
{
    // Without a display stage nothing is written, not even 0.
    if (CStage* display = call.engine.getDisplayStage())
        call.target.setInt(call.name, display->getWidth());
}

void screenHeight(CVarCall& call)
{
    if (CStage* display = call.engine.getDisplayStage())
        call.target.setInt(call.name, display->getHeight());
}

void fullscreen(CVarCall& call)
{
    call.target.setInt(call.name, call.engine.platform->isFullscreen() ? 1 : 0);
}

void minimize(CVarCall& call)
{
    call.target.setInt(call.name, call.engine.platform->isMinimized() ? 1 : 0);
}

// One measure of the current message layer's text, truncated toward zero.
template <float (CTextLayer::*measure)() const>
void messageLayerMeasure(CVarCall& call)
{
    // The measure is a template argument because CVarMode::run takes nothing but the call: each
    // instantiation is a plain function that a table row can point to.
    if (CTextLayer* layer = call.engine.currentTextLayer())
        call.target.setInt(call.name, truncateToInt32((layer->*measure)()));
}

void messageLayerIndentNest(CVarCall& call)
{
    if (CTextLayer* layer = call.engine.currentTextLayer())
        call.target.setInt(call.name, layer->getIndentDepth());
}

void backlogSize(CVarCall& call)
{
    // A game without a backlog reads as one with no pages, so the result is written either way.
    call.target.setInt(call.name, call.engine.backLog ? static_cast<int>(call.engine.backLog->getPageCount()) : 0);
}

// The font stack (with allfont), then the blocks, as items of the list name.
void writeTagList(CVarCall& call, const std::deque<CFontProperty>& fonts, const std::vector<CScriptBlock>& blocks)
{
    // One counter runs through both loops. With allfont, two fonts and three blocks give fonts at
    // .0 and .1, blocks at .2 to .4 and a size of 5; without allfont the same blocks start at .0.
    int i = 0;
    if (presentFlag(call, "allfont")) {
        for (const CFontProperty& font : fonts)
            call.target.setString(call.name + "." + std::to_string(i++), font.toString());
    }
    for (const CScriptBlock& block : blocks)
        call.target.setString(call.name + "." + std::to_string(i++), block.toCommaText(call.engine.charset));
    // Written even when both lists are empty, so a script can tell an empty list (0) from a call
    // that returned before reaching this function.
    call.target.setInt(call.name + ".size", i);
}

void messageTags(CVarCall& call)
{
    const std::string id = call.params.text("id");
    CQuorvel& engine = call.engine;
    // A layer that has neither recorded a text tag nor begun a page has no history to list, even
    // when it exists.
    if (!engine.saveData->hasPageTags(id))
        return;
    writeTagList(call, engine.saveData->getPageFontStack(id), engine.saveData->getPageTags(id));
}

void backlogTags(CVarCall& call)
{
    const std::shared_ptr<CBackLog>& backLog = call.engine.backLog;
    const int32_t page = call.params.number("page");
    // Negative pages must go before the cast to size_t, which would turn -1 into a huge index.
    if (!backLog || page < 0)
        return;
    const size_t index = static_cast<size_t>(page);
    const auto& fonts = backLog->getPageFontStacks();
    const auto& blocks = backLog->getPageBlockLists();
    // The font stacks and block lists are separate containers indexed by the same page, so the
    // index has to fit both as well as the page count.
    if (index >= backLog->getPageCount() || index >= fonts.size() || index >= blocks.size())
        return;
    writeTagList(call, fonts[index], blocks[index]);
}

void layerInfo(CVarCall& call)
{
    CStage* display = call.engine.getDisplayStage();
    if (!display || !display->root)
        return;
    const std::string prefix = call.name + ".";
    if (call.params.has("id")) {
        // The properties of a single layer go directly under "name.", with no number and no .id.
        // An unknown id writes nothing and does not fall back to listing the tree.
        if (std::shared_ptr<CLayerSet> layer = display->root->findLayer(call.params.text("id")))
            writeLayerProperties(layer->getBackLayer(), call.target, prefix);
        return;
    }
    CQuorvelLayer::LayerLookup collected;
    display->root->collectAllChildren(collected);
    // Numbered in path order, so that a script sees the same list every time.
    const std::map<std::string, std::shared_ptr<CQuorvelLayer>> sorted(collected.begin(), collected.end());
    call.target.setInt(prefix + "size", static_cast<int>(sorted.size()));
    // Chooses the middle part of each key. For the result name "l" and a first path "bg", style
    // "map" gives l.bg.id and any other style l.0.id; l.size is written for both.
    const bool byPath = call.params.text("style") == "map";
    int i = 0;
    for (const auto& [path, layer] : sorted) {
        const std::string key = prefix + (byPath ? path : std::to_string(i));
        ++i;
        call.target.setString(key + ".id", path);
        writeLayerProperties(layer->getBackLayer(), call.target, key + ".");
    }
}

// A channel number belongs to the manager it came from, so the two are passed as a pair: bgm with
// bgmChannel, se with a value of seChannels. The prefix comes without its final dot, unlike the
// one given to writeLayerProperties.
void writeSoundState(CVarCall& call, ISoundManager& manager, uint32_t channel, const std::string& prefix)
{
    call.target.setInt(prefix + ".playing", manager.getPlayState(channel));
    // The tag's own gain (key 0); key 1 is the player's s.segain. factor, which the script reads itself.
    call.target.setInt(prefix + ".gain", manager.getVolume(channel, 0));
    call.target.setInt(prefix + ".pan", manager.getPan(channel));
}

void soundInfo(CVarCall& call)
{
    CQuorvel& engine = call.engine;
    // Has to run before seChannels is read, since both the lookup by id and the count below rely
    // on the map as this call leaves it.
    engine.forgetEndedEffects();
    if (call.params.has("id")) {
        // An id that is not in the map is reported as playing 0; its gain and pan are not written.
        auto found = engine.seChannels.find(call.params.text("id"));
        if (found == engine.seChannels.end())
            call.target.setInt(call.name + ".playing", 0);
        else
            writeSoundState(call, *engine.se, found->second, call.name);
        return;
    }
    // The music takes the result name itself and the effects take the numbers, so .size counts
    // effects only: with two of them, name.playing is the music's and name.1.playing the second
    // effect's.
    writeSoundState(call, *engine.bgm, engine.bgmChannel, call.name);
    call.target.setInt(call.name + ".size", static_cast<int>(engine.seChannels.size()));
    int i = 0;
    for (const auto& [channelName, channel] : engine.seChannels) {
        const std::string item = call.name + "." + std::to_string(i++);
        call.target.setString(item + ".id", channelName);
        writeSoundState(call, *engine.se, channel, item);
    }
}

void exeParameter(CVarCall& call)
{
    CDynamicVariables::Arguments arguments;
    CDynamicVariables::getInstance()->get("ApplicationArguments", arguments);
    // Keyed by option name, with neither numbers nor a .size: a script has to ask for the options
    // it knows.
    for (const auto& [option, value] : arguments)
        call.target.setString(call.name + "." + option, value);
}

void font(CVarCall& call)
{
    // The set keeps each family once and in a fixed order, which decides the numbering.
    std::set<std::string> families;
    enumerateFontFamilies(families, true, presentFlag(call, "monospace"), true);
    // Vertical-writing forms carry a leading "@"; a list holds the one kind or the other.
    const bool vertical = presentFlag(call, "vertical");
    int i = 0;
    for (const std::string& family : families) {
        // An empty name is no special case: family[0] then reads as the terminating zero and
        // counts as not vertical. Skipped names do not advance i, so the list has no gaps.
        if ((family[0] == '@') != vertical)
            continue;
        call.target.setString(call.name + "." + std::to_string(i++), call.engine.fromUtf8(family));
    }
    call.target.setInt(call.name + ".size", i);
}

// The var tag searches the families in turn and takes the first row whose name matches, so a name
// also used in the data, string or encoding tables would not be reached here.
const CVarMode STATE_MODES[] = {
    { "screen_width", screenWidth, {} },
    { "screen_height", screenHeight, {} },
    { "fullscreen", fullscreen, {} },
    { "minimize", minimize, {} },
    { "get_message_layer_width", messageLayerMeasure<&CTextLayer::getMaxLineWidth>, {} },
    { "get_message_layer_height", messageLayerMeasure<&CTextLayer::getTextHeight>, {} },
    { "get_message_layer_line_width", messageLayerMeasure<&CTextLayer::getLastLineWidth>, {} },
    { "get_message_layer_indent_nest", messageLayerIndentNest, {} },
    { "get_backlog_size", backlogSize, {} },
    { "get_message_tags", messageTags, MESSAGE_TAGS_PARAMS },
    { "get_backlog_tags", backlogTags, BACKLOG_TAGS_PARAMS },
    { "get_layer_info", layerInfo, LAYER_INFO_PARAMS },
    { "get_sound_info", soundInfo, ID_PARAMS },
    { "get_exe_parameter", exeParameter, {} },
    { "get_font", font, FONT_PARAMS },
};

} // namespace

std::span<const CVarMode> varStateModes()
{
    return STATE_MODES;
}

} // namespace quorvel
