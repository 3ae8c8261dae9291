// The scenario engine: one object that owns what a running game needs besides its window, holds the
// script position and the interpreter state, and maps the tag names of the scenario language to
// their handlers. The window, input, stage and sound are reached through the interfaces of CServices,
// so that the unit tests can stand in for them.
#pragma once

#include "core/Point.h"
#include "core/Rect.h"
#include "core/ScriptBlock.h"
#include "core/ScriptBlockList.h"
#include "core/Serializable.h"
#include "display/ITween.h"
#include "engine/GlyphInfo.h"
#include "engine/KeyRoles.h"
#include "engine/MessageLayers.h"
#include "engine/QuorvelKeyConfig.h"
#include "text/FontProperty.h"
#include "text/IBackLogHost.h"

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvel {

class CBackLog;
class CDebugActorFactory;
class CDeferredScriptParse;
class CLinkableTextLayer;
class CLua;
class CQuorvelHttp;
class CQuorvelParser;
class CLuaEngineApi;
class CProcessCommunication;
class CQuorvelVariables;
class CSerializer;
class CServerSocket;
class CStage;
class CTextField;
class CWindow;
class IClock;
class IDisplayObject;
class IEngineInput;
class IEnginePlatform;
class IEngineStage;
class ISaveStore;
class ISoundManager;
class ISoundManagerFactory;
class IVideoLayer;
class IVideoLayerFactory;

// printf-style checking of the engine's log formats: script text only ever enters as an argument.
#define QUORVEL_PRINTF(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))

class CQuorvel : public CKeyRoles, public IBackLogHost {
public:
    enum STATUS : int {
        STATUS_RUN = 0,
        STATUS_CLICK_WAIT = 1,
        STATUS_TRANSITION = 2,
        STATUS_STOP = 3,
        STATUS_WAIT = 4,
        STATUS_HIDE = 5,
        STATUS_BACKLOG = 6,
        STATUS_VIDEO = 7,
        STATUS_HTTP = 8,
        STATUS_DIALOG = 9,
        STATUS_RESERVED_10 = 10,
        STATUS_RESERVED_11 = 11,
        STATUS_RESERVED_12 = 12,
        STATUS_LOADING = 13,
        STATUS_EXIT = 14,
    };

    // A script position: file and next block, what the interpreter waits for, blocks queued to run
    // first, and the interpreter status.
    class CCaret : public ISerializable {
    public:
        CCaret() = default;
        // A jump target.
        CCaret(std::string file, int index);
        CCaret(const CCaret&) = default;
        CCaret& operator=(const CCaret&) = default;
        ~CCaret() override = default;

        // Sets the status and keeps the old one as the previous status; returns the old one. Nothing
        // else happens, so it can serve as a tween's finished callback.
        STATUS setStatus(STATUS value);
        bool hasWaitCondition() const { return waitTime || waitText || waitTextClear || waitSound || waitVideo; }
        // No deadline and no condition: whatever the script waited for is over.
        void clearWait();
        // A wait that only an event ends (a sync tween's or a transition's end): no deadline, no condition.
        bool isWaitingForAnEvent() const { return status == STATUS_WAIT && deadline == 0 && !hasWaitCondition(); }

        // A caret saved inside a wait or a transition, or in a state that needs what a saved game cannot
        // restore (hide, backlog, video, HTTP, dialog, exit), is written as if it ran.
        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;

        // As stored in the engine's map of loaded files; empty for a handler's frame.
        std::string file;
        int index = 0;
        // Engine milliseconds when a timed or automatic-mode wait ends; 0 = none.
        uint32_t deadline = 0;
        bool waitTime = false;
        bool waitText = false;
        bool waitTextClear = false;
        bool waitSound = false;
        std::string waitSoundName;
        uint32_t waitSoundChannel = 0;
        bool waitVideo = false;
        std::string waitVideoLayer;
        // Run front first, before the next block of file.
        std::deque<CScriptBlock> queue;
        // The block at this position, kept by slot saves to repair a load into a changed script.
        CScriptBlock block;
        int status = STATUS_RUN;
        int previousStatus = STATUS_RUN;
    };

    using CGlyphInfo = quorvel::CGlyphInfo;

    using CIconInfo = quorvel::CIconInfo;

    // The keys of each role, saved with slot saves (the shell's input answers for the keys).
    using CQuorvelKeyConfig = quorvel::CQuorvelKeyConfig;

    // The outside parts the engine talks to. Every pointer must be set; tests give fakes.
    struct CServices {
        std::shared_ptr<IEnginePlatform> platform;
        std::shared_ptr<IEngineInput> input;
        std::shared_ptr<IEngineStage> stage;
        std::shared_ptr<ISoundManagerFactory> soundPlayerFactory;
        // Made with the engine, since the save data reads and writes the engine's state; unset, the
        // engine makes its own CSaveData.
        std::function<std::shared_ptr<ISaveStore>(CQuorvel&)> makeSaveStore;
        // The seed of the script's random numbers; the calendar time in seconds when unset.
        std::optional<uint32_t> randomSeed;
        // The clock that measures how long the status loop has run the script in one frame; the process
        // clock (currentClock) when unset.
        std::shared_ptr<IClock> scriptClock;
        // The players of layer movies; unset, no layer movie opens.
        std::shared_ptr<IVideoLayerFactory> videoLayers;
    };

    using TagHandler = std::function<void(const CScriptBlock&, bool)>;

    explicit CQuorvel(CServices services);
    ~CQuorvel();
    CQuorvel(const CQuorvel&) = delete;
    CQuorvel& operator=(const CQuorvel&) = delete;

    // Boot (false) or the reset of [reset] and slot restores (true). True when the boot script
    // named by "ini.Boot" cannot be loaded.
    bool reset(bool keepSystemData);

    // ---- Scripts and flow. Each returns true on failure. ----
    // On success name becomes the name the file is stored under (".vsc" may be appended).
    bool loadScript(std::string& name);
    // Why the last script that failed to load failed, where the log's line alone would not tell the
    // player (memory ran out); null otherwise. A fixed text: telling it needs no memory.
    const char* scriptLoadCause = nullptr;
    bool jump(std::string file, const std::string& label);
    bool call(const std::string& file, const std::string& label);
    bool returnFromCall();
    // The frame of a handler that only names a tag: the caret is saved and an empty one installed.
    void enterHandlerFrame();
    // The program ends while the script is held by a tag of its file: a dialog, an HTTP request, a
    // full-window movie, a text entry or a timed or conditional wait that is still open, or a save
    // exchange the end cut short. The position goes back to that tag and the wait is dropped, so that
    // the exit save runs the tag again when it is loaded, as a loaded click wait waits again; any other
    // position is left as it is (a transition or a sync tween is saved as ended, CCaret::serialize).
    // A finite sync tween the script waits for is ended first, its end action with it.
    void returnToInterruptedTag();
    // Calls, macros and handler frames nest at most this deep: a script that calls itself without end
    // is stopped with an error instead of growing the call stack until memory runs out.
    static constexpr size_t CALL_DEPTH_LIMIT = 1000;
    // True, with an error line for block, when one more call would pass CALL_DEPTH_LIMIT.
    bool callDepthReached(const CScriptBlock& block);

    // ---- Tags and handlers. ----
    // block is a copy: "$" evaluation changes it, never the stored script.
    void executeTag(CScriptBlock block, bool replay);
    // Runs a link's, button's or event's handler; true when nothing ran. A file or label that is not
    // there is reported as [jump] reports it.
    bool runEventHandler(const CScriptBlock& handler);
    // Layers call this for pointer events, movies and sounds for their ends; the handler is taken by
    // value because the layer that holds it may be deleted by what the handler runs. An event that
    // comes on another thread than the script's (the frame thread of a modal loop) is kept for the
    // script thread's next frame: the script never runs on that thread.
    void onLayerEvent(int eventType, bool penetration, CScriptBlock handler);

    // One frame: input, display, sound, deferred calls, hooks, mode keys, then the script runs
    // until it waits.
    void update(uint32_t time);
    void setStatus(STATUS value);
    void restorePreviousStatus();
    // The reading modes; force turns a mode on that scripts have not allowed.
    void setAutoMode(bool on, bool force);
    void setCommandSkip(bool on, bool force);
    void setControlSkip(bool on);
    void setAvoid(bool on);
    // Throws away every loaded script and loads the files of the call stack and the caret again.
    void debugReload(bool showDialog = true);
    // Command or control skip where allowed, or a debug fast-forward.
    bool isSkipping() const;

    // ---- Services. ----
    void initSystemVariables();
    void updateVolumes();
    // Forgets the effects that ended, stopped or played out, so that no report lists them.
    void forgetEndedEffects();
    void log(int level, const char* format, ...) QUORVEL_PRINTF(3, 4);
    void error(int level, const CScriptBlock* block, const char* format, ...) QUORVEL_PRINTF(4, 5);
    void debugOutput(const std::string& text);
    void showGlyph();
    void hideGlyph();
    void fadeInLayer(const std::string& path);
    void fadeOutLayer(const std::string& path);
    // The back pages become the screen; the save data learns that the screen changed.
    void flipScreen();
    void onTransitionFinished();
    void onDialogResult(int button, const std::string& utf8Text);
    void onImeInput(const std::string& varName, const std::string& utf8Text);
    void onImeFinished();
    bool onWindowButton(int button);
    // Whether onWindowButton would take the button (a handler runs, or avoid mode swallows it) rather
    // than leave it to the window: a close it does not take ends the program.
    bool takesWindowButton(int button) const;
    void onWindowResized();
    void switchFullscreen(bool fromMaximize);
    std::string fromUtf8(const std::string& text) const;
    std::string toUtf8(const std::string& text) const;
    void recordLayerTag(const CScriptBlock& block);
    bool callLuaHook(CLua& luaState, const std::string& functionName);
    // The next script random number, 0 to 65535.
    int nextRandom();

    // [name key="value" ...] as log lines show it: secret values are masked. A block may carry a
    // whole script line as text, so the result holds at most limit bytes, cut at a character
    // boundary of charset.
    static std::string toLogText(const CScriptBlock& block, size_t limit, int charset);

    // Event types of layers, as the display tree numbers them.
    enum EVENT_TYPE : int { EVENT_CLICK = 0, EVENT_ROLLOVER = 1 };
    // The status loop ends a frame that has run the script this long without a wait, and goes on with
    // the next block in the next frame, so a script that never waits still lets the window's messages
    // (close, Alt+F4, a termination request) and the drawing through.
    static constexpr uint32_t SCRIPT_FRAME_BUDGET_MS = 100;
    // The share of a long script's rest parsed in one frame (see loadScript): a few milliseconds.
    static constexpr size_t DEFERRED_PARSE_FRAME_BYTES = size_t(256) << 10;
    // The longest formatted log message, without its terminating zero.
    static constexpr size_t LOG_MESSAGE_LIMIT = 10239;
    // A log line is indented two spaces a call, up to this depth: deeper calls (a runaway recursion
    // reaches CALL_DEPTH_LIMIT) would push the line's text out of any terminal.
    static constexpr size_t LOG_INDENT_DEPTH_LIMIT = 20;
    // Debug-channel text kept while no channel takes it.
    static constexpr size_t DEBUG_CHANNEL_LOG_LIMIT = 1 << 20;

    // ---- Layer, tween, frame animation and transition tags (engine/tags). ----
    void tagLyc(const CScriptBlock& block, bool replay);
    void tagLydel(const CScriptBlock& block, bool replay);
    void tagLyrename(const CScriptBlock& block, bool replay);
    void tagLyprop(const CScriptBlock& block, bool replay);
    void tagLyshader(const CScriptBlock& block, bool replay);
    void tagLydrag(const CScriptBlock& block, bool replay);
    void tagLyedit(const CScriptBlock& block, bool replay);
    void tagLysave(const CScriptBlock& block, bool replay);
    void tagLyevent(const CScriptBlock& block, bool replay);
    void tagSeton(const CScriptBlock& block, bool replay);
    void tagDelon(const CScriptBlock& block, bool replay);
    // The engine slot of a mode or direction handler tag, by the name after "seton"/"delon".
    CScriptBlock* handlerSlot(const std::string& suffix);
    // The movie of the layer named by the block's id; null without a layer or a movie.
    std::shared_ptr<IVideoLayer> findVideo(const CScriptBlock& block);
    // The sound manager and channel a sound-finish tag names: the effect channel of its id, else the
    // music's current channel. Null when the id has no channel.
    ISoundManager* findFinishingSound(const CScriptBlock& block, uint32_t& channel);
    void tagLytween(const CScriptBlock& block, bool replay);
    void tagLytweendel(const CScriptBlock& block, bool replay);
    void tagTweenset(const CScriptBlock& block, bool replay);
    void tagEndTweenset(const CScriptBlock& block, bool replay);
    void tagAnime(const CScriptBlock& block, bool replay);
    void tagFlip(const CScriptBlock& block, bool replay);
    void tagTrans(const CScriptBlock& block, bool replay);
    // The queue of an open [tweenset] (a CTweenQueue); null outside one.
    std::unique_ptr<ITween> tweenSetBuilding;
    // The sync tween the script waits for; its end releases the wait only while this still names it.
    unsigned syncTweenToken = 0;
    // The registry number of that tween: one cancelled with its layer never calls back, and the wait
    // ends when the registry has let it go.
    unsigned syncTweenId = 0;
    // The [lyprop] each finite tween ends at, by its registry number, with the layer it animates. A
    // save keeps a tween as that end; made while the tween runs, it records the end after whatever the
    // script set meanwhile, since the tween goes on and sets its property last.
    struct CRunningTweenEnd {
        CScriptBlock end;
        std::weak_ptr<IDisplayObject> target;
    };
    std::map<unsigned, CRunningTweenEnd> runningTweenEnds;
    // Records the ends of the tweens still running into their layers' histories (for a save) and
    // forgets those that ended or lost their layer.
    void recordRunningTweenEnds();
    // A change the screen shows at once (a tween's end value, set on both pages; a property of a
    // message layer): into the layer's history and, when the screen shows the layer, into the
    // history of the screen.
    void recordChangeOnScreen(const CScriptBlock& block, const IDisplayObject* target);

    // ---- Network tags: [httpget], [httppost] and [unison] (engine/tags/NetworkTags.cpp). ----
    void tagHttp(const CScriptBlock& block, bool replay);
    void tagUnison(const CScriptBlock& block, bool replay);
    // One pass of STATUS_HTTP: the running request is polled, or dropped when "s.http.cancel" is set;
    // the previous status returns when it has ended.
    void updateHttp();
    // Drops a running request without results; the status is the caller's to change.
    void cancelHttp();
    // A request of the script runs, or a debugging tool is connected to the debug server: what
    // comes from outside arrives on the wall clock, whatever clock the frames keep.
    bool isWaitingForOutside() const;
    // The worker of the script's HTTP requests, made by the first request.
    std::shared_ptr<CQuorvelHttp> http;
    // ---- The shared-memory debug channel of debug mode 2 (engine/tags/QuorvelFlowTags.cpp, QuorvelUpdate.cpp). ----
    // The name a debugging tool makes the channel's objects under.
    static constexpr const char* DEBUG_CHANNEL_NAME = "Quorvel_Debug";
    // The frame's step while debug mode 2 has a channel: the log gathered since the last frame goes
    // out as one text, then the channel is polled once.
    void updateDebugChannel();
    // Opened by the first [debug mode=2] and kept, open or not, for the engine's life: a tool that
    // starts later is not looked for again.
    std::shared_ptr<CProcessCommunication> debugChannel;
    // ---- The var tag and the reading-mode tags (engine/tags). ----
    void tagVar(const CScriptBlock& block, bool replay);
    void tagAutomode(const CScriptBlock& block, bool replay);
    void tagSkip(const CScriptBlock& block, bool replay);
    void tagAlreadyread(const CScriptBlock& block, bool replay);
    void tagHide(const CScriptBlock& block, bool replay);
    void tagBacklog(const CScriptBlock& block, bool replay);
    void tagExec(const CScriptBlock& block, bool replay);
    // ---- Sound, voice, movie and screenshot tags (engine/tags/SoundTags.cpp, VideoTags.cpp, ScreenshotTags.cpp). ----
    void tagSplay(const CScriptBlock& block, bool replay);
    void tagSfadeout(const CScriptBlock& block, bool replay);
    void tagSxfade(const CScriptBlock& block, bool replay);
    void tagSfade(const CScriptBlock& block, bool replay);
    void tagSpan(const CScriptBlock& block, bool replay);
    void tagSeplay(const CScriptBlock& block, bool replay);
    void tagSefadeout(const CScriptBlock& block, bool replay);
    void tagSefade(const CScriptBlock& block, bool replay);
    void tagSepan(const CScriptBlock& block, bool replay);
    void tagVoice(const CScriptBlock& block, bool replay);
    void tagEndVoice(const CScriptBlock& block, bool replay);
    void tagVideo(const CScriptBlock& block, bool replay);
    void tagTakess(const CScriptBlock& block, bool replay);
    void tagSavess(const CScriptBlock& block, bool replay);
    // After a sound tag's load: a file that gave no channel is missing or unsupported, and (said
    // once) a sound device that could not be started or plays into nothing is no sound device.
    void tellSoundLoad(const CScriptBlock& block, ISoundManager& manager, bool loaded);
    // The players of layer movies; null when the program has none.
    std::shared_ptr<IVideoLayerFactory> videoLayers;
    // ---- Save, window and interface tags (engine/tags). ----
    void tagAutosave(const CScriptBlock& block, bool replay);
    void tagSave(const CScriptBlock& block, bool replay);
    void tagLoad(const CScriptBlock& block, bool replay);
    void tagReset(const CScriptBlock& block, bool replay);
    void tagCaption(const CScriptBlock& block, bool replay);
    void tagOpenbrowser(const CScriptBlock& block, bool replay);
    void tagKeyconfig(const CScriptBlock& block, bool replay);
    void tagMouse(const CScriptBlock& block, bool replay);
    void tagRclick(const CScriptBlock& block, bool replay);
    void tagAvoid(const CScriptBlock& block, bool replay);
    void tagDialog(const CScriptBlock& block, bool replay);
    void tagSlider(const CScriptBlock& block, bool replay);
    void tagUidel(const CScriptBlock& block, bool replay);
    // Addresses [openbrowser] hands to the desktop: http, https and mailto, without control characters.
    static bool isBrowsableAddress(const std::string& url);
    // Only the parser makes the jump blocks of compiled flow (names starting with 0x0B). A block built
    // from text or by Lua loses such parameters, with a line reported against reported; true when its
    // own name is one and the whole block must go.
    bool refuseInternalNames(CScriptBlock& built, const CScriptBlock& reported);
    // [if], [elseif], [loop] and the jump block continue at the index the parser compiled into them; one
    // built by Lua or from text has none and would send the script to the top of its file. True, with
    // an error line, for such a block: the position stays where it is.
    bool lacksCompiledIndex(const CScriptBlock& block);

    // ---- Members, in the order the engine builds them. ----
    std::shared_ptr<IEnginePlatform> platform;
    std::shared_ptr<IEngineInput> input;
    std::shared_ptr<IEngineStage> stage;

    bool clickTaken = false;
    bool rolloverTaken = false;
    // Set when a layer's click handler ran on this frame's click: the click is the layer's, so the
    // engine's own keys (advance, skip and auto-mode ends, menus, key handlers) do not see it too.
    bool clickServedByLayer = false;
    bool autoModeAllowed = false;
    bool autoMode = false;
    bool skipAllowed = true;
    bool commandSkip = false;
    bool controlSkip = false;
    bool avoid = false;

    std::unordered_map<std::string, TagHandler> tags;
    std::shared_ptr<CQuorvelKeyConfig> keyConfig;
    std::shared_ptr<CQuorvelVariables> variables;
    std::shared_ptr<ISaveStore> saveData;
    // ---- Lua engine API: the methods Lua calls on the engine object, and where its lines go. ----
    std::unique_ptr<CLuaEngineApi> luaApi;
    std::shared_ptr<CLua> lua;
    // The window of the [dialog] tag (a CDialog, made with the engine), on which the main window
    // hangs its modal-loop hook.
    std::shared_ptr<CWindow> dialog;
    uint32_t frame = 0;
    uint32_t now = 0;
    std::vector<std::function<void()>> deferredCalls;
    // The thread that runs the script: the one that made the engine.
    const std::thread::id scriptThread = std::this_thread::get_id();
    std::mt19937 random;
    std::uniform_int_distribution<int> randomRange { 0, 65535 };
    int charset;

    // Each loaded file's blocks and labels. A long file may hold only its first part here: the rest
    // of its parse is put off (see loadScript and deferredParse). The caret's own step parses on when
    // it reaches the first part's end; every other reader goes through wholeScript, wholeLabels or
    // blockAt, which parse on first, so that it sees what one parse makes.
    std::map<std::string, CScriptBlockList> scripts;
    std::unordered_map<std::string, std::unordered_map<std::string, int>> labels;
    // A loaded file's blocks and labels, its whole parse done; null when the file is not loaded.
    CScriptBlockList* wholeScript(const std::string& file);
    const std::unordered_map<std::string, int>* wholeLabels(const std::string& file);
    // A loaded file's block at index; null past its last block or when it is not loaded. The parse
    // goes on only where index lies beyond a first part.
    const CScriptBlock* blockAt(const std::string& file, int index);
    // A long script is parsed in two parts (see loadScript). This parses the rest of a file whose
    // parse was put off, if there is one, and logs its errors (see writeParseErrors).
    void finishDeferredParse();
    // Parses at least bytes more of it: a frame's share.
    void parseDeferredPart(size_t bytes);
    // Parses at least bytes more of deferred's rest, or up to a batch of error lines, and queues those
    // lines; bytes is lowered by what was parsed. True once the file is whole (or ends early, short
    // of memory).
    bool parseRest(CDeferredScriptParse& deferred, size_t& bytes);
    // The same, when the put-off file is file: before its labels are looked at, or its blocks at index
    // or beyond (the first part may end there); the second tells whether it parsed.
    void finishParseOf(const std::string& file);
    bool finishParseBeyond(const std::string& file, int index);
    // Off in the program: set, every script is parsed whole at its load, as one part. The engine's
    // tests hold the parse in parts to that.
    bool parseLongScriptsWhole = false;
    std::vector<std::string> macroFiles;
    std::map<std::string, std::unordered_set<int>> readMarks;
    bool readTracking = true;
    bool currentBlockRead = false;
    CCaret caret;
    std::deque<CCaret> callStack;
    std::deque<CScriptBlock> pendingHandlers;
    bool rclickRequested = false;
    bool hideRequested = false;
    bool backLogRequested = false;
    bool rclickEnabled = false;
    std::string rclickFile = "rclick.vsc";
    bool inRclick = false;
    int rclickDepth = 0;
    int autosaveMode = 0;
    // A [unison] exchange is under way, or the end of the program cut the last one short: an exit save
    // made now (from inside the exchange when the display goes away) makes the load exchange again.
    bool exchangeUnfinished = false;
    // A [load] has restored a game: the frame ends before the next tag, so its screen is drawn first.
    bool loadedScreenOwed = false;
    // The frame that ended for it: the window draws it even when the frame before ran late, since the
    // next tag may hold the window thread for long.
    bool loadedScreenDue = false;
    // Called by a tag about to hold the window thread (Lua code, a save exchange, a dialog's or a movie's
    // start): the screen the frame has built so far is shown first, in this frame. Otherwise the window
    // keeps what an earlier frame showed, or nothing at all, until the tag lets go.
    void showScreenBeforeHold();
    // While a load restores its scripts, the [lua] blocks of the files it reads wait for the loaded
    // screen to be shown: their code may hold the window thread (a loop that never ends).
    bool luaBlocksDeferred = false;
    struct COwedLuaChunk {
        std::string file;
        std::string code;
        int firstLine;
        int line; // of [/lua], where its errors are told
    };
    std::vector<COwedLuaChunk> luaBlocksOwed;
    // The tag whose Lua code the end of the program stopped ([calllua]'s function, or the tag filter
    // offered the tag), or whose Lua still runs when the exit save is made from inside it (the display
    // gone meanwhile): the load runs it again. Its name and line; no name when there is none.
    struct CLuaHeldTag {
        std::string name;
        int line = -1;
    };
    CLuaHeldTag luaHeldTag;
    // Around Lua run for a tag: holdTagForLua makes the tag the held one and answers the one before,
    // which releaseTagAfterLua puts back unless the end stopped the Lua.
    CLuaHeldTag holdTagForLua(const CScriptBlock& block);
    void releaseTagAfterLua(const CLuaHeldTag& before, const CScriptBlock& block, bool luaFailed);

    std::string debugChannelLog;
    int debugSkipTarget = 0;
    // The file whose block index debugSkipTarget is: a call into another file passes its indexes.
    std::string debugSkipFile;
    int debugMode = 0;
    int debugLevel = 0;

    std::string dialogVarName;
    std::string textFieldVarName;
    int textFieldMaxLength = 0;
    bool autoModeStopByClick = true;
    bool autoModeStopByStop = true;
    std::vector<std::string> syncSeNames;
    bool skipUnread = false;
    std::string avoidFile;
    int avoidButtonMode = 0;

    // Every message layer's tweens, font stack and glyph, the current layer and the [chgmsg] stack.
    CMessageLayers messageLayers;
    bool rubyOpen = false;
    std::string rubyBase;
    std::string rubyText;
    bool hideEnabled = false;
    std::set<std::string> hideLayers;
    std::string backLogLayerId = "backlog";
    bool backLogWrite = true;
    bool backLogIncludeFont = true;
    bool backLogEnabled = false;
    std::set<std::string> backLogHideLayers;
    // The finished pages; made anew when a slot save is restored.
    std::shared_ptr<CBackLog> backLog;
    std::string shownGlyph;

    uint32_t transitionTween = 0;
    std::set<std::string> tweenSetLayers;
    int screenDirection = 0;
    int previousScreenDirection = 0;
    uint32_t cursorHideDelay = 0;
    uint32_t lastMouseMove = 0;
    bool mouseHidden = false;
    std::map<int, CScriptBlock> keyHandlers;
    std::map<int, CScriptBlock> repeatKeyHandlers;
    CScriptBlock autoModeInHandler;
    CScriptBlock autoModeOutHandler;
    CScriptBlock commandSkipInHandler;
    CScriptBlock commandSkipOutHandler;
    CScriptBlock controlSkipInHandler;
    CScriptBlock controlSkipOutHandler;
    CScriptBlock hideInHandler;
    CScriptBlock hideOutHandler;
    CScriptBlock backLogInHandler;
    CScriptBlock backLogOutHandler;
    std::map<int, CScriptBlock> windowButtonHandlers;
    CScriptBlock windowButtonHandler;
    CScriptBlock screenDirectionHandler;

    std::shared_ptr<ISoundManagerFactory> soundPlayerFactory;
    std::shared_ptr<ISoundManager> bgm;
    uint32_t bgmChannel = 0;
    uint32_t bgmFadeChannel = 0;
    std::shared_ptr<ISoundManager> se;
    std::map<std::string, uint32_t> seChannels;
    bool noSoundDeviceTold = false;
    std::string hookEnterFrame;
    std::string hookClickWaitIn;
    std::string hookClickWaitOut;
    std::string hookSave;
    std::string hookLoad;
    std::string hookInputEvent;
    std::string hookDebugSkipOut;
    int videoSkipMode = 0;

    // ---- Text output, font and flow tags (engine/tags). ----
    using TweenList = CMessageLayerState::TweenList;
    // Given instead of a list while skipping, so that text shows at once.
    const TweenList noTweens;
    // The [scein] (show) or [sceout] list of the current message layer; empty when none was set.
    const TweenList& windowTweens(bool show) const;
    // The list a recorded [scein] or [sceout] ran with: a later [scetween] changes the next effect,
    // not this one when a load replays the page. Records older than that carry none, and take the
    // current list.
    TweenList recordedWindowTweens(const CScriptBlock& record) const;
    // True for a page tag written while the [sceout] recorded before it still hid the page: a
    // replay ends that effect only after such tags, which the running effect hid too.
    static bool recordedWhileHiding(const CScriptBlock& record);
    // The message layer whose [sceout] may still run, for the page tags written meanwhile.
    std::string hidingMessageLayer;
    CFontProperty defaultFont;
    // ---- Links, message-layer switching, backlog switches, glyph settings, text entry. ----
    void tagLink(const CScriptBlock& block, bool replay);
    void tagEndLink(const CScriptBlock& block, bool replay);
    void tagLinkreset(const CScriptBlock& block, bool replay);
    void tagLinkdisable(const CScriptBlock& block, bool replay);
    void tagChgmsg(const CScriptBlock& block, bool replay);
    void forgetReplacedByMessageLayer(CStage& display, const std::string& name, int attach);
    void tagEndChgmsg(const CScriptBlock& block, bool replay);
    void tagBackloglayer(const CScriptBlock& block, bool replay);
    void tagWritebacklog(const CScriptBlock& block, bool replay);
    void tagGlyph(const CScriptBlock& block, bool replay);
    void tagIme(const CScriptBlock& block, bool replay);
    // An [ime] entry runs: its end has not come yet.
    bool textEntryOpen = false;
    // ---- [ime type=field]: the one-line text field over the game window. ----
    // The field of the running entry; null when none. The window-size handler places it again from
    // its game-area rectangle.
    std::unique_ptr<CTextField> textField;
    TRect<int> textFieldRect;
    // Shows the field at textFieldRect mapped into the window by the stage's scale and offsets; true
    // when the field could not be made.
    bool placeTextField(const std::string& utf8Text);
    // Ends the running [ime] entry of either kind; the next entry replaces it.
    void closeTextEntry();
    // The current message layer as a layer with links; null when it is none.
    CLinkableTextLayer* currentLinkLayer();
    // Makes name the current message layer as /chgmsg does: the variable, the log line, the glyph.
    void selectMessageLayerNamed(const std::string& name, int attach);

    // ---- Debug HTTP server ([debug server=PORT], engine/debug). ----
    // Replaces the running server (closing its connections) by one on the loopback port that serves
    // the files below serverRoot, and logs its address and access token.
    void startDebugServer(uint16_t port, const std::string& serverRoot);
    // One poll of the server when there is one; a failure is logged once, not at every retry.
    void pollDebugServer();
    std::shared_ptr<CDebugActorFactory> debugActorFactory;
    std::shared_ptr<CServerSocket> debugServer;
    bool debugServerFailureLogged = false;

    // The display stage behind the seam; tests may set it. Null when the seam is not a display stage.
    CStage* displayStage = nullptr;
    CStage* getDisplayStage();
    // The backlog's view of the game: voice replay through "seplay", the message layer, the stage's area.
    void replayVoice(const CScriptBlock& voice) override;
    CLinkableTextLayer* currentMessageLayer() override;
    bool getGameArea(TRect<float>& area, CMatrix2D& screen) override;
    const CFontProperty& defaultStyle() override { return defaultFont; }
    // The current message layer as a text layer; null when there is none.
    CTextLayer* currentTextLayer();

private:
    // The mode keys of the frame; true when they end it.
    bool handleModeKeys();
    // The role's keys decided this frame, less a click that a layer's handler served.
    bool isRoleTriggered(int role);
    bool isKeyDecided(int key);
    bool isKeyPushed(int key);
    void runStatusLoop();
    // One pass over a click wait, stop or wait; true when the frame ends.
    enum class PASS { NEXT, STOP, END_FRAME };
    PASS passWaiting();
    PASS passWaits();
    // The debug fast-forward has come to its target's block, or the script stopped on the way.
    bool debugSkipReached() const;
    // Ends the fast-forward: the state restored from its own snapshot, then the hook.
    void finishDebugSkip();
    void enterHideOrBacklog(bool backlog);
    bool deadlinePassed() const;
    void registerTags();
    // A tag that works on the display stage's layers has nothing to act on when the engine runs on a
    // stand-in stage (the unit tests' one): it says so in the log and does nothing.
    void refuseWithoutDisplayStage(const CScriptBlock& block);

    // ---- Text output, font and flow tags (engine/tags). ----
    void registerTextTags();
    void resetTextTags();
    // Records the block in the page's tag history unless it is replayed.
    void recordPageTag(const CScriptBlock& block, bool replay);
    // The overflow settings of the top of the current layer's font stack.
    int currentOverflow();
    // Text that did not fit: the message (with the first block's place), s.overflowed, and a click
    // wait, page break and the retry blocks queued when the style says so. True when they were queued.
    bool queueOverflow(const std::vector<CScriptBlock>& retry, const std::string& rest);
    void startShowingText(bool skippable);
    void tagPrint(const CScriptBlock& block, bool replay);
    void tagClickWait(const CScriptBlock& block, bool replay);
    void tagWait(const CScriptBlock& block, bool replay);
    void tagRt(const CScriptBlock& block, bool replay);
    void tagRp(const CScriptBlock& block, bool replay);
    void tagScein(const CScriptBlock& block, bool replay);
    void tagSceout(const CScriptBlock& block, bool replay);
    void tagScetween(const CScriptBlock& block, bool replay);
    void tagFontdefault(const CScriptBlock& block, bool replay);
    void tagFontinit(const CScriptBlock& block, bool replay);
    void tagFont(const CScriptBlock& block, bool replay);
    void tagEndFont(const CScriptBlock& block, bool replay);
    void tagProhibit(const CScriptBlock& block, bool replay);
    void tagIndent(const CScriptBlock& block, bool replay);
    void tagIndentmodify(const CScriptBlock& block, bool replay);
    void tagWordparts(const CScriptBlock& block, bool replay);
    void tagRuby(const CScriptBlock& block, bool replay);
    void tagEndRuby(const CScriptBlock& block, bool replay);
    void tagInternalGoto(const CScriptBlock& block, bool replay);
    void tagTag(const CScriptBlock& block, bool replay);
    void tagStop(const CScriptBlock& block, bool replay);
    void tagJump(const CScriptBlock& block, bool replay);
    void tagCall(const CScriptBlock& block, bool replay);
    void tagReturn(const CScriptBlock& block, bool replay);
    void tagExit(const CScriptBlock& block, bool replay);
    void tagCalllua(const CScriptBlock& block, bool replay);
    void tagCallnative(const CScriptBlock& block, bool replay);
    void tagDebug(const CScriptBlock& block, bool replay);
    void tagDebugprint(const CScriptBlock& block, bool replay);
    void tagDebugreload(const CScriptBlock& block, bool replay);
    void tagIf(const CScriptBlock& block, bool replay);
    void tagFile(const CScriptBlock& block, bool replay);
    void tagMacroadd(const CScriptBlock& block, bool replay);
    void tagMacrodel(const CScriptBlock& block, bool replay);
    // Reads a file already in memory (data ends with an extra zero byte) into blocks and labels. A
    // long text may be parsed only in part: the parser is then left in rest, to go on from there.
    bool parseScript(const std::string& name, std::string_view data, CScriptBlockList& blocks,
                     std::unordered_map<std::string, int>& labels, std::unique_ptr<CQuorvelParser>& rest);
    void runLuaBlocks(const std::string& name, CScriptBlockList& blocks);
    void runLuaChunk(const COwedLuaChunk& chunk);
    void runOwedLuaBlocks();
    // log, indented for the given call depth rather than the current one: the errors of a put-off parse
    // are indented as at the file's load, as one parse writes them.
    void logAtDepth(size_t callDepth, int level, const char* format, ...) QUORVEL_PRINTF(4, 5);
    // Writes one log line: indentation for the call depth, prefix, the formatted message, the log filter.
    void writeLogLine(size_t callDepth, const std::string& prefix, const char* format, va_list args);
    // Where a block stands, as its log lines begin: "main.vsc(12): ", or empty for a block of no
    // script position (made by the engine, or by Lua code that stands in no file).
    std::string logPlace(const CScriptBlock& block) const;
    // The format as the engine's character set needs it: the program's texts are UTF-8.
    std::string localFormat(const char* format) const;
    void leaveHideOrBacklog(bool backlog);

    // Layer, movie and sound events that came on another thread, run by the next frame in their order.
    struct CForeignEvent {
        int eventType;
        bool penetration;
        CScriptBlock handler;
    };
    std::mutex foreignEventMutex;
    std::vector<CForeignEvent> foreignEvents;
    void runForeignEvents();

    std::function<std::shared_ptr<ISaveStore>(CQuorvel&)> makeSaveStore;
    // Null: the process clock.
    std::shared_ptr<IClock> scriptClock;
    char logBuffer[LOG_MESSAGE_LIMIT + 1] = {};
    // Files between the start and the end of their loading: a [lua] block that asks for its own
    // file while it loads finds it here instead of loading it again.
    std::set<std::string> loadingFiles;
    // A long script's text past its first part, parsed once the first frame that runs the file is
    // out, or as soon as something needs it.
    std::unique_ptr<CDeferredScriptParse> deferredParse;
    // Set while the log filter runs: the lines logged meanwhile are not offered to it again.
    bool inLogFilter = false;
    // Parse error lines waiting for the log, in the order the parses met them: a file's name and the
    // parser's entry, and the call depth that indents it. They go out one after another, each
    // offered to the log filter; what a filter parses meanwhile (reading a file whose rest waits)
    // waits behind them instead of going out under the filter.
    struct CParseErrorLine {
        size_t callDepth;
        std::string text;
    };
    std::deque<CParseErrorLine> parseErrorLines;
    bool writingParseErrors = false;
    // Files that waited for the rest of their parse, parsed to their end as another long file takes
    // their place, while their lines go out.
    std::vector<CDeferredScriptParse*> finishingParses;
    void finishWaitingParse(CDeferredScriptParse& waiting);
    // Parses at least bytes more of a file that loads (all of it where less is left), its error lines
    // written a batch at a time; true once it is parsed whole.
    bool parseLoading(const std::string& name, CQuorvelParser& parser, size_t bytes);
    void queueParseErrors(size_t callDepth, const std::string& file, const std::vector<std::string>& errors);
    // Writes the waiting lines, unless they are being written or the log filter runs: then they go out
    // once it returns.
    void writeParseErrors();
};

} // namespace quorvel
