// The main window's message table and its modal-loop frame thread, on an engine made of fakes and a
// window system with no screen.
#include "shell/MainWindow.h"
#include "engine/Quorvel.h"
#include "platform/AddressSpaceRoom.h"
#include "platform/EndRequest.h"
#include "platform/MessageBox.h"
#include "platform/VirtualKeys.h"
#include "shell/input/QuorvelInput.h"
#include "stage/Stage.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/FakeWindowSystem.h"
#include "tests/support/ThreadlessChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <string>
#include <thread>

using namespace quorvel;

namespace {

// Drives a main window by handing messages straight to its procedure, then looks at what reached
// the fake stage, save store, platform and window system. Posted messages such as WM_DESTROY and
// WM_QUIT stay in the fake system's list, where the tests count them, and a test plays the main
// loop by calling update and render itself. Messages that open a modal loop start a real thread
// that runs frames, so those tests poll a counter before they send the end message. The end
// request and the message box sink are process-wide, and the destructor puts both back.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
    {
        // The label lets the window button handlers point at a real place in the script.
        fixture.write("main.vsc", "[a]\n[b]\n*closing\n[c]\n");
        fixture.fakes.stage->softwareRenderer = false;
        // Records the text and answers at once, so a failing start cannot leave the test waiting
        // for a click.
        setMessageBoxSink([this](HWND, const std::string& text, const std::string&, UINT) {
            boxes.push_back(text);
            return 1;
        });
    }
    ~MainWindowTest() override
    {
        // The window goes first: its destructor joins a modal-loop thread that may still be using
        // the fakes. The sink captures this fixture and has to be removed before the members are
        // gone.
        window.reset();
        setMessageBoxSink(nullptr);
        resetEndRequest();
    }

    // Creates the window, with an engine that has a dialog window; true on failure.
    bool create(int width = 800, int height = 600)
    {
        // Receives the window so that the input can be made on its handle and the dialog can be
        // its child. The fixture keeps a share of the engine, which lets tests reach it and its
        // dialog even after the window is gone.
        window = std::make_unique<CMainWindow>([this](CMainWindow& owner) {
            owner.input = std::make_shared<CQuorvelInput>(owner.getHwnd());
            engine = std::make_shared<CQuorvel>(fixture.fakes.services());
            engine->dialog = std::make_shared<CWindow>();
            EXPECT_FALSE(engine->dialog->create(10, 10, 200, 100, nullptr, "QuorvelTestDialog", "", WS_CAPTION,
                                                SW_SHOWNORMAL, owner.getHwnd()));
            return engine;
        });
        return window->create(INT_MAX, INT_MAX, width, height, nullptr, "QuorvelTest", "", WS_OVERLAPPEDWINDOW,
                              SW_SHOWNORMAL, nullptr);
    }

    // The window procedure's answer: true passes the message on to the system.
    bool send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        LRESULT result = 0;
        // The message result is dropped; the tests judge only whether the message is passed on.
        return window->windowProc(window->getHwnd(), message, wParam, lParam, result);
    }

    int postedCount(UINT message) const
    {
        int count = 0;
        for (const MSG& posted : system.posted)
            count += posted.message == message;
        return count;
    }

    CEngineFixture fixture;
    CFakeWindowSystem system;
    // Stands before the window in the member order, so the fake system is still installed while
    // the window is torn down.
    CScopedWindowSystem scoped { system };
    std::shared_ptr<CQuorvel> engine;
    std::unique_ptr<CMainWindow> window;
    std::vector<std::string> boxes;
};

TEST_F(MainWindowTest, CreateReportsWhichStepFailed)
{
    struct Case {
        const char* name;
        int width;
        int height;
        bool software;
        bool bootScript;
        CMainWindow::Failure failure;
    };
    const Case cases[] = {
        { "boots", 800, 600, false, true, CMainWindow::Failure::None },
        { "zero width", 0, 600, false, true, CMainWindow::Failure::NoWindow },
        { "negative height", 800, -1, false, true, CMainWindow::Failure::NoWindow },
        { "software renderer fitted smaller", 4000, 3000, true, true, CMainWindow::Failure::DesktopTooSmall },
        { "software renderer at the asked size", 800, 600, true, true, CMainWindow::Failure::None },
        { "no start-up script", 800, 600, false, false, CMainWindow::Failure::BootScript },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        fixture.fakes.stage->softwareRenderer = c.software;
        // Nothing writes missing.vsc, so booting fails on the script after the window itself has
        // been made.
        CDynamicVariables::getInstance()->set("ini.Boot", c.bootScript ? "main.vsc" : "missing.vsc");
        // create returns true on failure, hence the comparison with "not None".
        EXPECT_EQ(create(c.width, c.height), c.failure != CMainWindow::Failure::None);
        EXPECT_EQ(window->getFailure(), c.failure);
        const bool tooSmall = c.failure == CMainWindow::Failure::DesktopTooSmall;
        // Only the desktop size is explained to the player in a box; the other failures are told
        // through getFailure alone.
        EXPECT_EQ(boxes.size(), tooSmall ? 1u : 0u);
        if (tooSmall) {
            EXPECT_EQ(boxes[0], "デスクトップ解像度が不足しているため起動できません。");
        }
        if (c.software && !tooSmall) {
            EXPECT_EQ(system.getStyle(window->getHwnd()) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u) << "no sizing for the software renderer";
        }
        // Ends this row's window before the next row changes the renderer and the boot script.
        window.reset();
    }
}

// A close the game does not take is an end request as a signal's: the script runs no further tag,
// and the window goes once, however often the player asks.
TEST_F(MainWindowTest, CloseAndAltF4AskTheScenarioFirst)
{
    // VK_F1 + 3 is F4 (0x70 + 3 = 0x73). The 0 stands for the close button, whose WM_CLOSE carries
    // no key.
    for (WPARAM key : { WPARAM(0), WPARAM(VK_F1 + 3) }) {
        SCOPED_TRACE(key ? "Alt+F4" : "the close button");
        const UINT message = key ? WM_SYSKEYDOWN : WM_CLOSE;
        resetEndRequest();
        system.posted.clear();
        ASSERT_FALSE(create());
        EXPECT_TRUE(send(message, key));
        EXPECT_TRUE(isEndRequested()) << "no handler: the program ends";
        // A second request and the end of the session both come after the first has posted
        // WM_DESTROY, and neither may post another.
        EXPECT_TRUE(send(message, key));
        EXPECT_TRUE(send(WM_ENDSESSION, 1));
        EXPECT_EQ(postedCount(WM_DESTROY), 1) << "the window is destroyed once";

        // The end request outlives the window, so it is cleared before the half with a handler,
        // which checks that none is made.
        resetEndRequest();
        system.posted.clear();
        ASSERT_FALSE(create());
        engine->windowButtonHandler = CScriptBlock("h", CParamMap("label", "closing"), 0);
        EXPECT_FALSE(send(message, key)) << "the handler took the close";
        EXPECT_FALSE(isEndRequested());
        EXPECT_EQ(postedCount(WM_DESTROY), 0);
        // The scenario reads here which button was pressed: 0 is close. Handlers 1 and 2 in the
        // next test belong to maximize and minimize.
        EXPECT_EQ(engine->variables->getInt("s.status.windowbutton"), 0);
    }
}

TEST_F(MainWindowTest, AltEnterSwitchesFullScreenUnlessTheScenarioTakesIt)
{
    ASSERT_FALSE(create());
    EXPECT_TRUE(send(WM_SYSKEYDOWN, VK_RETURN));
    EXPECT_EQ(fixture.fakes.platform->fullscreenToggles, 1);
    // False keeps the message from the system, which would otherwise open the menu and stall the
    // game on a lone Alt or F10.
    EXPECT_FALSE(send(WM_SYSKEYDOWN, VK_MENU)) << "no menu activation";
    EXPECT_FALSE(send(WM_SYSKEYDOWN, VK_F10));

    // Alt+Enter and the maximize button share handler 1, so one handler takes over both.
    engine->windowButtonHandlers[1] = CScriptBlock("h", CParamMap("label", "closing"), 0);
    EXPECT_FALSE(send(WM_SYSKEYDOWN, VK_RETURN));
    EXPECT_EQ(fixture.fakes.platform->fullscreenToggles, 1);
    // SC_MAXIMIZE | 2 is 0xF032; masked with 0xFFF0 it is 0xF030 again and finds handler 1.
    // Compared unmasked it would match no button.
    EXPECT_FALSE(send(WM_SYSCOMMAND, SC_MAXIMIZE | 2)) << "the low four bits are the system's";
    EXPECT_TRUE(send(WM_SYSCOMMAND, SC_MINIMIZE)) << "no handler for button 2";
}

TEST_F(MainWindowTest, OnlySingleWheelNotchesCount)
{
    ASSERT_FALSE(create());
    struct Case {
        int delta;
        int pressedKey; // -1: none
    };
    // One notch is 120. A message carrying two notches or half of one presses neither wheel key.
    for (const Case c : { Case { 120, 136 }, Case { -120, 137 }, Case { 240, -1 }, Case { -240, -1 }, Case { 60, -1 } }) {
        SCOPED_TRACE(c.delta);
        // Clears the notch of the row before, which would otherwise count for this one.
        window->input->reset();
        // The delta is the signed high word of wParam. -120 becomes 0xFF88 and then 0xFF880000;
        // going through uint16_t keeps the sign from spreading into higher bits.
        send(WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(c.delta)) << 16);
        for (int key : { 136, 137 })
            EXPECT_EQ(window->input->getKeyState(key) == CInputBase::KEY_STATE_PRESSED, key == c.pressedKey) << key;
    }
}

TEST_F(MainWindowTest, DestroySavesUnlessTheGameHasEnded)
{
    ASSERT_FALSE(create());
    engine->autosaveMode = 1;
    // Sent directly, as the system does once the window is really going: this is where the
    // autosave is made and WM_QUIT posted.
    EXPECT_TRUE(send(WM_DESTROY));
    ASSERT_EQ(fixture.fakes.saveStore->saves.size(), 1u);
    EXPECT_EQ(fixture.fakes.saveStore->saves[0].fileName, "autosave.dat");
    EXPECT_TRUE(fixture.fakes.saveStore->saves[0].includeBacklog);
    EXPECT_TRUE(fixture.fakes.saveStore->saves[0].force);
    EXPECT_EQ(engine->variables->getInt("s.status.fullscreenatexit"), 0);
    EXPECT_EQ(postedCount(WM_QUIT), 1);

    EXPECT_EQ(window->getExitCode(), 0);

    // The same window is destroyed a second time, now with the script at its end, so the counts
    // below include the first pass.
    engine->caret.status = CQuorvel::STATUS_EXIT;
    fixture.fakes.saveStore->saveLost = true;
    send(WM_DESTROY);
    EXPECT_EQ(fixture.fakes.saveStore->saves.size(), 1u) << "an ended game saves nothing more";
    EXPECT_EQ(fixture.fakes.saveStore->failedSaveReports, (std::vector<bool> { true, true }))
        << "but its own end's saves are waited for and told of when they fail";
    // A lost save changes the exit code, which was 0 after the first pass.
    EXPECT_EQ(window->getExitCode(), CMainWindow::EXIT_SAVE_LOST);
    EXPECT_EQ(postedCount(WM_QUIT), 2);
}

#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
// Near an address-space limit the game's own use leaves no room for the exit save's compressor, and
// the save the player closed with would be lost: the room held back for failures goes to it. In a
// child whose address space may grow by a few small blocks only, beyond that room.
TEST_F(MainWindowTest, TheExitSaveHasTheRoomHeldBackForFailures)
{
    ASSERT_FALSE(create());
    engine->autosaveMode = 1;
    // 2 << 20 is 2 MiB, the room the save's compressor is taken to need.
    const std::size_t compressor = std::size_t(2) << 20;
    holdRoomForFailures();
    // The child may grow by 256 KiB, far less than the 2 MiB asked for, so the probe can succeed
    // only if the held room has been given back by then.
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(256) << 10, [&] {
        if (addressSpaceHasRoom(compressor))
            return 99; // the room held back is not what it fits in
        // Stays 2 unless the fake store is really asked to save, since the probe runs inside that
        // call.
        int found = 2;
        fixture.fakes.saveStore->whileSaving = [&] { found = addressSpaceHasRoom(compressor) ? 0 : 1; };
        send(WM_DESTROY);
        return found;
    });
    releaseRoomForFailures();
    EXPECT_EQ(status, 0) << "1: the exit save found no room; 2: it was not made";
}
#endif

TEST_F(MainWindowTest, UpdateEndsTheLoopWhenTheGameExitsAndKeepsThePacer)
{
    fixture.fakes.stage->softwareRenderer = true;
    ASSERT_FALSE(create());
    // A waiting script is not an ended one, so the update must leave the window alone.
    engine->caret.status = CQuorvel::STATUS_STOP; // the script waits
    window->update();
    EXPECT_EQ(postedCount(WM_DESTROY), 0);
    EXPECT_FALSE(window->fps->noWait) << "nothing else paces the software renderer";
    engine->caret.status = CQuorvel::STATUS_EXIT;
    window->update();
    EXPECT_EQ(postedCount(WM_DESTROY), 1);
}

// A still screen presents nothing, so no swap waits for the display: the pacer must sleep then, or
// the loop spins a core. An exposed window is drawn again although nothing changed.
TEST_F(MainWindowTest, AFrameThatPresentsNothingLetsThePacerSleepAndAnExposeRedraws)
{
    ASSERT_FALSE(create());
    engine->caret.status = CQuorvel::STATUS_STOP; // the script waits
    auto renderer = std::make_shared<CFakeRenderer>(320, 240);
    CStage::Services services;
    services.makeRenderer = [&](void*, bool) { return renderer; };
    // Replaces the window's stage with a real one, whose presents are counted by the renderer
    // above.
    window->stage = std::make_shared<CStage>(nullptr, services);
    auto frame = [&] {
        const int before = renderer->presents;
        window->update();
        window->render();
        return renderer->presents - before;
    };
    // The first frames may still draw. The loop stops at the first one that presents nothing, and
    // gives up after five so that a screen that never settles fails below instead of hanging.
    for (int i = 0; i < 5 && frame() != 0; ++i)
        ;
    // The frame is taken apart here because noWait changes inside it: update sets it on the
    // expectation of a swap, and render takes it back when none happened.
    window->update();
    EXPECT_TRUE(window->fps->noWait) << "the fake renderer counts as paced by the display";
    window->render();
    EXPECT_FALSE(window->fps->noWait) << "nothing was presented";
    EXPECT_TRUE(send(WM_PAINT));
    EXPECT_EQ(frame(), 1) << "the exposed window is drawn again";
    EXPECT_TRUE(window->fps->noWait);
}

TEST_F(MainWindowTest, ScreenSaverEndsOnInputButNotOnTheFirstMouseMove)
{
    // Set before create, and it stays set for the windows made in the loop below.
    CDynamicVariables::getInstance()->set("ini.ScreenSaver", true);
    ASSERT_FALSE(create());
    // A mouse move can arrive without the mouse having moved, so the first position is only a
    // starting point. From (100, 50), a step to (101, 50) is enough to end the program.
    send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
    send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
    EXPECT_EQ(postedCount(WM_DESTROY), 0) << "the first move records, the same place again does nothing";
    send(WM_MOUSEMOVE, 0, MAKELPARAM(101, 50));
    EXPECT_EQ(postedCount(WM_DESTROY), 1);
    EXPECT_TRUE(isEndRequested());
    for (UINT message : { WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_MOUSEWHEEL, WM_SYSKEYDOWN }) {
        // The window before has already asked for the end, so without this the checks would pass
        // on the old request.
        resetEndRequest();
        system.posted.clear();
        ASSERT_FALSE(create());
        send(message);
        EXPECT_EQ(postedCount(WM_DESTROY), 1) << message;
        EXPECT_TRUE(isEndRequested()) << message;
    }
}

TEST_F(MainWindowTest, ModalLoopsRunFramesWithoutTheScript)
{
    ASSERT_FALSE(create());
    struct Case {
        const char* name;
        bool dialog;
        UINT start;
        WPARAM startParam;
        UINT end;
        WPARAM endParam;
    };
    // Each row pairs a start with the message that ends that kind of loop. A scroll bar uses
    // WM_VSCROLL for both, and only the SB_ENDSCROLL parameter marks the end.
    const Case cases[] = {
        { "move or size", false, WM_ENTERSIZEMOVE, 0, WM_EXITSIZEMOVE, 0 },
        { "menu", false, WM_ENTERMENULOOP, 0, WM_EXITMENULOOP, 0 },
        { "caption button", false, WM_NCLBUTTONDOWN, HTCLOSE, WM_CAPTURECHANGED, 0 },
        { "system menu", false, WM_NCRBUTTONDOWN, HTCAPTION, WM_CAPTURECHANGED, 0 },
        { "dialog context menu", true, WM_CONTEXTMENU, 0, WM_CAPTURECHANGED, 0 },
        { "dialog scroll bar", true, WM_VSCROLL, 1, WM_VSCROLL, SB_ENDSCROLL },
        { "dialog move", true, WM_ENTERSIZEMOVE, 0, WM_EXITSIZEMOVE, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog's messages go through the hook the main window hung on it.
        auto deliver = [&](UINT message, WPARAM wParam) {
            if (c.dialog)
                system.sendMessage(engine->dialog->getHwnd(), message, wParam, 0);
            else
                send(message, wParam);
        };
        // Taken before the start message, so that a frame run by the loop's thread is told from
        // those run earlier.
        const int updatesBefore = fixture.fakes.stage->updates;
        const int indexBefore = engine->caret.index;
        deliver(c.start, c.startParam);
        EXPECT_EQ(window->getModalLoopMessage(), c.start);
        EXPECT_TRUE(window->isModalLoopThreadRunning());
        deliver(WM_ENTERSIZEMOVE, 0); // a second start while one runs changes nothing
        EXPECT_EQ(window->getModalLoopMessage(), c.start);
        // A frame run on the loop's thread, however long the thread takes to come.
        for (int i = 0; i < 3000 && fixture.fakes.stage->updates == updatesBefore; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Sent once a frame has been seen, or after 3000 waits of 10 ms, about 30 seconds. Ending
        // at once could stop the thread before its first frame.
        deliver(c.end, c.endParam);
        EXPECT_EQ(window->getModalLoopMessage(), 0u);
        EXPECT_FALSE(window->isModalLoopThreadRunning());
        EXPECT_GT(fixture.fakes.stage->updates, updatesBefore) << "the display ran during the loop";
        EXPECT_EQ(engine->caret.index, indexBefore) << "the script did not";
    }

    // The hook goes with the main window; the dialog may outlive it.
    window.reset();
    // The engine still holds the dialog. A hook left on it would call into the destroyed main
    // window here.
    system.sendMessage(engine->dialog->getHwnd(), WM_ENTERSIZEMOVE, 0, 0);
    system.sendMessage(engine->dialog->getHwnd(), WM_EXITSIZEMOVE, 0, 0);
}

TEST_F(MainWindowTest, ASoundEndingInAModalLoopRunsItsHandlerOnTheWindowThreadAfterIt)
{
    // Written before create, which boots from it. The script stops at its first tag, so the ended
    // tag can be reached only through its label.
    fixture.write("main.vsc", "[stop]\n*ended\n[ended]\n[stop]\n");
    ASSERT_FALSE(create());
    std::vector<std::thread::id> ran;
    engine->tags["ended"] = [&](const CScriptBlock&, bool) { ran.push_back(std::this_thread::get_id()); };
    window->update();
    ASSERT_EQ(engine->caret.status, CQuorvel::STATUS_STOP);
    // A reference cast throws if the manager is not the fake, so a wrong setup stops the test
    // here.
    auto& se = dynamic_cast<CFakeSoundManager&>(*engine->se);
    se.channels[3].playState = 1;
    // Ties the name v to channel 3, the channel that is playing, so the tag below can find the
    // sound by its id.
    engine->seChannels["v"] = 3;
    engine->executeTag(CScriptBlock("setonsoundfinish", CParamMap({ { "id", "v" }, { "label", "ended" } }), 0), false);
    // Lets channel 3 end when the players are next updated, which is left to the loop's thread.
    se.ending = { 3 };

    send(WM_ENTERSIZEMOVE);
    for (int i = 0; i < 3000 && se.playerUpdates == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    send(WM_EXITSIZEMOVE);
    ASSERT_GT(se.playerUpdates, 0) << "the frame thread polled the sound, which ended";
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(engine->caret.status, CQuorvel::STATUS_STOP) << "the frame thread did not run the handler";
    // The first frame after the loop picks up the end the thread noticed. Script code runs here
    // because it is not meant to run beside the window thread.
    window->update();
    EXPECT_EQ(ran, std::vector<std::thread::id>({ std::this_thread::get_id() })) << "once, on the window thread";
}

TEST_F(MainWindowTest, AModalLoopWhoseEndNeverCameIsJoined)
{
    ASSERT_FALSE(create());
    send(WM_NCLBUTTONDOWN, HTMINBUTTON);
    ASSERT_TRUE(window->isModalLoopThreadRunning());
    // A loop begun by a caption button ends with WM_CAPTURECHANGED, so the end of a menu loop must
    // not stop it.
    send(WM_EXITMENULOOP); // not this loop's end
    EXPECT_TRUE(window->isModalLoopThreadRunning());
    // The window's own loop is running frames again, so the modal loop must be over whatever
    // messages came. Both threads would otherwise run frames at once.
    window->update();
    EXPECT_EQ(window->getModalLoopMessage(), 0u);
    EXPECT_FALSE(window->isModalLoopThreadRunning());

    send(WM_ENTERSIZEMOVE);
    ASSERT_TRUE(window->isModalLoopThreadRunning());
    window.reset(); // joins the thread rather than ending the process
}

// Under a process-count limit: a modal loop runs no frames, but its messages keep their meaning.
class MainWindowWithoutThreads : public MainWindowTest { };

TEST_F(MainWindowWithoutThreads, AModalLoopGoesOnWithoutItsFrames)
{
    // Made before the cap: the game's files are not the other user's to read.
    const auto prepare = [&]() -> std::string { return create() ? "no window" : ""; };
    // Returns an empty string when all is well and otherwise says what failed, which the
    // comparison at the end then prints.
    const auto check = [&]() -> std::string {
        const UINT ends[][2] = { { WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE }, { WM_ENTERMENULOOP, WM_EXITMENULOOP } };
        for (const auto& [start, end] : ends) {
            send(start);
            // The loop has to be recorded although its thread could not start, since other
            // messages are judged by whether a loop is open.
            if (window->getModalLoopMessage() != start || window->isModalLoopThreadRunning())
                return "the loop " + std::to_string(start) + " is not recorded without a thread";
            send(end);
            if (window->getModalLoopMessage() != 0)
                return "the loop " + std::to_string(start) + " did not end";
        }
        send(WM_ENTERMENULOOP);
        window->update();
        if (window->getModalLoopMessage() != 0)
            return "a loop whose end never came is not over at the next frame";
        // Destroys the window with a loop open and no thread behind it, so there is nothing to
        // join.
        send(WM_ENTERSIZEMOVE);
        window.reset();
        return "";
    };
    EXPECT_EQ(test::failureWithoutThreads(check, prepare), "");
}

TEST_F(MainWindowTest, SizeMessagesReachTheEngineOutsideModalLoops)
{
    ASSERT_FALSE(create());
    send(WM_SIZE, SIZE_RESTORED);
    // Outside a loop the resize goes through at once.
    EXPECT_EQ(fixture.fakes.stage->bufferResizes, 1);
    send(WM_ENTERSIZEMOVE);
    send(WM_SIZE, SIZE_RESTORED);
    EXPECT_EQ(fixture.fakes.stage->bufferResizes, 1) << "sizes during a drag wait for its end";
    send(WM_EXITSIZEMOVE);
    // However the drag went, its end brings one resize: the count goes from 1 to 2.
    EXPECT_EQ(fixture.fakes.stage->bufferResizes, 2);
}

} // namespace
