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

// Fills the table in order, and a later assignment to the same name replaces the earlier one:
// first the no-effect names, then registerTextTags, then the binds below. A name listed in
// NO_EFFECT_TAGS and also bound here therefore runs its bound handler.
void CQuorvel::registerTags()
{
    TagHandler noEffect = [](const CScriptBlock&, bool) { };
    for (const char* name : NO_EFFECT_TAGS)
        tags[name] = noEffect;
    registerTextTags();

    // Layer, tween, frame animation and transition tags (engine/tags).
    auto bind = [this](const char* name, void (CQuorvel::*handler)(const CScriptBlock&, bool)) {
        // Stores a closure over this engine and the member pointer, so an entry must not be called
        // after the engine is gone. The name serves only as the key and is not captured.
        tags[name] = [this, handler](const CScriptBlock& block, bool replay) { (this->*handler)(block, replay); };
    };
    // The spelling of a layer tag matters beyond this table: when a save is restored, CSaveData
    // picks recorded blocks by name and replays "lydel" first, then "lyc", "anime" and "video",
    // then the rest.
    bind("lyc", &CQuorvel::tagLyc);
    bind("lydel", &CQuorvel::tagLydel);
    // Shares the handler of "lydel" but not its place in CSaveData::isReplayable: a recorded block
    // still named "animedel" would be logged and skipped on a restore.
    bind("animedel", &CQuorvel::tagLydel);
    bind("lyrename", &CQuorvel::tagLyrename);
    bind("lyprop", &CQuorvel::tagLyprop);
    bind("lyshader", &CQuorvel::tagLyshader);
    bind("lydrag", &CQuorvel::tagLydrag);
    bind("lyedit", &CQuorvel::tagLyedit);
    bind("lysave", &CQuorvel::tagLysave);
    bind("lytween", &CQuorvel::tagLytween);
    bind("lytweendel", &CQuorvel::tagLytweendel);
    bind("tweenset", &CQuorvel::tagTweenset);
    bind("/tweenset", &CQuorvel::tagEndTweenset);
    bind("lyevent", &CQuorvel::tagLyevent);
    // Each suffix gives two names, so "click" becomes "setonclick" and "delonclick", and the 21
    // suffixes make 42 entries. All of them share two handlers, which receive no suffix and can
    // tell the event only from the block. CSaveData::isReplayable lists just the click, rollover
    // and drag names, so a new layer event that must survive a save has to be added there too.
    for (const char* suffix : HANDLER_TAG_SUFFIXES) {
        bind((std::string("seton") + suffix).c_str(), &CQuorvel::tagSeton);
        bind((std::string("delon") + suffix).c_str(), &CQuorvel::tagDelon);
    }
    bind("anime", &CQuorvel::tagAnime);
    bind("flip", &CQuorvel::tagFlip);
    bind("trans", &CQuorvel::tagTrans);
    bind("httpget", &CQuorvel::tagHttp);
    bind("httppost", &CQuorvel::tagHttp);
    bind("unison", &CQuorvel::tagUnison);

    // The var tag and the reading-mode tags.
    bind("var", &CQuorvel::tagVar);
    bind("automode", &CQuorvel::tagAutomode);
    bind("skip", &CQuorvel::tagSkip);
    // runStatusLoop compares a block's name with "alreadyread" to leave it out of read tracking,
    // so renaming the tag means changing that test as well.
    bind("alreadyread", &CQuorvel::tagAlreadyread);
    bind("hide", &CQuorvel::tagHide);
    bind("backlog", &CQuorvel::tagBacklog);
    bind("exec", &CQuorvel::tagExec);

    // Sound, voice, movie and screenshot tags (engine/tags).
    for (const char* name : { "splay", "sfadein" })
        bind(name, &CQuorvel::tagSplay);
    for (const char* name : { "sfadeout", "sstop" })
        bind(name, &CQuorvel::tagSfadeout);
    bind("sxfade", &CQuorvel::tagSxfade);
    bind("sfade", &CQuorvel::tagSfade);
    bind("span", &CQuorvel::tagSpan);
    for (const char* name : { "seplay", "sefadein" })
        bind(name, &CQuorvel::tagSeplay);
    for (const char* name : { "sefadeout", "sestop" })
        bind(name, &CQuorvel::tagSefadeout);
    bind("sefade", &CQuorvel::tagSefade);
    bind("sepan", &CQuorvel::tagSepan);
    // CSaveData accepts this name in both the page text and the sound history, so the handler must
    // cope with being replayed from either.
    bind("voice", &CQuorvel::tagVoice);
    bind("/voice", &CQuorvel::tagEndVoice);
    bind("video", &CQuorvel::tagVideo);
    bind("takess", &CQuorvel::tagTakess);
    bind("savess", &CQuorvel::tagSavess);

    // Save, window and interface tags (engine/tags).
    bind("autosave", &CQuorvel::tagAutosave);
    bind("save", &CQuorvel::tagSave);
    bind("load", &CQuorvel::tagLoad);
    bind("reset", &CQuorvel::tagReset);
    bind("caption", &CQuorvel::tagCaption);
    bind("openbrowser", &CQuorvel::tagOpenbrowser);
    bind("keyconfig", &CQuorvel::tagKeyconfig);
    bind("mouse", &CQuorvel::tagMouse);
    bind("rclick", &CQuorvel::tagRclick);
    bind("avoid", &CQuorvel::tagAvoid);
    bind("dialog", &CQuorvel::tagDialog);
    bind("slider", &CQuorvel::tagSlider);
    bind("uidel", &CQuorvel::tagUidel);
    bind("link", &CQuorvel::tagLink);
    bind("/link", &CQuorvel::tagEndLink);
    bind("linkreset", &CQuorvel::tagLinkreset);
    bind("linkenable", &CQuorvel::tagLinkreset);
    bind("linkdisable", &CQuorvel::tagLinkdisable);
    bind("chgmsg", &CQuorvel::tagChgmsg);
    bind("/chgmsg", &CQuorvel::tagEndChgmsg);
    bind("backloglayer", &CQuorvel::tagBackloglayer);
    bind("writebacklog", &CQuorvel::tagWritebacklog);
    bind("glyph", &CQuorvel::tagGlyph);
    bind("ime", &CQuorvel::tagIme);
}

// Only reports the error: it tests no condition and returns nothing, so the caller decides when a
// tag is refused and must itself leave the handler afterwards.
void CQuorvel::refuseWithoutDisplayStage(const CScriptBlock& block)
{
    error(1, &block, "このタグはまだ使えません。");
}

} // namespace quorvel
