#include "tests/engine/RoundTripScriptGenerator.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace quorvel {

namespace {

// Picture layers: parents, children with and without a parent, and a grandchild.
const std::vector<std::string> PICTURE_IDS = { "a", "b", "c", "a.k", "b.k", "a.k.z" };
const std::vector<std::string> MESSAGE_NAMES = { "m1", "m2", "m3" };
// The game folder's pictures, and one that is not there.
const std::vector<std::string> PICTURES = { "bg_day", "bg_evening", "chara", "chara", "nosuchpicture" };
const std::vector<std::string> TEXTS = { "かきくけこ", "テキスト", "はじめの文。", "“Hello.”", "あいう" };

bool savesOnItsWay(const std::vector<std::string>& pieces)
{
    return std::find(pieces.begin(), pieces.end(), CRoundTripScriptGenerator::CHAIN_SAVE) != pieces.end();
}

} // namespace

const char CRoundTripScriptGenerator::CHAIN_SAVE[] = "[flip][save file=c.dat]";
const char CRoundTripScriptGenerator::EXIT_MARK[] = "[var name=f.ending data=1]";
const char CRoundTripScriptGenerator::CHAIN_SAVE_BEHIND_SCREEN[] = "[save file=c.dat]";

// An odd multiplier keeps every seed's state apart from zero, which the shifts below would never leave.
CRoundTripScriptGenerator::CRoundTripScriptGenerator(uint32_t seed, unsigned wanted)
    : random((uint64_t { seed } + 1) * 0x9E3779B97F4A7C15ull)
    , endRandom((uint64_t { seed } + 1) * 0xD1B54A32D192ED03ull)
{
    for (FAMILY family : { PICTURE_LAYERS, MESSAGE_LAYERS, TEXT, TIME })
        if (wanted & family)
            families.push_back(family);
    if (families.empty())
        families = { PICTURE_LAYERS, MESSAGE_LAYERS, TEXT, TIME };
}

unsigned CRoundTripScriptGenerator::parseFamilies(const std::string& names)
{
    unsigned result = 0;
    std::stringstream list(names);
    std::string name;
    while (std::getline(list, name, ',')) {
        if (name == "picture")
            result |= PICTURE_LAYERS;
        else if (name == "message")
            result |= MESSAGE_LAYERS;
        else if (name == "text")
            result |= TEXT;
        else if (name == "time")
            result |= TIME;
    }
    return result == 0 ? ALL_FAMILIES : result;
}

CRoundTripScriptGenerator::CScript CRoundTripScriptGenerator::next()
{
    CScript script;
    std::vector<std::string>& pieces = script.pieces;
    const int count = number(2, 12);
    for (int i = 0; i < count; ++i) {
        switch (pick(families)) {
        case PICTURE_LAYERS:
            pieces.push_back(pictureLayerTag());
            break;
        case MESSAGE_LAYERS:
            pieces.push_back(messageLayerTag());
            break;
        case TEXT:
            pieces.push_back(textPiece());
            break;
        default:
            pieces.push_back(timeTag());
            break;
        }
    }
    if (chance(15))
        pieces.insert(pieces.begin() + number(0, count), CHAIN_SAVE);
    if (chance(4))
        pieces.insert(pieces.begin() + number(0, static_cast<int>(pieces.size())), layeredChangeWhileHiding());
    // The ends of the program draw from a stream of their own, so that every other script stays as it was.
    std::swap(random, endRandom);
    if (!savesOnItsWay(pieces) && chance(15)) {
        // The program ends in the wait of a tag, and its exit save is loaded.
        pieces.insert(pieces.begin() + number(0, count), EXIT_MARK + syncPiece());
        script.exitSaveFrames = number(1, 20);
    }
    std::swap(random, endRandom);
    script.savedInClickWait = chance(25);
    script.backlogShown = chance(25);
    if (!script.savedInClickWait && chance(30))
        saveBeforeScreenChange(pieces);
    return script;
}

void CRoundTripScriptGenerator::saveBeforeScreenChange(std::vector<std::string>& pieces)
{
    // The screen changes somewhere before the last changes, which then wait on the back pages.
    pieces.insert(pieces.begin() + number(0, static_cast<int>(pieces.size())), "[flip]");
    const size_t firstChange = pieces.size();
    const int changes = number(1, 4);
    for (int i = 0; i < changes; ++i) {
        switch (number(0, 5)) {
        case 0: pieces.push_back(messageLayerTag()); break;
        case 1: pieces.push_back(timeTag()); break;
        // Changes that reach the screen at once: a tween that deletes its layer ends, a message layer
        // the screen shows is renamed onto another one or placed in the tree again.
        case 2:
            pieces.push_back("[lytween id=" + pictureId() + " param=" + (chance(50) ? "alpha" : "left") + " from="
                             + std::to_string(number(0, 200)) + " to=" + std::to_string(number(0, 200))
                             + " time=100 delete=1][wait time=132]");
            break;
        case 3: {
            const int kind = number(0, 2);
            if (kind == 0)
                pieces.push_back("[lyrename id=" + pick(MESSAGE_NAMES) + " to=" + pick(MESSAGE_NAMES) + "]");
            else if (kind == 1)
                pieces.push_back("[chgmsg id=m1 layered=1]" + std::string(chance(50) ? "[rp]" : "") + pick(TEXTS));
            else
                pieces.push_back(renameIntoNewGroup(pick(MESSAGE_NAMES)));
            break;
        }
        default: pieces.push_back(pictureLayerTag()); break;
        }
    }
    chainSaveBehindScreen(pieces, firstChange);
    // The piece that saves stops the script before the usual end; now and then it shows the prepared
    // pages first, so that the frame compared is the one after the next screen change.
    static const std::vector<std::string> SHOWS = { "", "", "[flip]", "[trans type=0]", "[trans type=1 time=100]",
                                                    "[trans type=2 time=100 rule=rule vague=20]" };
    pieces.push_back("[save file=s.dat]" + pick(SHOWS) + "[stop]");
}

std::string CRoundTripScriptGenerator::syncPiece()
{
    const int kind = number(0, 99);
    if (kind < 45) {
        static const std::vector<std::string> PARAMS = { "left", "top", "alpha", "xscale", "rotate" };
        const std::string param = pick(PARAMS);
        const int high = param == "alpha" ? 255 : 200;
        // The layer is there most of the time, so that the tween runs.
        std::string piece = chance(70) ? pictureLayerTag() : "";
        const std::string id = chance(80) ? pick(PICTURE_IDS) : anyLayerId();
        return piece + "[lytween id=" + id + " param=" + param + " from=" + std::to_string(number(0, high))
            + " to=" + std::to_string(number(0, high)) + " time=" + std::to_string(number(100, 400))
            + (chance(75) ? " delete=1" : "") + " sync=1]";
    }
    if (kind < 75) {
        const int type = number(1, 2);
        return "[trans type=" + std::to_string(type) + " time=" + std::to_string(number(100, 400))
            + (type == 2 ? " rule=rule vague=" + std::to_string(number(0, 128)) : "") + "]";
    }
    if (kind < 90)
        return "[scetween mode=add type=in param=alpha diff=-255 time=" + std::to_string(number(50, 200))
            + " delay=" + std::to_string(number(5, 30)) + "]" + pick(TEXTS) + "[wait scenario=1]";
    return "[scetween mode=add type=out param=" + std::string(chance(50) ? "entirealpha diff=-255" : "left diff=-40")
        + " time=" + std::to_string(number(50, 300)) + "]" + pick(TEXTS) + "[rp][wait scenario=2]";
}

void CRoundTripScriptGenerator::chainSaveBehindScreen(std::vector<std::string>& pieces, size_t firstChange)
{
    // One save on the way: the round trip loads a single first save, and a script whose program ends
    // in a wait loads that end's save instead.
    const bool ends = std::any_of(pieces.begin(), pieces.end(),
                                  [](const std::string& piece) { return piece.starts_with(EXIT_MARK); });
    if (ends || std::find(pieces.begin(), pieces.end(), CHAIN_SAVE) != pieces.end() || !chance(35))
        return;
    const int at = number(static_cast<int>(firstChange), static_cast<int>(pieces.size()));
    pieces.insert(pieces.begin() + at, CHAIN_SAVE_BEHIND_SCREEN);
}

std::string CRoundTripScriptGenerator::layeredChangeWhileHiding()
{
    static const std::vector<std::string> PARAMS = { "alpha", "entirealpha", "left", "entiretop" };
    const std::string param = pick(PARAMS);
    const int delay = number(10, 40);
    const int time = number(50, 250);
    std::string text = pick(TEXTS) + pick(TEXTS);
    // Stopped between the first character's end and the last one's start.
    const auto characters = static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char byte) { return (byte & 0xC0) != 0x80; }));
    const int wait = number(time, time + delay * characters);
    return "[scetween mode=add type=hide param=" + param + " diff="
        + std::to_string(param.ends_with("alpha") ? -255 : number(-60, 60)) + " time=" + std::to_string(time)
        + " delay=" + std::to_string(delay) + "]" + text + "[sceout][wait time=" + std::to_string(wait) + "][chgmsg id="
        + pick(MESSAGE_NAMES) + " layered=" + std::to_string(number(0, 1)) + "]" + pick(TEXTS);
}

// xorshift64*: the same numbers from every standard library, unlike its distributions.
int CRoundTripScriptGenerator::number(int low, int high)
{
    random ^= random >> 12;
    random ^= random << 25;
    random ^= random >> 27;
    const uint64_t value = (random * 0x2545F4914F6CDD1Dull) >> 32;
    return low + static_cast<int>(value % static_cast<uint64_t>(high - low + 1));
}

bool CRoundTripScriptGenerator::chance(int percent)
{
    return number(0, 99) < percent;
}

std::string CRoundTripScriptGenerator::hexColour(int digits)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < digits; ++i)
        text += HEX[number(0, 15)];
    // Mostly opaque, so that what a layer hides shows in the frame.
    if (digits == 8 && chance(70))
        text.replace(0, 2, "FF");
    return text;
}

std::string CRoundTripScriptGenerator::pictureId()
{
    if (chance(8))
        return pick(MESSAGE_NAMES);
    return pick(PICTURE_IDS);
}

std::string CRoundTripScriptGenerator::anyLayerId()
{
    if (chance(25))
        return "~" + (chance(85) ? pick(MESSAGE_NAMES) : pick(PICTURE_IDS));
    return pictureId();
}

std::string CRoundTripScriptGenerator::pictureLayerTag()
{
    const int kind = number(0, 99);
    if (kind < 35) {
        const std::string id = chance(3) ? "" : " id=" + pictureId();
        if (chance(55))
            return "[lyc" + id + " file=" + pick(PICTURES) + "]";
        return "[lyc" + id + " width=" + std::to_string(number(10, 200)) + " height=" + std::to_string(number(10, 160))
            + " color=" + hexColour(chance(50) ? 6 : 8) + "]";
    }
    if (kind < 70) {
        std::string tag = "[lyprop";
        if (!chance(3))
            tag += " id=" + (chance(5) ? std::string("!") : anyLayerId());
        const int properties = number(1, 3);
        for (int i = 0; i < properties; ++i) {
            switch (number(0, 8)) {
            case 0: tag += " left=" + std::to_string(number(-60, 260)); break;
            case 1: tag += " top=" + std::to_string(number(-60, 200)); break;
            case 2: tag += " alpha=" + std::to_string(number(0, 255)); break;
            case 3: tag += " xscale=" + std::to_string(number(30, 200)); break;
            case 4: tag += " yscale=" + std::to_string(number(30, 200)); break;
            case 5: tag += " rotate=" + std::to_string(number(0, 359)); break;
            case 6: tag += " reversex=" + std::to_string(number(0, 1)); break;
            case 7: tag += " reversey=" + std::to_string(number(0, 1)); break;
            default: tag += " visible=" + std::to_string(number(0, 1)); break;
            }
        }
        return tag + "]";
    }
    if (kind < 85)
        return "[lydel id=" + pictureId() + "]";
    std::string to = chance(15) ? pick(MESSAGE_NAMES) : chance(30) ? "d" : pick(PICTURE_IDS);
    return "[lyrename id=" + pictureId() + " to=" + to + "]";
}

std::string CRoundTripScriptGenerator::messageLayerTag()
{
    const int kind = number(0, 99);
    const std::string name = pick(MESSAGE_NAMES);
    if (kind < 30) {
        std::string tag = "[chgmsg id=" + name;
        const int layered = number(0, 2);
        if (layered < 2)
            tag += " layered=" + std::to_string(layered);
        tag += "]";
        // A new message layer gets a text area of its own now and then, so that its page shows apart.
        if (chance(50))
            tag += "[font left=" + std::to_string(number(0, 200)) + " top=" + std::to_string(number(0, 180))
                + " width=200 height=60 size=" + std::to_string(number(10, 24)) + "]";
        // Several message layers with text of their own.
        if (chance(40))
            tag += pick(TEXTS);
        return tag;
    }
    if (kind < 42)
        return "[lydel id=" + name + "]";
    if (kind < 54) {
        const int target = number(0, 3);
        if (target == 0)
            return "[lyrename id=" + name + " to=" + (chance(50) ? "d" : pick(MESSAGE_NAMES)) + "]";
        if (target == 1)
            return "[lyrename id=" + name + " to=" + pick(PICTURE_IDS) + "]";
        if (target == 2)
            return "[lyrename id=" + pick(PICTURE_IDS) + " to=" + name + "]";
        return renameIntoNewGroup(name);
    }
    // The window shown and hidden through the layer itself and through its node in the tree.
    if (kind < 66)
        return "[lyprop id=" + std::string(chance(50) ? "~" : "") + name + " visible=" + std::to_string(number(0, 1)) + "]";
    // A node's properties and tweens, then the layer taken out of the tree.
    if (kind < 80) {
        std::string change;
        switch (number(0, 4)) {
        case 0: change = "[lyprop id=" + name + " alpha=" + std::to_string(number(0, 255)) + "]"; break;
        case 1: change = "[lyprop id=" + name + " rotate=" + std::to_string(number(0, 359)) + "]"; break;
        case 2: change = "[lyprop id=" + name + " xscale=" + std::to_string(number(30, 200)) + "]"; break;
        case 3: change = "[lyprop id=" + name + " visible=0]"; break;
        default:
            change = "[lytween id=" + std::string(chance(50) ? "~" : "") + name + " param=left from="
                + std::to_string(number(0, 200)) + " to=" + std::to_string(number(0, 200)) + " time=100][wait time=132]";
            break;
        }
        return change + "[chgmsg id=" + name + " layered=0]";
    }
    return "[lyprop id=~" + name + " left=" + std::to_string(number(-40, 120)) + " top=" + std::to_string(number(-40, 120))
        + (chance(50) ? " alpha=" + std::to_string(number(0, 255)) : "") + "]";
}

std::string CRoundTripScriptGenerator::renameIntoNewGroup(const std::string& name)
{
    // The first rename makes the group the layer goes into; the second moves the group, the
    // message layer with it, onto another name, now and then a message layer's.
    const std::string group = chance(50) ? "a" : "d";
    return "[lyrename id=" + name + " to=" + group + ".k][lyrename id=" + group + " to="
        + (chance(60) ? pick(MESSAGE_NAMES) : pick(PICTURE_IDS)) + "]";
}

std::string CRoundTripScriptGenerator::textPiece()
{
    switch (number(0, 19)) {
    case 0: return chance(80) ? "[rt]" : "[rt omitblankline=1]";
    case 1: return "[rp]";
    case 2:
        return "[font left=" + std::to_string(number(0, 200)) + " top=" + std::to_string(number(0, 200))
            + (chance(50) ? " size=" + std::to_string(number(10, 24)) : "") + (chance(50) ? " color=" + hexColour(6) : "")
            + "]";
    case 3: return "[fontinit]";
    case 4: return "[/font]";
    case 5: return "[ruby text=かな]漢字[/ruby]";
    case 6: return "[link label=there]リンク[/link]";
    case 7: return "[link label=there type=1 color=" + hexColour(6) + "]リンク[/link]";
    case 8: return "[glyph layer=" + pick(PICTURE_IDS) + " left=4 top=4 homing=" + std::to_string(number(0, 1)) + "]";
    // A ruby and a link whose text comes in two parts, a frame or a wait apart.
    case 9: return "[ruby text=かんじ]漢" + std::string(chance(50) ? "[wait time=50]" : "") + "字[/ruby]";
    case 10: return "[link label=there]リン" + std::string(chance(50) ? "[wait time=50]" : "") + "ク[/link]";
    // A style changed inside a link.
    case 11: return "[link label=there type=1 color=" + hexColour(6) + "]リ[font color=" + hexColour(6) + "]ンク[/font][/link]";
    // A run long enough to fill the page.
    case 12: return "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも";
    case 13:
    case 14:
    case 15: return textTweenTag();
    // Text coming in by a tween of its own, split by a wait and a new text area.
    case 16: {
        static const std::vector<std::string> PARAMS = { "left", "top", "alpha", "entireleft", "entiretop", "entirealpha" };
        const std::string param = pick(PARAMS);
        return "[scetween mode=add type=in param=" + param + " diff="
            + std::to_string(param.ends_with("alpha") ? number(-255, 0) : number(-60, 60)) + " time="
            + std::to_string(number(16, 200)) + " delay=" + std::to_string(number(0, 30)) + "]リン[wait time="
            + std::to_string(number(16, 100)) + "]ク[font left=" + std::to_string(number(0, 200)) + " top="
            + std::to_string(number(0, 180)) + " width=200 height=60 size=" + std::to_string(number(10, 24)) + "]"
            + pick(TEXTS);
    }
    default: return pick(TEXTS);
    }
}

std::string CRoundTripScriptGenerator::textTweenTag()
{
    const int kind = number(0, 99);
    // The window's effects, with the time their tweens take to end.
    if (kind < 12)
        return "[scein][wait time=400]";
    if (kind < 24)
        return "[sceout][wait time=400]";
    // Text written while the effect still runs, now and then after text in another message layer.
    if (kind < 30) {
        std::string tag = std::string(chance(50) ? "[scein]" : "[sceout]");
        if (chance(30))
            tag += "[chgmsg id=" + pick(MESSAGE_NAMES) + " layered=" + std::to_string(number(0, 1)) + "]" + pick(TEXTS)
                + "[/chgmsg]";
        else
            tag += "[wait time=" + std::to_string(number(16, 200)) + "]";
        return tag + (chance(30) ? "[rt]" : "") + pick(TEXTS);
    }
    static const std::vector<std::string> TYPES = { "in", "out", "show", "hide" };
    const std::string type = pick(TYPES);
    if (kind < 36)
        return "[scetween mode=init type=" + type + "]";
    static const std::vector<std::string> PARAMS = { "left",      "top",        "alpha",     "xscale",     "yscale",
                                                     "rotate",    "entireleft", "entiretop", "entirealpha" };
    static const std::vector<std::string> EASES = { "", " ease=easeout_quad", " ease=easein_cubic", " ease=easeinout_sine" };
    const std::string param = pick(PARAMS);
    auto add = [&] {
        const int diff = param.ends_with("alpha") ? number(-255, 0) : param == "rotate" ? number(-180, 180)
                         : param.ends_with("scale")                ? number(-80, 100)
                                                                    : number(-60, 60);
        // A hide list's delays long enough that some characters have gone while others still go.
        std::string delay;
        if (type == "hide" && chance(40))
            delay = " delay=" + std::to_string(number(10, 40)) + (chance(30) ? " randomdelay=1" : "");
        else if (chance(40))
            delay = " delay=" + std::to_string(number(1, 10));
        return "[scetween mode=add type=" + type + " param=" + param + " diff=" + std::to_string(diff)
            + " time=" + std::to_string(number(16, 200)) + delay + pick(EASES) + "]";
    };
    // Now and then two tweens of one property in one list.
    return chance(30) ? add() + add() : add();
}

std::string CRoundTripScriptGenerator::timeTag()
{
    const int kind = number(0, 99);
    if (kind < 20)
        return "[wait time=" + std::to_string(number(16, 300)) + "]";
    if (kind < 50) {
        static const std::vector<std::string> PARAMS = { "left", "top", "alpha", "xscale", "yscale", "rotate" };
        const std::string param = pick(PARAMS);
        const int high = param == "alpha" ? 255 : param == "rotate" ? 359 : 200;
        const int time = number(16, 300);
        std::string tag = "[lytween id=" + anyLayerId() + " param=" + param + " from=" + std::to_string(number(0, high))
            + " to=" + std::to_string(number(0, high)) + " time=" + std::to_string(time);
        if (chance(25))
            tag += " delete=1";
        if (chance(25))
            return tag + " sync=1]";
        // A save keeps a tween as its end value: one still running when the game saves cannot come back
        // as the frame it was in (README, "What it does not do"). The wait is part of the piece, so that
        // shrinking never leaves the tween without it.
        return tag + "][wait time=" + std::to_string(time + 32) + "]";
    }
    if (kind < 80) {
        const int type = number(0, 2);
        std::string tag = "[trans type=" + std::to_string(type) + " time=" + std::to_string(number(16, 300));
        if (type == 2)
            tag += chance(80) ? " rule=rule vague=" + std::to_string(number(0, 128)) : " rule=norule";
        return tag + "]";
    }
    return "[flip]";
}

} // namespace quorvel
