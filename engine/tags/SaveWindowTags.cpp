// The tags that save and load the game from a script, start it again, and reach the window and the
// desktop: title, browser, keys, the cursor, the right-click routine and the avoid cover.
#include "engine/Quorvel.h"

#include "core/Charset.h"
#include "core/Number.h"
#include "core/QuorvelVariables.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/ISaveStore.h"
#include "engine/tags/TagParams.h"
#include "platform/Process.h"

#include <cctype>
#include <cerrno>
#include <vector>

namespace quorvel {

namespace {

const char ROLE_REQUIRED_MESSAGE[] = "roleパラメータが必要です。";
const char LOAD_FAILED_MESSAGE[] = "%s: セーブデータを読み込めません。";
const char ADDRESS_REFUSED_MESSAGE[] = "開けないアドレスです。(http, https, mailto のみ)";
const char OPENER_MISSING_MESSAGE[] = "アドレスを開くプログラムがありません。";

const CTagParam AUTOSAVE_PARAMS[] = {
    { "allow", nullptr }, // 0 never, 1 when the window closes, 2 also at every wait
};
const CTagParam SAVE_PARAMS[] = {
    { "file", nullptr }, // slot file; without it only the global and system data
};
const CTagParam LOAD_PARAMS[] = {
    { "file", "" }, // slot file
    { "type", nullptr }, // a transition (with the other [trans] parameters) brings the restored screen in
};
const CTagParam CAPTION_PARAMS[] = {
    { "data", "" }, // the window title in the game's character set
};
const CTagParam OPENBROWSER_PARAMS[] = {
    { "url", "" }, // http, https or mailto address
};
const CTagParam KEYCONFIG_PARAMS[] = {
    { "role", nullptr }, // role number
    { "keys", nullptr }, // key numbers, comma separated; without it the role keeps no key
};
const CTagParam MOUSE_PARAMS[] = {
    { "left", nullptr }, // with top: moves the cursor to that game pixel
    { "top", nullptr },
    { "hide", nullptr }, // flag: hide or show the cursor for good
    { "autohide", nullptr }, // milliseconds without movement before the cursor hides; 0 shows it
};
const CTagParam RCLICK_PARAMS[] = {
    { "allow", "1" }, // flag
    { "file", nullptr }, // script of the right-click routine
};
const CTagParam AVOID_PARAMS[] = {
    { "file", "" }, // picture of the avoid cover; empty makes avoid mode unavailable
    { "windowbutton", "0" }, // what the window buttons do in avoid mode
};

} // namespace

bool CQuorvel::isBrowsableAddress(const std::string& url)
{
    // Only what a browser or a mail program opens: a file path or another scheme would make the
    // desktop's opener run or open whatever the script names.
    auto startsWith = [&](const char* scheme) {
        size_t length = std::char_traits<char>::length(scheme);
        if (url.size() <= length)
            return false;
        for (size_t i = 0; i < length; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
                return false;
        return true;
    };
    if (!(startsWith("http://") || startsWith("https://") || startsWith("mailto:")))
        return false;
    // A line break or another control character would let the address carry more than one.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

void CQuorvel::tagAutosave(const CScriptBlock& block, bool)
{
    CTagParams params(block, AUTOSAVE_PARAMS);
    const std::string allow = params.text("allow");
    if (allow == "0" || allow == "1" || allow == "2")
        autosaveMode = allow[0] - '0';
}

void CQuorvel::tagSave(const CScriptBlock& block, bool)
{
    CTagParams params(block, SAVE_PARAMS);
    saveData->save(params.text("file"), true, true, &block);
}

void CQuorvel::tagLoad(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, LOAD_PARAMS);
    const std::string file = params.text("file");
    // The system data goes to the disk first, so that what the player set survives the restore.
    saveData->save("", false, true);
    if (file.empty() || saveData->load(file, &block)) {
        error(1, &block, LOAD_FAILED_MESSAGE, file.c_str());
        return;
    }
    // The restored screen comes in through the transition tag's own handler, with this block.
    // Without a transition it is shown at once: the replayed layers stand on the back page of a
    // fresh layer tree, and the screen would stay empty until the script's next flip.
    auto show = tags.find(params.has("type") ? "trans" : "flip");
    if (show != tags.end())
        show->second(block, replay);
    loadedScreenOwed = true;
}

void CQuorvel::tagReset(const CScriptBlock&, bool)
{
    saveData->save("", false, true);
    reset(true);
    variables->clearTemporaries();
}

void CQuorvel::tagCaption(const CScriptBlock& block, bool)
{
    platform->setTitle(toUtf8(CTagParams(block, CAPTION_PARAMS).text("data")));
}

void CQuorvel::tagOpenbrowser(const CScriptBlock& block, bool)
{
    const std::string url = CTagParams(block, OPENBROWSER_PARAMS).text("url");
    if (!isBrowsableAddress(url)) {
        error(1, &block, ADDRESS_REFUSED_MESSAGE);
        return;
    }
    // The opener gets the address as its one argument: no shell ever reads it. Under a process-count
    // limit there is an opener that cannot start: the player must not look for one.
    if (openWithDesktop(url)) {
        if (errno == EAGAIN)
            error(1, &block, "openbrowser: no opener could be started (too many processes)");
        else
            error(1, &block, OPENER_MISSING_MESSAGE);
    }
}

void CQuorvel::tagKeyconfig(const CScriptBlock& block, bool)
{
    CTagParams params(block, KEYCONFIG_PARAMS);
    if (!params.has("role")) {
        error(1, &block, ROLE_REQUIRED_MESSAGE);
        return;
    }
    const int role = params.number("role");
    keyConfig->clearRole(role);
    if (!params.has("keys"))
        return;
    std::vector<std::string> keys;
    splitStringPlain(params.text("keys").c_str(), keys, ",", charset);
    for (const std::string& key : keys)
        keyConfig->addKey(role, parseSigned32(key.c_str(), 10));
}

void CQuorvel::tagMouse(const CScriptBlock& block, bool)
{
    CTagParams params(block, MOUSE_PARAMS);
    if (params.has("left") && params.has("top"))
        input->setCursorPos(params.number("left"), params.number("top"));
    if (params.has("hide")) {
        mouseHidden = params.flag("hide");
        platform->showCursor(!mouseHidden);
    }
    if (params.has("autohide")) {
        cursorHideDelay = static_cast<uint32_t>(params.number("autohide"));
        if (cursorHideDelay != 0)
            lastMouseMove = now;
        else
            platform->showCursor(true);
    }
}

void CQuorvel::tagRclick(const CScriptBlock& block, bool)
{
    CTagParams params(block, RCLICK_PARAMS);
    rclickEnabled = params.flag("allow");
    if (params.has("file"))
        rclickFile = params.text("file");
}

void CQuorvel::tagAvoid(const CScriptBlock& block, bool)
{
    CTagParams params(block, AVOID_PARAMS);
    avoidFile = params.text("file");
    avoidButtonMode = params.number("windowbutton");
}

} // namespace quorvel
