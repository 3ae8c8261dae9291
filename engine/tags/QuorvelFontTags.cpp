// The tags that set the text style of the current message layer and its line-breaking rules: the
// default style, the per-layer font stack, prohibited line heads and ends, indents, word parts and
// ruby.
#include "engine/Quorvel.h"

#include "core/Charset.h"
#include "core/QuorvelVariables.h"
#include "engine/ISaveStore.h"
#include "engine/tags/TagParams.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvel {

namespace {

const char TOO_WIDE_MESSAGE[] = "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)";

const CTagParam FONT_PARAMS[] = {
    { "stack", "1" }, // push a new style, or change the one in force with "0"
};
const CTagParam PROHIBIT_PARAMS[] = {
    { "head", "" }, // characters that may not begin a line
    { "foot", "" }, // characters that may not end a line
};
const CTagParam INDENT_PARAMS[] = {
    { "pair", "" }, // opening and closing characters, alternately
    { "nest", "0" }, // indents may nest
    { "logicalrange", "0" },
    { "range", "0" },
};
const CTagParam INDENTMODIFY_PARAMS[] = {
    { "unindent", nullptr }, // open indents to close; negative closes all
};
const CTagParam WORDPARTS_PARAMS[] = {
    { "parts", "" }, // characters that stick to their neighbours
};
const CTagParam RUBY_PARAMS[] = {
    { "text", "" }, // the ruby text
};

// The characters of a text in the engine's character set, in order.
std::vector<std::string> splitChars(const std::string& text, int charset)
{
    std::vector<std::string> chars;
    for (size_t i = 0; i < text.size();) {
        size_t length = charLengthAt(text.data() + i, text.size() - i, charset);
        chars.emplace_back(text, i, length);
        i += length;
    }
    return chars;
}

std::unordered_set<std::string> charSet(const std::string& text, int charset)
{
    std::vector<std::string> chars = splitChars(text, charset);
    return { chars.begin(), chars.end() };
}

} // namespace

void CQuorvel::tagFontdefault(const CScriptBlock& block, bool)
{
    defaultFont.setFromTag(block.params);
}

void CQuorvel::tagFontinit(const CScriptBlock& block, bool replay)
{
    if (CTextLayer* layer = currentTextLayer()) {
        layer->settleLayout();
        layer->property = defaultFont.property;
    }
    auto& fonts = messageLayers.current().fontStack();
    fonts.clear();
    fonts.push_back(defaultFont);
    recordPageTag(block, replay);
}

void CQuorvel::tagFont(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, FONT_PARAMS);
    CTextLayer* layer = currentTextLayer();
    // Settled first: the new style starts from the anchors the layout gave the text so far.
    if (layer)
        layer->settleLayout();
    auto& fonts = messageLayers.current().fontStack();
    CFontProperty style;
    // The layer's style carries no overflow setting; the one in force is kept unless the tag sets it.
    if (!fonts.empty())
        style = fonts.back();
    if (layer)
        style.property = layer->property;
    style.setFromTag(block.params);
    if (layer)
        layer->property = style.property;
    if (fonts.empty() || params.flag("stack"))
        fonts.push_back(style);
    else
        fonts.back() = style;
    recordPageTag(block, replay);
}

void CQuorvel::tagEndFont(const CScriptBlock& block, bool replay)
{
    auto& fonts = messageLayers.current().fontStack();
    if (fonts.size() <= 1) {
        error(3, &block, "対になるfontタグが見つかりません。");
        return;
    }
    fonts.pop_back();
    if (CTextLayer* layer = currentTextLayer()) {
        layer->settleLayout();
        layer->property = fonts.back().property;
    }
    recordPageTag(block, replay);
}

void CQuorvel::tagProhibit(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, PROHIBIT_PARAMS);
    if (CTextLayer* layer = currentTextLayer())
        layer->setProhibitChars(charSet(params.text("head"), charset), charSet(params.text("foot"), charset));
    recordPageTag(block, replay);
    // The page tags go with the page; this entry outlives the page break, so a restored game keeps
    // the setting on the pages after it.
    if (!replay)
        saveData->setPendingProhibit(messageLayers.currentName, block);
}

void CQuorvel::tagIndent(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, INDENT_PARAMS);
    std::vector<std::string> chars = splitChars(params.text("pair"), charset);
    std::unordered_map<std::string, std::string> pairs;
    // An odd last character has no partner and is ignored.
    for (size_t i = 0; i + 1 < chars.size(); i += 2)
        pairs[chars[i]] = chars[i + 1];
    if (CTextLayer* layer = currentTextLayer())
        layer->setIndent(pairs, params.number("range"), params.flag("logicalrange"), params.flag("nest"));
    recordPageTag(block, replay);
    if (!replay)
        saveData->setPendingIndent(messageLayers.currentName, block);
}

void CQuorvel::tagIndentmodify(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, INDENTMODIFY_PARAMS);
    CTextLayer* layer = currentTextLayer();
    if (layer && params.has("unindent"))
        layer->unindent(params.number("unindent"));
    recordPageTag(block, replay);
}

void CQuorvel::tagWordparts(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, WORDPARTS_PARAMS);
    if (CTextLayer* layer = currentTextLayer())
        layer->setWordParts(charSet(params.text("parts"), charset));
    recordPageTag(block, replay);
    // Shares the entry of indent: a restore replays only whichever of the two came last.
    if (!replay)
        saveData->setPendingIndent(messageLayers.currentName, block);
}

void CQuorvel::tagRuby(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, RUBY_PARAMS);
    if (rubyOpen) {
        error(1, &block, "rubyタグは二重にできません。");
    } else {
        rubyOpen = true;
        rubyBase.clear();
        rubyText = params.text("text");
    }
    recordPageTag(block, replay);
}

void CQuorvel::tagEndRuby(const CScriptBlock& block, bool replay)
{
    if (!rubyOpen) {
        error(1, &block, "対になるrubyタグが見つかりません。");
        return;
    }
    CTextLayer* layer = currentTextLayer();
    if (!layer || debugSkipTarget != 0) {
        rubyOpen = false;
        recordPageTag(block, replay);
        return;
    }
    const bool pageWasEmpty = layer->isPageFresh();
    int result = layer->addBlock(rubyBase, rubyText);
    // A unit that does not fit an empty page would not fit the next one either.
    if (result == CTextLayer::ADD_TOO_WIDE || (result == CTextLayer::ADD_PAGE_FULL && pageWasEmpty)) {
        error(2, &block, TOO_WIDE_MESSAGE, rubyBase.c_str());
        rubyOpen = false;
        // Recorded all the same: the page's tags hold the ruby's opening and base text, and their
        // replay must close it (dropping the unit again) or the page's next ruby would join this one.
        recordPageTag(block, replay);
        return;
    }
    if (result == CTextLayer::ADD_PAGE_FULL) {
        // The next page gets the whole ruby, its opening and base text too: a page whose tags held
        // only the closing tag would come back from a save without it.
        CScriptBlock open(CInternedText("ruby"), block.line);
        open.file = block.file;
        open.params.set("text", rubyText);
        CScriptBlock base(CInternedText("print"), block.line);
        base.file = block.file;
        base.params.set("data", rubyBase);
        if (queueOverflow({ open, base, block }, rubyBase)) {
            rubyOpen = false;
            return;
        }
    }
    rubyOpen = false;
    recordPageTag(block, replay);
}

} // namespace quorvel
