// The tags of links, message-layer switching, the backlog switches and queries, the click-wait
// glyph's settings and in-layer text entry.
#include "engine/Quorvel.h"

#include "core/QuorvelVariables.h"
#include "display/QuorvelLayer.h"
#include "engine/IEnginePlatform.h"
#include "engine/ISaveStore.h"
#include "engine/tags/LayerTagHistory.h"
#include "engine/tags/TagParams.h"
#include "platform/SystemFontFace.h"
#include "stage/Stage.h"
#include "text/BackLog.h"
#include "text/LinkableTextLayer.h"
#include "ui/TextField.h"
#include "ui/TextFieldOverlay.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace quorvel {

namespace {

const CTagParam LINK_PARAMS[] = {
    { "file", nullptr }, // script of the handler; absent: the file the link is made in
    { "type", nullptr }, // 0 plain, 1 with its own colours
    { "color", "0" }, // hexadecimal, type 1
    { "shadowcolor", "0" },
    { "outlinecolor", "0" },
};
const CTagParam CHGMSG_PARAMS[] = {
    { "stack", nullptr }, // "0": the current name is not saved
    { "id", nullptr }, // absent: a random number
    { "layered", nullptr }, // present: into the layer tree, "0": out of it
};
const CTagParam BACKLOGLAYER_PARAMS[] = {
    { "id", nullptr },
    { "write", nullptr },
    { "includefont", nullptr },
    { "bind", nullptr },
    { "clear", nullptr }, // present: empty the history
    { "get_page_size", nullptr }, // the variables that receive the answers
    { "get_displayed_page_min", nullptr },
    { "get_displayed_page_max", nullptr },
    { "get_scroll_max", nullptr },
    { "page", "0" }, // the page the next two ask about
    { "get_page_annotation", nullptr },
    { "get_page_offset", nullptr },
    { "set_margin_top", nullptr },
    { "set_margin_middle", nullptr },
    { "set_margin_bottom", nullptr },
};
const CTagParam WRITEBACKLOG_PARAMS[] = {
    { "mode", nullptr }, // absent turns writing off
};
const CTagParam GLYPH_PARAMS[] = {
    { "layer", nullptr }, { "left", nullptr },  { "top", nullptr },    { "rplayer", nullptr },
    { "rpleft", nullptr }, { "rptop", nullptr }, { "homing", nullptr },
};

const CTagParam IME_PARAMS[] = {
    { "type", "" }, // "field": the line editor; else entry drawn into the message layer
    { "default", "" }, // initial text, scenario charset
    { "varname", "" }, // receives the text
};

const char LAYER_CHANGED_MESSAGE[] = "メッセージレイヤーが %s に変更されました。";
const char NO_CHGMSG_MESSAGE[] = "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは %s です。";
// The message layer a game has before its first [chgmsg] has an empty name.
const char NO_CHGMSG_FIRST_LAYER_MESSAGE[] = "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは最初のメッセージレイヤーです。";

// Present, non-empty and not the single character 0.
bool switchOn(const CTagParams& params, const char* key)
{
    const std::string value = params.text(key);
    return !value.empty() && value != "0";
}

uint32_t hexValue(const std::string& text)
{
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

} // namespace

CLinkableTextLayer* CQuorvel::currentLinkLayer()
{
    return dynamic_cast<CLinkableTextLayer*>(currentTextLayer());
}

void CQuorvel::tagLink(const CScriptBlock& original, bool replay)
{
    CScriptBlock block = original;
    // The handler runs in the file the link was made in, wherever the script is when it is clicked.
    if (!block.params.contains("file"))
        block.params.set("file", caret.file);
    CTagParams params(block, LINK_PARAMS);
    // The click is the link's: the wait it came in does not also end on it.
    auto onClick = [this, block] {
        if (!runEventHandler(block))
            clickServedByLayer = true;
    };
    const std::string type = params.text("type");
    if (CLinkableTextLayer* layer = currentLinkLayer()) {
        if (!params.has("type") || type == "0")
            layer->beginLink(onClick, nullptr, nullptr);
        else if (type == "1")
            layer->beginColoredLink(onClick, nullptr, nullptr,
                                    { hexValue(params.text("color")), hexValue(params.text("shadowcolor")),
                                      hexValue(params.text("outlinecolor")) });
    }
    recordPageTag(block, replay);
}

void CQuorvel::tagEndLink(const CScriptBlock& block, bool replay)
{
    if (CLinkableTextLayer* layer = currentLinkLayer())
        layer->endLink();
    recordPageTag(block, replay);
}

void CQuorvel::tagLinkreset(const CScriptBlock&, bool)
{
    if (CLinkableTextLayer* layer = currentLinkLayer())
        layer->enableLinks();
}

void CQuorvel::tagLinkdisable(const CScriptBlock&, bool)
{
    if (CLinkableTextLayer* layer = currentLinkLayer())
        layer->disableLinks();
}

void CQuorvel::selectMessageLayerNamed(const std::string& name, int attach)
{
    if (CStage* display = getDisplayStage())
        display->selectMessageLayer(name, attach);
    variables->setString("s.current_message_layer", name);
    log(3, LAYER_CHANGED_MESSAGE, name.c_str());
    hideGlyph();
}

// Placing a message layer in the tree replaces whatever stands at its name, and taking it out
// removes its node: the histories of those layers go with them. The layer's own node keeps its
// history, as the layer keeps what was set on it; a [lydel] kept for its deleted node is over.
void CQuorvel::forgetReplacedByMessageLayer(CStage& display, const std::string& name, int attach)
{
    const auto found = display.messageLayers.find(name);
    const bool known = found != display.messageLayers.end() && found->second.layer;
    CLayerTagHistory& history = saveData->getLayerTags();
    if (attach < 0 && !(known && found->second.attached))
        return;
    if (attach < 0)
        history.drop(name);
    else
        history.erase(name, "lydel", {});
    CQuorvelLayer::LayerLookup standing;
    display.root->collectLayersByPath(name, standing);
    for (const auto& [path, layer] : standing) {
        if (attach > 0 && path == name && known && layer->getBackLayer().get() == found->second.layer.get())
            continue;
        history.drop(path);
        // A message layer below it (renamed into a group that took the name) loses its node but stays
        // in the tree, as one whose node was deleted does.
        const auto below = display.messageLayers.find(path);
        if (path != name && below != display.messageLayers.end() && below->second.layer && below->second.attached)
            history.append(path, CScriptBlock(CInternedText("lydel"), CParamMap("id", path), 0));
    }
}

void CQuorvel::tagChgmsg(const CScriptBlock& block, bool)
{
    CTagParams params(block, CHGMSG_PARAMS);
    messageLayers.change(params.has("id") ? params.text("id") : std::to_string(nextRandom()),
                         !params.has("stack") || params.text("stack") != "0");
    // Present attaches, even when empty; only "0" detaches.
    int attach = 0;
    if (params.has("layered"))
        attach = params.text("layered") == "0" ? -1 : 1;
    CStage* display = getDisplayStage();
    if (display && attach != 0)
        forgetReplacedByMessageLayer(*display, messageLayers.currentName, attach);
    if (display) {
        const auto entry = display->messageLayers.find(messageLayers.currentName);
        if (attach > 0 && entry != display->messageLayers.end() && entry->second.attached)
            saveData->changeReachesScreen({ CShownScreen::CChange::PLACED_AGAIN, messageLayers.currentName,
                                            saveData->getPageTags(messageLayers.currentName).size() });
        display->selectMessageLayer(messageLayers.currentName, attach);
    }
    // A layer met for the first time starts in the default style.
    if (!messageLayers.current().findFontStack()) {
        if (CTextLayer* layer = currentTextLayer())
            layer->property = defaultFont.property;
        auto& stack = messageLayers.current().fontStack();
        stack.push_back(defaultFont);
        saveData->startPage(messageLayers.currentName, stack);
    }
    variables->setString("s.current_message_layer", messageLayers.currentName);
    log(3, LAYER_CHANGED_MESSAGE, messageLayers.currentName.c_str());
    hideGlyph();
}

void CQuorvel::tagEndChgmsg(const CScriptBlock& block, bool)
{
    if (!messageLayers.changeBack()) {
        if (messageLayers.currentName.empty())
            error(3, &block, NO_CHGMSG_FIRST_LAYER_MESSAGE);
        else
            error(3, &block, NO_CHGMSG_MESSAGE, messageLayers.currentName.c_str());
        return;
    }
    selectMessageLayerNamed(messageLayers.currentName, 0);
}

void CQuorvel::tagBackloglayer(const CScriptBlock& block, bool)
{
    CTagParams params(block, BACKLOGLAYER_PARAMS);
    if (params.has("id"))
        backLogLayerId = params.text("id");
    if (params.has("write"))
        backLogWrite = switchOn(params, "write");
    if (params.has("includefont"))
        backLogIncludeFont = switchOn(params, "includefont");
    CStage* display = getDisplayStage();
    if (params.has("bind") && display) {
        if (switchOn(params, "bind")) {
            if (backLog->getPageCount() > 0) {
                backLog->resetListView();
                auto holder = std::make_shared<CQuorvelLayer>(display->getRenderer(), display->surfaceManager,
                                                              std::static_pointer_cast<ILayer>(backLog), 1);
                display->root->setChild(backLogLayerId, holder);
            }
        } else {
            display->root->setChild(backLogLayerId, nullptr);
            backLog->leave();
        }
    }
    if (params.has("clear"))
        backLog->clear();
    auto answer = [&](const char* key, int value) {
        if (params.has(key))
            variables->setInt(params.text(key), value);
    };
    answer("get_page_size", static_cast<int>(backLog->getPageCount()));
    answer("get_displayed_page_min", backLog->displayedFirst);
    answer("get_displayed_page_max", backLog->displayedLast);
    answer("get_scroll_max", static_cast<int>(backLog->scrollMin));
    const int page = params.number("page");
    if (page >= 0 && static_cast<size_t>(page) < backLog->getPageCount()) {
        const CBackLog::CPage& shown = backLog->getPages()[static_cast<size_t>(page)];
        if (params.has("get_page_annotation"))
            variables->setString(params.text("get_page_annotation"), shown.annotation);
        answer("get_page_offset", static_cast<int>(shown.offset));
    }
    if (params.has("set_margin_top"))
        backLog->marginTop = static_cast<float>(std::atof(params.text("set_margin_top").c_str()));
    if (params.has("set_margin_middle"))
        backLog->marginMiddle = static_cast<float>(std::atof(params.text("set_margin_middle").c_str()));
    if (params.has("set_margin_bottom"))
        backLog->marginBottom = static_cast<float>(std::atof(params.text("set_margin_bottom").c_str()));
}

void CQuorvel::tagWritebacklog(const CScriptBlock& block, bool)
{
    CTagParams params(block, WRITEBACKLOG_PARAMS);
    backLogWrite = params.has("mode") && params.text("mode") != "0";
}

void CQuorvel::tagGlyph(const CScriptBlock& block, bool)
{
    CTagParams params(block, GLYPH_PARAMS);
    CGlyphInfo& glyph = messageLayers.current().glyph();
    glyph.hasLayer = params.has("layer");
    if (glyph.hasLayer)
        glyph.layer = params.text("layer");
    if (params.has("left"))
        glyph.offset.x = params.number("left");
    if (params.has("top"))
        glyph.offset.y = params.number("top");
    if (params.has("rplayer")) {
        glyph.hasRpLayer = true;
        glyph.rpLayer = params.text("rplayer");
        if (params.has("rpleft"))
            glyph.rpOffset.x = params.number("rpleft");
        if (params.has("rptop"))
            glyph.rpOffset.y = params.number("rptop");
    } else {
        glyph.hasRpLayer = glyph.hasLayer;
        glyph.rpLayer = glyph.layer;
        glyph.rpOffset = glyph.offset;
    }
    if (params.has("homing"))
        glyph.homing = params.text("homing") != "0";
}

void CQuorvel::tagIme(const CScriptBlock& block, bool)
{
    CTagParams params(block, IME_PARAMS);
    // An entry that still runs ends first, and the status the script had before it is the one
    // the new entry's end gives back: otherwise the end would return to the old entry's wait.
    const bool entryRunning = textEntryOpen && caret.status == STATUS_WAIT;
    const int previous = caret.previousStatus;
    if (textEntryOpen)
        closeTextEntry();
    const std::string varName = params.text("varname");
    auto onChange = [this, varName](const std::string& text) { onImeInput(varName, text); };
    auto onFinish = [this] {
        textEntryOpen = false;
        onImeFinished();
    };
    if (params.text("type") == "field") {
        textFieldRect = TRect<int>(params.number("left"), params.number("top"), params.number("width"),
                                   params.number("height"));
        std::shared_ptr<CTextField::IView> view;
        if (CStage* display = getDisplayStage())
            view = std::make_shared<CTextFieldOverlay>(*display, CSystemFontCatalog::shared());
        textField = std::make_unique<CTextField>(std::move(view));
        textField->setOnChange(std::move(onChange));
        textField->setOnEnter(std::move(onFinish));
        // Without a field nothing could end the wait: the script goes on past the tag.
        if (placeTextField(toUtf8(params.text("default")))) {
            textField.reset();
            error(1, &block, "テキストフィールドを作れませんでした。");
            if (entryRunning)
                restorePreviousStatus();
            return;
        }
    } else {
        std::shared_ptr<CTextLayer> layer;
        if (CStage* display = getDisplayStage())
            layer = std::dynamic_pointer_cast<CTextLayer>(display->currentMessageLayer);
        platform->openIme(layer, toUtf8(params.text("default")), std::move(onChange), std::move(onFinish));
    }
    textEntryOpen = true;
    setStatus(STATUS_WAIT);
    if (entryRunning)
        caret.previousStatus = previous;
}

bool CQuorvel::placeTextField(const std::string& utf8Text)
{
    if (!textField)
        return true;
    float scale = 1.0f, offsetX = 0, offsetY = 0;
    if (CStage* display = getDisplayStage()) {
        scale = display->scale;
        offsetX = display->offsetX;
        offsetY = display->offsetY;
    }
    return textField->show(static_cast<int>(static_cast<float>(textFieldRect.left) * scale + offsetX),
                        static_cast<int>(static_cast<float>(textFieldRect.top) * scale + offsetY),
                        static_cast<int>(static_cast<float>(textFieldRect.width) * scale),
                        static_cast<int>(static_cast<float>(textFieldRect.height) * scale), utf8Text);
}

void CQuorvel::closeTextEntry()
{
    platform->closeIme();
    textField.reset();
    textEntryOpen = false;
}

} // namespace quorvel
