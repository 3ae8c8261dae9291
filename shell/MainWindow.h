// The game window and the application object at once: it makes the engine and its display root,
// runs the frames, turns window events into engine calls, and keeps the display, the tweens and the
// sound running on a second thread while the system holds the window thread in a modal loop of its
// own (moving or sizing the window, a menu).
#pragma once

#include "core/Point.h"
#include "platform/ScreenWatch.h"
#include "shell/GameApplication.h"
#include "shell/GameWindow.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

class CQuorvel;
class CQuorvelInput;
class CQuorvelTouch;
class CStage;

// The modal-loop messages and hit-test codes that only this window reads.
enum : UINT {
    WM_CONTEXTMENU = 0x007B,
    WM_NCLBUTTONDOWN = 0x00A1,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_ENTERMENULOOP = 0x0211,
    WM_EXITMENULOOP = 0x0212,
    WM_CAPTURECHANGED = 0x0215,
};
enum : int {
    HTCAPTION = 2,
    HTSYSMENU = 3,
    HTHSCROLL = 6,
    HTVSCROLL = 7,
    HTMINBUTTON = 8,
    HTMAXBUTTON = 9,
    HTCLOSE = 20,
    SB_ENDSCROLL = 8,
};

class CMainWindow : public CGameApplication, public CGameWindow {
public:
    enum class Failure { None, NoWindow, DesktopTooSmall, BootScript };
    // Makes the engine for the created window; the default one builds the real display root,
    // input, sound and save data. Tests give engines on fakes.
    using EngineMaker = std::function<std::shared_ptr<CQuorvel>(CMainWindow& window)>;

    explicit CMainWindow(EngineMaker engineMaker = {});
    // Whether a GL context can be a graphics device here, or the user asked for software GL: only
    // then is the GPU renderer tried. Elsewhere the only GL is a software rasterizer, which it would
    // decline after loading it, at a cost to the start-up.
    static bool gpuRendererPossible();
    // Joins a frame thread still running, then releases the engine before the window goes.
    ~CMainWindow() override;

    // True on failure; getFailure tells which.
    bool create(int x, int y, int width, int height, HICON icon, const char* className, const char* title,
                DWORD style, int showCommand, HWND parent) override;
    Failure getFailure() const { return failure; }
    // Why the start-up script failed to load (Failure::BootScript), where the engine knows; else null.
    const char* getBootScriptCause() const;
    // The program's exit code once the game has ended: EXIT_SAVE_LOST when it ends with a save file
    // whose latest write failed (the player was told with the failure box and the log line), else 0.
    static constexpr int EXIT_SAVE_LOST = 2;
    // The code of a game that memory running out ended, as of one that could not start; a failed save
    // takes precedence.
    static constexpr int EXIT_OUT_OF_MEMORY = 1;
    static constexpr const char* OUT_OF_MEMORY_TEXT = "メモリが足りないため、ゲームを続けられません。";
    int getExitCode() const { return saveLost ? EXIT_SAVE_LOST : memoryRanOut ? EXIT_OUT_OF_MEMORY : 0; }
    void update() override;
    void render() override;
    bool mustDraw() override;
    // Tells it once, on the error output and in the log, and ends the program as a close does, with
    // the exit save where it can be made; memory that runs out in that save ends it at once.
    void outOfMemory() override;
    bool windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // The hook on the dialog window and its controls: their modal loops start and end the frame
    // thread too. Passes every message on.
    bool handleModalLoopMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The frame thread's body: display, tweens and sound, never the script. Memory that runs out
    // ends its frames; the window thread tells it when it is back.
    void runModalLoopFrames();

    UINT getModalLoopMessage() const { return modalLoopMessage.load(); }
    bool isModalLoopThreadRunning() const { return modalLoopThread.joinable(); }

    std::shared_ptr<CQuorvel> engine;
    // The real display root and input; null under an engine made on fakes.
    std::shared_ptr<CStage> stage;
    std::shared_ptr<CQuorvelInput> input;
    std::shared_ptr<CQuorvelTouch> touch;
    // The monitor going dark and the session lock, read every frame: either ends a full-window
    // movie. The real engine watches the X display and the system bus; tests give their own.
    std::vector<std::unique_ptr<IScreenWatch>> screenWatches;
    // The watches start once the first frame is drawn.
    bool screenWatchesPending = false;

private:
    void runModalLoopFramesUntilEnd();
    std::shared_ptr<CQuorvel> makeEngine();
    void startScreenWatches();
    void startModalLoop(UINT message);
    // Records 0 and joins the thread (when one runs).
    void endModalLoop();
    // The modal-loop start and end messages; true when the message was one of them.
    bool handleModalMessage(UINT message, WPARAM wParam, LPARAM lParam, bool dialog);
    bool handleEngineMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Every way the program ends goes here: the close button or Alt+F4 that the game does not take, the
    // screen saver's input, a termination signal, the game's own end. It asks for the end once, and the
    // exit save of WM_DESTROY follows.
    void endProgram();
    // What a close saves: the autosave or the global and system data, unless the game has ended and
    // saved them itself, or the exit save was made already. Either way it waits until the files are
    // written and reports those that failed.
    void saveOnExit();

    EngineMaker engineMaker;
    Failure failure = Failure::None;
    std::thread modalLoopThread;
    // Written by the window thread, read by the frame thread before each frame.
    std::atomic<UINT> modalLoopMessage { 0 };
    // Held for each frame of the frame thread and by the window thread's handlers that reach the
    // engine, so the two never touch it at once. Recursive: an engine call can make the system send
    // the window a message (a size change) that comes back into the handler on the same thread.
    std::recursive_mutex frameMutex;
    bool fullscreenSwitching = false;
    bool screenSaver = false;
    bool saveLost = false;
    bool destroyPosted = false;
    bool exitSaveMade = false;
    bool memoryRanOut = false;
    // Set by the frame thread when memory ran out there; the window thread tells it.
    std::atomic<bool> framesOutOfMemory { false };
    TPoint<int> firstMousePosition;
    HWND createdWindow = nullptr;
};

} // namespace quorvel
