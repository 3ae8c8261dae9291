// The tag table: every tag name of the scenario language, bound to its handler.
#include "engine/Quorvel.h"

#include <initializer_list>

namespace quorvel {

namespace {

// Known tags that do nothing here: [lua] blocks run when their file loads, and the others serve
// platforms this engine does not run on.
const char* const NO_EFFECT_TAGS[] = { "lua", "statusbar", "vibrate", "purchase", "trophy" };

// The 21 pointer, key, mode and window handler tags, each a "seton" and a "delon" name.
const char* const HANDLER_TAG_SUFFIXES[] = {
    "click", "rollover", "rollout", "dragin", "drag", "dragout", "push", "automodein", "automodeout",
    "commandskipin", "commandskipout", "controlskipin", "controlskipout", "hidein", "hideout",
    "backlogin", "backlogout", "windowbutton", "dirchg", "videofinish", "soundfinish",
};

} // namespace

void CQuorvel::registerTags()
{
    // Handlers whose parts are not built yet all answer through one handler, so a script that uses
    // them says so in the log instead of failing as an unknown tag.
    TagHandler notBuilt = [this](const CScriptBlock& block, bool replay) { tagNotBuilt(block, replay); };
    TagHandler noEffect = [](const CScriptBlock&, bool) { };

    auto add = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            tags.emplace(name, notBuilt);
    };
    add({ "\x0Bgoto", "tag", "stop", "jump", "call", "return", "exit", "lua", "calllua", "callnative", "debug",
          "debugprint", "debugreload", "dialog", "caption", "statusbar", "openbrowser", "keyconfig", "mouse",
          "rclick", "avoid", "autosave", "save", "load", "unison", "reset", "slider", "uidel", "@", "wait",
          "print", "rt", "rp", "scein", "sceout", "fontdefault", "fontinit", "font", "/font", "scetween",
          "prohibit", "indent", "indentmodify", "wordparts", "ruby", "/ruby", "link", "/link", "linkreset",
          "linkenable", "linkdisable", "chgmsg", "/chgmsg", "backloglayer", "writebacklog", "glyph", "ime",
          "automode", "skip", "alreadyread", "hide", "backlog", "exec", "lyc", "lydel", "lyrename", "lyprop",
          "lyshader", "lyevent", "lydrag", "lyedit", "lysave", "lytween", "lytweendel", "tweenset",
          "/tweenset", "anime", "animedel" });
    for (const char* suffix : HANDLER_TAG_SUFFIXES) {
        tags.emplace(std::string("seton") + suffix, notBuilt);
        tags.emplace(std::string("delon") + suffix, notBuilt);
    }
    add({ "flip", "trans", "takess", "savess", "splay", "sfadein", "sfadeout", "sstop", "sxfade", "sfade", "span",
          "seplay", "sefadein", "sefadeout", "sestop", "sefade", "sepan", "voice", "/voice", "video", "vibrate",
          "var", "if", "elseif", "loop", "file", "httpget", "httppost", "purchase", "trophy", "macroadd",
          "macrodel" });
    for (const char* name : NO_EFFECT_TAGS)
        tags[name] = noEffect;
    registerTextTags();

    // Layer, tween, frame animation and transition tags (engine/tags).
    auto bindLayerTag = [this](const char* name, void (CQuorvel::*handler)(const CScriptBlock&, bool)) {
        tags[name] = [this, handler](const CScriptBlock& block, bool replay) { (this->*handler)(block, replay); };
    };
    bindLayerTag("lyc", &CQuorvel::tagLyc);
    bindLayerTag("lydel", &CQuorvel::tagLydel);
    bindLayerTag("animedel", &CQuorvel::tagLydel);
    bindLayerTag("lyrename", &CQuorvel::tagLyrename);
    bindLayerTag("lyprop", &CQuorvel::tagLyprop);
    bindLayerTag("lyshader", &CQuorvel::tagLyshader);
    bindLayerTag("lydrag", &CQuorvel::tagLydrag);
    bindLayerTag("lyedit", &CQuorvel::tagLyedit);
    bindLayerTag("lysave", &CQuorvel::tagLysave);
    bindLayerTag("lytween", &CQuorvel::tagLytween);
    bindLayerTag("lytweendel", &CQuorvel::tagLytweendel);
    bindLayerTag("tweenset", &CQuorvel::tagTweenset);
    bindLayerTag("/tweenset", &CQuorvel::tagEndTweenset);
    bindLayerTag("lyevent", &CQuorvel::tagLyevent);
    for (const char* suffix : HANDLER_TAG_SUFFIXES) {
        bindLayerTag((std::string("seton") + suffix).c_str(), &CQuorvel::tagSeton);
        bindLayerTag((std::string("delon") + suffix).c_str(), &CQuorvel::tagDelon);
    }
    bindLayerTag("anime", &CQuorvel::tagAnime);
    bindLayerTag("flip", &CQuorvel::tagFlip);
    bindLayerTag("trans", &CQuorvel::tagTrans);
    bindLayerTag("httpget", &CQuorvel::tagHttp);
    bindLayerTag("httppost", &CQuorvel::tagHttp);
    bindLayerTag("unison", &CQuorvel::tagUnison);

    // The var tag and the reading-mode tags.
    bindLayerTag("var", &CQuorvel::tagVar);
    bindLayerTag("automode", &CQuorvel::tagAutomode);
    bindLayerTag("skip", &CQuorvel::tagSkip);
    bindLayerTag("alreadyread", &CQuorvel::tagAlreadyread);
    bindLayerTag("hide", &CQuorvel::tagHide);
    bindLayerTag("backlog", &CQuorvel::tagBacklog);
    bindLayerTag("exec", &CQuorvel::tagExec);

    // Sound, voice, movie and screenshot tags (engine/tags).
    for (const char* name : { "splay", "sfadein" })
        bindLayerTag(name, &CQuorvel::tagSplay);
    for (const char* name : { "sfadeout", "sstop" })
        bindLayerTag(name, &CQuorvel::tagSfadeout);
    bindLayerTag("sxfade", &CQuorvel::tagSxfade);
    bindLayerTag("sfade", &CQuorvel::tagSfade);
    bindLayerTag("span", &CQuorvel::tagSpan);
    for (const char* name : { "seplay", "sefadein" })
        bindLayerTag(name, &CQuorvel::tagSeplay);
    for (const char* name : { "sefadeout", "sestop" })
        bindLayerTag(name, &CQuorvel::tagSefadeout);
    bindLayerTag("sefade", &CQuorvel::tagSefade);
    bindLayerTag("sepan", &CQuorvel::tagSepan);
    bindLayerTag("voice", &CQuorvel::tagVoice);
    bindLayerTag("/voice", &CQuorvel::tagEndVoice);
    bindLayerTag("video", &CQuorvel::tagVideo);
    bindLayerTag("takess", &CQuorvel::tagTakess);
    bindLayerTag("savess", &CQuorvel::tagSavess);

    // Save, window and interface tags (engine/tags).
    bindLayerTag("autosave", &CQuorvel::tagAutosave);
    bindLayerTag("save", &CQuorvel::tagSave);
    bindLayerTag("load", &CQuorvel::tagLoad);
    bindLayerTag("reset", &CQuorvel::tagReset);
    bindLayerTag("caption", &CQuorvel::tagCaption);
    bindLayerTag("openbrowser", &CQuorvel::tagOpenbrowser);
    bindLayerTag("keyconfig", &CQuorvel::tagKeyconfig);
    bindLayerTag("mouse", &CQuorvel::tagMouse);
    bindLayerTag("rclick", &CQuorvel::tagRclick);
    bindLayerTag("avoid", &CQuorvel::tagAvoid);
    bindLayerTag("dialog", &CQuorvel::tagDialog);
    bindLayerTag("slider", &CQuorvel::tagSlider);
    bindLayerTag("uidel", &CQuorvel::tagUidel);
    bindLayerTag("link", &CQuorvel::tagLink);
    bindLayerTag("/link", &CQuorvel::tagEndLink);
    bindLayerTag("linkreset", &CQuorvel::tagLinkreset);
    bindLayerTag("linkenable", &CQuorvel::tagLinkreset);
    bindLayerTag("linkdisable", &CQuorvel::tagLinkdisable);
    bindLayerTag("chgmsg", &CQuorvel::tagChgmsg);
    bindLayerTag("/chgmsg", &CQuorvel::tagEndChgmsg);
    bindLayerTag("backloglayer", &CQuorvel::tagBackloglayer);
    bindLayerTag("writebacklog", &CQuorvel::tagWritebacklog);
    bindLayerTag("glyph", &CQuorvel::tagGlyph);
    bindLayerTag("ime", &CQuorvel::tagIme);
}

void CQuorvel::tagNotBuilt(const CScriptBlock& block, bool)
{
    error(1, &block, "このタグはまだ使えません。");
}

} // namespace quorvel
