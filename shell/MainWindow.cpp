#include "shell/MainWindow.h"

#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "engine/IEngineInput.h"
#include "engine/Quorvel.h"
#include "engine/ISaveStore.h"
#include "engine/ISoundManager.h"
#include "movie/LayerMovieFactory.h"
#include "platform/AddressSpaceRoom.h"
#include "platform/EndRequest.h"
#include "platform/GlContext.h"
#include "platform/MessageBox.h"
#include "platform/QuitPending.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowSystem.h"
#include "platform/WindowTable.h"
#include "render/ImageLoaders.h"
#include "render/PointerInput.h"
#include "render/gl/GlDeviceChoice.h"
#include "render/gl/GpuRenderer.h"
#include "shell/WindowPlatform.h"
#include "shell/input/EngineInput.h"
#include "shell/input/QuorvelInput.h"
#include "shell/input/QuorvelTouch.h"
#include "shell/sound/EngineSoundManager.h"
#include "shell/sound/SoundTweens.h"
#include "stage/IEngineStage.h"
#include "stage/GameMessageLayers.h"
#include "stage/Stage.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

namespace quorvel {

namespace {

const char* const DESKTOP_TOO_SMALL_TEXT = "デスクトップ解像度が不足しているため起動できません。";

} // namespace

CMainWindow::CMainWindow(EngineMaker engineMaker_)
    : engineMaker(std::move(engineMaker_))
{
}

CMainWindow::~CMainWindow()
{
    // A display that goes away during the teardown of a game that has ended and saved ends the program
    // with the game's own exit code; without a game it could not start.
    if (exitSaveMade)
        setDisplayLostHandler([exitCode = getExitCode()] { return exitCode; });
    else
        setDisplayLostHandler(nullptr);
    setCloseQuestion(nullptr);
    // A frame thread still running is stopped and joined: ending the process here would lose the
    // save data the teardown is about to write.
    modalLoopMessage = 0;
    if (modalLoopThread.joinable())
        modalLoopThread.join();
    screenWatches.clear();
    screenWatchesPending = false;
    if (engine && engine->dialog)
        engine->dialog->removeMessageHooks(this);
    engine.reset();
    if (input && currentPointerInput() == input.get())
        setPointerInput(nullptr);
    touch.reset();
    input.reset();
    stage.reset();
    destroy();
    // A posted WM_DESTROY makes the window object forget its handle while the system still holds
    // the window: it goes here, without the object, so no handler runs for its last messages.
    IWindowSystem& system = currentWindowSystem();
    if (createdWindow && system.isWindow(createdWindow)) {
        system.removeProperty(createdWindow, "core");
        system.destroyWindow(createdWindow);
    }
}

bool CMainWindow::create(int x, int y, int width_, int height_, HICON icon, const char* className_, const char* title,
                         DWORD style_, int showCommand_, HWND parent_)
{
    failure = Failure::None;
    // A zero size would mean "as large as the screen" to the window layer; the game asked for none.
    if (width_ <= 0 || height_ <= 0
        || CGameWindow::create(x, y, width_, height_, icon, className_, title, style_, showCommand_, parent_)) {
        failure = Failure::NoWindow;
        return true;
    }
    createdWindow = hwnd;
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    setFixedAspectRatio(settings.getBool("ini.FixedAspectRatio"));
    screenSaver = settings.getBool("ini.ScreenSaver");

    engine = engineMaker ? engineMaker(*this) : makeEngine();
    if (engine->stage->isSoftwareRenderer()) {
        if (getWidth() != width_ || getHeight() != height_) {
            messageBox(hwnd, DESKTOP_TOO_SMALL_TEXT, "", MB_OK);
            failure = Failure::DesktopTooSmall;
            return true;
        }
        // The software renderer's back buffer keeps its size: no sizing frame, no maximize box.
        setStyle(INT_MAX, INT_MAX, width_, height_, getStyle() & ~(WS_THICKFRAME | WS_MAXIMIZEBOX));
    }
    // Dragging the dialog, its context menu or a scroll bar of its text are modal loops too.
    if (engine->dialog) {
        engine->dialog->addMessageHook(this, [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                    LRESULT& result) {
            return handleModalLoopMessage(window, message, wParam, lParam, result);
        });
    }
    // A display server that goes away takes every window with it: the game is saved as at a close. From
    // the reset on, since the start-up script's [lua] blocks run inside it and may hold the thread.
    setDisplayLostHandler([this] {
        // Xlib runs this under its display lock, which drawing takes under the frame lock: waiting here
        // for the frame lock could wait for a frame thread that waits for Xlib. The window thread holds
        // it already or takes it at once; only a frame thread drawing meanwhile keeps it, and then the
        // game cannot be saved safely, which the player is told.
        std::unique_lock<std::recursive_mutex> lock(frameMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            std::fprintf(stderr, "quorvel: the display went away while a frame was drawn: the game was not saved\n");
            return EXIT_SAVE_LOST;
        }
        requestEnd();
        saveOnExit();
        return getExitCode();
    });
    if (engine->reset(false)) {
        // The start-up report's box follows: a display lost there ends a game that never started.
        setDisplayLostHandler(nullptr);
        failure = Failure::BootScript;
        return true;
    }
    // After the reset, which reads the log settings the watches write to, and after the first
    // frame, which needs neither: each opens a connection of its own.
    screenWatchesPending = !engineMaker;
    // A close seen while a tag holds the window thread (a save exchange, a picture's decode) ends the
    // program there and then unless the game takes it, as a signal would.
    setCloseQuestion([this] { return engine && !engine->takesWindowButton(0); });
    return false;
}

bool CMainWindow::gpuRendererPossible()
{
    return graphicsDeviceAvailable() || softwareGlRequested(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
}

std::shared_ptr<CQuorvel> CMainWindow::makeEngine()
{
    input = std::make_shared<CQuorvelInput>(hwnd);
    setPointerInput(input.get());
    touch = std::make_shared<CQuorvelTouch>(*this);

    CStage::Services services;
    // The GPU renderer unless software rendering is asked for or there is no graphics device; one
    // that cannot start leaves the stage to fall back to the software renderer.
    services.makeRenderer = [](void* window, bool software) -> std::shared_ptr<IGraphicsRenderer> {
        if (software)
            return nullptr;
        if (!gpuRendererPossible()) {
            std::fprintf(stderr, "quorvel: no graphics device: drawing with the CPU renderer"
                                 " (LIBGL_ALWAYS_SOFTWARE=1 draws with software GL)\n");
            return nullptr;
        }
        auto renderer = std::make_shared<CGpuRenderer>();
        if (renderer->initialize(window))
            return nullptr;
        return renderer;
    };
    std::weak_ptr<CQuorvelInput> weakInput = input;
    services.setCursorScale = [weakInput](float scale) {
        if (auto alive = weakInput.lock())
            alive->setCursorScale(scale);
    };
    services.setCursorOffset = [weakInput](float x, float y) {
        if (auto alive = weakInput.lock())
            alive->setCursorOffset(x, y);
    };
    services.makeMessageLayer = gameMessageLayerMaker();
    stage = std::make_shared<CStage>(hwnd ? hwnd->native : nullptr, std::move(services));

    CQuorvel::CServices engineServices;
    engineServices.platform = std::make_shared<CWindowPlatform>(*this, stage);
    engineServices.input = std::make_shared<CEngineInput>(input, touch);
    engineServices.stage = stage;
    engineServices.soundPlayerFactory = std::make_shared<CEngineSoundFactory>(hwnd, stage->fileFactory);
    engineServices.videoLayers = std::make_shared<CLayerMovieFactory>();
    return std::make_shared<CQuorvel>(std::move(engineServices));
}

void CMainWindow::startScreenWatches()
{
    const ScreenWatchLog log = [this](const std::string& line) { engine->log(1, "%s", line.c_str()); };
    if (auto watch = watchDisplayPower("", log))
        screenWatches.push_back(std::move(watch));
    if (auto watch = watchSessionLock("", log))
        screenWatches.push_back(std::move(watch));
    // From here a screen saver started or a session locked ends a movie: a trace reader can tell a
    // darkening that came too early from one that was missed.
    engine->log(3, "screen watches started: %zu (a darkened screen or a locked session ends a movie)",
                screenWatches.size());
}

void CMainWindow::update()
{
    // The end message of a modal loop never came: the loop is over, since this thread runs again.
    if (modalLoopMessage != 0)
        endModalLoop();
    if (framesOutOfMemory.exchange(false))
        outOfMemory();
    std::lock_guard<std::recursive_mutex> lock(frameMutex);
    // A movie nobody can see, or that plays on behind a locked screen, ends by itself; the engine
    // sees it closed in this very frame and goes on with the script.
    unsigned screenEvents = 0;
    for (const auto& watch : screenWatches)
        screenEvents |= watch->takeEvents();
    if (screenEvents != 0 && engine->stage->isVideoOpen())
        engine->stage->closeVideo();
    engine->loadedScreenDue = false;
    engine->update(fps->now);
    soundFader().update(fps->now);
    if (engine->caret.status == CQuorvel::STATUS_EXIT)
        endProgram();
    // Only a presentation paced by the display may run the loop unpaced; the software renderer
    // has no such pace and would spin a core, nor has a GPU renderer whose swaps do not wait for
    // the display (headless, software GL).
    const bool iconic = hwnd && currentWindowSystem().isIconic(hwnd);
    bool displayPaced = !engine->stage->isSoftwareRenderer();
    if (auto gpu = stage ? std::dynamic_pointer_cast<CGpuRenderer>(stage->getRenderer()) : nullptr)
        displayPaced = gpu->swapsWaitForDisplay();
    fps->noWait = !iconic && !engine->stage->isVideoOpen() && displayPaced;
}

bool CMainWindow::mustDraw()
{
    // A loaded game's screen: the tag the load runs next may hold the window thread.
    std::lock_guard<std::recursive_mutex> lock(frameMutex);
    return engine && std::exchange(engine->loadedScreenDue, false);
}

void CMainWindow::render()
{
    std::lock_guard<std::recursive_mutex> lock(frameMutex);
    // Between a close that destroyed the window and the WM_QUIT it posts, the loop may still come
    // here: the renderer's window is gone, so nothing may be drawn or presented.
    if (stage && hwnd && currentWindowSystem().isWindow(hwnd) && !stage->draw()) {
        // Nothing was presented, so no swap waits for the display: the pacer holds the rate.
        fps->noWait = false;
    }
    if (screenWatchesPending) {
        screenWatchesPending = false;
        startScreenWatches();
    }
}

void CMainWindow::saveOnExit()
{
    if (!engine)
        return;
    // Once: a close and a signal, or either and the display going away after it, all come here.
    const bool saved = exitSaveMade;
    exitSaveMade = true;
    // A game that ended by itself has saved already ([exit], the end of its script).
    if (!saved && engine->caret.status != CQuorvel::STATUS_EXIT) {
        // The game is over: the room held back for failures goes to its last save, which near the
        // limit the game's own use would leave no memory to compress.
        releaseRoomForFailures();
        engine->returnToInterruptedTag();
        engine->variables->setInt("s.status.fullscreenatexit", isFullscreen() ? 1 : 0);
        engine->saveData->save(engine->autosaveMode != 0 ? "autosave.dat" : "", true, true);
    }
    // The files are on the disk before the program is gone, and the player hears of one that failed:
    // those of the game's own end and a save made just before it are still on their way.
    saveLost = engine->saveData->reportFailedSaves(true);
}

const char* CMainWindow::getBootScriptCause() const
{
    return engine ? engine->scriptLoadCause : nullptr;
}

void CMainWindow::outOfMemory()
{
    // The exit save and what tells the end need room the game no longer has.
    releaseRoomForFailures();
    if (!memoryRanOut) {
        memoryRanOut = true;
        std::fprintf(stderr, "quorvel: %s\n", OUT_OF_MEMORY_TEXT);
        std::fflush(stderr);
        if (engine)
            engine->log(1, "%s", OUT_OF_MEMORY_TEXT);
    }
    if (exitSaveMade) {
        currentWindowSystem().postMessage(nullptr, WM_QUIT, 0, 0);
        return;
    }
    endProgram();
}

void CMainWindow::endProgram()
{
    // From here on the script stays where it is: the frames run no tag, and waits of the window thread
    // (boxes aside) give up, exactly as after a termination signal.
    requestEnd();
    if (destroyPosted)
        return;
    destroyPosted = true;
    currentWindowSystem().postMessage(hwnd, WM_DESTROY, 0, 0);
}

void CMainWindow::startModalLoop(UINT message)
{
    modalLoopMessage = message;
    try {
        modalLoopThread = std::thread([this] { runModalLoopFrames(); });
    } catch (const std::exception&) {
        // No thread to be had (a process-count or address-space limit): the loop is recorded all the
        // same, so its end message ends it, and the picture holds still until the window thread is back.
    }
}

void CMainWindow::endModalLoop()
{
    modalLoopMessage = 0;
    if (modalLoopThread.joinable())
        modalLoopThread.join();
}

void CMainWindow::runModalLoopFrames()
{
    try {
        runModalLoopFramesUntilEnd();
    } catch (const std::bad_alloc&) {
        // The picture holds still until the window thread is back, and tells it there.
        framesOutOfMemory = true;
    }
}

void CMainWindow::runModalLoopFramesUntilEnd()
{
    while (modalLoopMessage != 0) {
        fps->wait();
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        if (modalLoopMessage == 0)
            break;
        ++engine->frame;
        engine->now = fps->now;
        // Layers see no pointer here, so no click handler runs the script on this thread.
        IPointerInput* pointer = currentPointerInput();
        setPointerInput(nullptr);
        engine->stage->updateTweens(engine->now);
        engine->stage->update();
        setPointerInput(pointer);
        engine->bgm->updatePlayers();
        engine->se->updatePlayers();
        // The debug server keeps answering while the window is held; its /lua route runs here.
        engine->pollDebugServer();
        soundFader().update(engine->now);
        if (!fps->late && stage && !stage->draw())
            fps->noWait = false;
    }
}

bool CMainWindow::handleModalMessage(UINT message, WPARAM wParam, LPARAM lParam, bool dialog)
{
    const UINT recorded = modalLoopMessage;
    const int hitTest = static_cast<int>(wParam);
    (void)lParam;
    switch (message) {
    case WM_NCLBUTTONDOWN:
        if (!dialog && recorded == 0 && (hitTest == HTMINBUTTON || hitTest == HTMAXBUTTON || hitTest == HTCLOSE))
            startModalLoop(message);
        return true;
    case WM_NCRBUTTONDOWN: {
        const bool starts = dialog ? (hitTest == HTCAPTION || hitTest == HTHSCROLL || hitTest == HTVSCROLL)
                                   : (hitTest == HTCAPTION || hitTest == HTSYSMENU || hitTest == HTMINBUTTON
                                      || hitTest == HTMAXBUTTON);
        if (starts && recorded == 0)
            startModalLoop(message);
        return true;
    }
    case WM_CONTEXTMENU:
        if (!dialog)
            return false;
        [[fallthrough]];
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        if (recorded == 0)
            startModalLoop(message);
        return true;
    case WM_EXITMENULOOP:
        if (recorded == WM_ENTERMENULOOP)
            endModalLoop();
        return true;
    case WM_CAPTURECHANGED: {
        const UINT first = dialog ? static_cast<UINT>(WM_CONTEXTMENU) : static_cast<UINT>(WM_NCLBUTTONDOWN);
        if (recorded == first || recorded == WM_NCRBUTTONDOWN)
            endModalLoop();
        return true;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (!dialog)
            return false;
        if (LOWORD(wParam) == SB_ENDSCROLL) {
            if (recorded == WM_HSCROLL || recorded == WM_VSCROLL)
                endModalLoop();
        } else if (recorded == 0) {
            startModalLoop(message);
        }
        return true;
    case WM_EXITSIZEMOVE:
        if (recorded == WM_ENTERSIZEMOVE)
            endModalLoop();
        return false; // the engine still hears of the new size
    default:
        return false;
    }
}

bool CMainWindow::handleModalLoopMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&)
{
    handleModalMessage(message, wParam, lParam, true);
    if (message == WM_EXITSIZEMOVE && engine) {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        engine->onWindowResized();
    }
    return true;
}

bool CMainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_SIZING)
        return CGameWindow::windowProc(window, message, wParam, lParam, result);
    if (!engine)
        return true;
    // Joining the frame thread must happen without the frame lock, which the thread takes.
    if (handleModalMessage(message, wParam, lParam, false))
        return true;
    std::lock_guard<std::recursive_mutex> lock(frameMutex);
    return handleEngineMessage(window, message, wParam, lParam);
}

bool CMainWindow::handleEngineMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    IWindowSystem& system = currentWindowSystem();
    switch (message) {
    case WM_DESTROY:
        // However the window goes (a close served, the text field's Alt+F4), the script stops here: the
        // exit save's position is the one it keeps, and no second destruction is asked for.
        requestEnd();
        destroyPosted = true;
        saveOnExit();
        system.postMessage(nullptr, WM_QUIT, 0, 0);
        return true;
    case WM_SIZE:
        if (modalLoopMessage == 0 && !fullscreenSwitching) {
            if (wParam == SIZE_RESTORED)
                engine->onWindowResized();
            else if (wParam == SIZE_MAXIMIZED)
                engine->switchFullscreen(true);
        }
        return true;
    case WM_PAINT:
        // The window lost what it showed: the next frame is drawn although nothing changed.
        if (stage)
            stage->requestRedraw();
        return true;
    case WM_CLOSE:
        if (engine->onWindowButton(0))
            return false;
        endProgram();
        return true;
    case WM_ENDSESSION:
        // A termination request (SIGTERM): no script handler may keep the program alive, but it ends as a
        // close does, saving on WM_DESTROY.
        if (wParam)
            endProgram();
        return true;
    case WM_EXITSIZEMOVE:
        if (window && system.getStyle(window) & WS_MAXIMIZE)
            engine->switchFullscreen(true);
        else
            engine->onWindowResized();
        return true;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (screenSaver)
            endProgram();
        return true;
    case WM_SYSKEYDOWN:
        if (screenSaver)
            endProgram();
        switch (wParam) {
        case VK_RETURN:
            if (engine->onWindowButton(1))
                return false;
            fullscreenSwitching = true;
            engine->switchFullscreen(false);
            fullscreenSwitching = false;
            return true;
        case VK_MENU:
        case VK_F10:
            return false;
        case VK_F1 + 3: // F4
            if (engine->onWindowButton(0))
                return false;
            endProgram();
            return true;
        default:
            return true;
        }
    case WM_SYSCOMMAND: {
        const WPARAM command = wParam & ~WPARAM(0xF);
        if (command == SC_MINIMIZE || command == SC_MAXIMIZE) {
            if (engine->onWindowButton(command == SC_MINIMIZE ? 2 : 1))
                return false;
        }
        return true;
    }
    case WM_MOUSEMOVE: {
        if (screenSaver) {
            const TPoint<int> position(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
            if (firstMousePosition.x == 0 && firstMousePosition.y == 0)
                firstMousePosition = position;
            else if (position.x != firstMousePosition.x || position.y != firstMousePosition.y)
                endProgram();
        }
        if (engine->cursorHideDelay != 0 && !engine->mouseHidden) {
            if (engine->lastMouseMove == 0)
                engine->platform->showCursor(true);
            engine->lastMouseMove = engine->now;
        }
        return true;
    }
    case WM_MOUSEWHEEL: {
        if (screenSaver)
            endProgram();
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        if (input && (delta == WHEEL_DELTA || delta == -WHEEL_DELTA))
            input->wheel(delta == WHEEL_DELTA);
        return true;
    }
    default:
        return true;
    }
}

} // namespace quorvel
