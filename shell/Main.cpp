// The program's entry: the process-wide state every part reads (command line, folders, pack
// archive, system.ini, charset, save folder), the single-instance and screen-saver checks, the main
// window and its loop, and the teardown. Exit codes: 0 after a normal end, a second instance or a
// screen-saver request; 1 when the screen size or the save folder of system.ini is unusable, there is
// no display, no window could be made, the desktop is too small or the start-up script cannot be
// loaded, or memory ran out (at the start, or in the game: told, and the game saved where it can
// be); 2 when the game ended with a save file whose latest write failed.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/NativeCall.h"
#include "core/PackFile.h"
#include "display/TweenRegistry.h"
#include "platform/AddressSpaceRoom.h"
#include "platform/EndRequest.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/SingleInstance.h"
#include "platform/SoundMixer.h"
#include "platform/SystemPaths.h"
#include "platform/WindowSystem.h"
#include "shell/MainWindow.h"
#include "shell/ProgramIcon.h"
#include "shell/Startup.h"
#include "shell/SystemIni.h"
#include "shell/sound/SoundPlayer.h"
#include "stage/Stage.h"
#include "text/FontState.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

using namespace quorvel;

namespace {

const char* const STARTUP_ERROR_CAPTION = "起動エラー";
const char* const NO_DISPLAY_TEXT = "画面に接続できないため起動できません。\n"
                                    "X サーバのある環境 (DISPLAY の設定されたセッション) で起動してください。";
const char* const NO_WINDOW_TEXT = "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。";
const char* const NO_MEMORY_TEXT = "メモリが足りないため起動できません。";

// Set once the game runs: memory that runs out later is no failed start.
bool gameStarted = false;

// The arguments as one command-line text, quoted where the grammar would split them.
std::string commandLineText(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!text.empty())
            text += ' ';
        const bool quote = argument.empty() || argument.find(' ') != std::string::npos;
        const char mark = argument.find('"') == std::string::npos ? '"' : '\'';
        text += quote ? mark + argument + mark : argument;
    }
    return text;
}

// A path in the final charset. Characters Shift_JIS cannot hold keep the UTF-8 path, which still
// names the file, and the log says so.
std::string toProcessCharset(const std::string& utf8Path)
{
    if (currentCharset == CHARSET_UTF_8)
        return utf8Path;
    bool lost = false;
    std::string converted = pathToShiftJis(utf8Path, lost);
    if (lost)
        std::fprintf(stderr, "quorvel: the path %s has characters outside Shift_JIS and stays UTF-8\n",
                     utf8Path.c_str());
    return converted;
}

// Message texts of this file are UTF-8; a report built in Shift_JIS is shown converted.
std::string toUtf8(const std::string& text)
{
    return currentCharset == CHARSET_UTF_8 ? text : sjisToUtf8(text);
}

// QUORVEL_UNPACED=1 turns the frame pacer off for good, so that the program's benchmarks measure
// what a frame costs rather than the pacer's 60 a second. It says so on its error output, which the
// benchmarks read: a run that was paced after all cannot pass for an uncapped one.
bool unpacedRequested()
{
    const char* value = std::getenv("QUORVEL_UNPACED");
    if (!value || std::string(value) != "1")
        return false;
    std::fprintf(stderr, "quorvel: QUORVEL_UNPACED=1: the frame pacer is off\n");
    return true;
}

// A start that failed before the engine's log exists: the box, and for a game in debug mode, whose
// log is the console, the line as well.
void tellStartFailure(const char* text)
{
    messageBox(nullptr, text, STARTUP_ERROR_CAPTION, MB_OK | MB_ICONERROR);
    if (CDynamicVariables::getInstance()->getInt("ini.DebugMode") == 1) {
        std::printf("[%s] %s\n", STARTUP_ERROR_CAPTION, text);
        std::fflush(stdout);
    }
}

void releaseProcessState()
{
    CDynamicVariables::releaseInstance();
    freeNativeModules();
    clearTweens();
    CFontState::instance().reset();
    CSoundPlayer::releaseSilencePlayer();
    CSoundMixer::shutdown();
}

} // namespace

static int runProgram(int argc, char** argv)
{
    // Before any part starts SDL, whose own handlers would turn only SIGTERM and SIGINT into a quit
    // event that only the event queue sees.
    watchEndSignals();
    holdRoomForFailures();
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    CDynamicVariables::Arguments arguments;
    const std::string commandLine = commandLineText(argc, argv);
    parseCommandLine(commandLine.c_str(), arguments);
    settings.set("ApplicationArguments", arguments);

    currentCharset = CHARSET_UTF_8;
    std::string programPath = getExecutablePath();
    std::string gameFolder = gameFolderOf(programPath, currentCharset);
    CFile::setCurrentDirectory(gameFolder, currentCharset);
    packFilePath = choosePackFilePath(programPath, gameFolder, currentCharset);

    loadSystemIni();

    const std::string instanceName = settings.getString("ini.PreventMultipleProcess");
    if (!instanceName.empty() && claimSingleInstance(instanceName) == InstanceClaim::HeldElsewhere) {
        CDynamicVariables::releaseInstance();
        return 0;
    }

    programPath = toProcessCharset(programPath);
    gameFolder = toProcessCharset(gameFolder);
    packFilePath = toProcessCharset(packFilePath);
    settings.set("ApplicationPath", programPath);
    settings.set("GameDataPath", gameFolder);

    if (settings.getBool("ini.ScreenSaver")) {
        const ScreenSaverRequest request = screenSaverRequest(arguments);
        if (request == ScreenSaverRequest::ShowTitleAndEnd)
            messageBox(nullptr, settings.getString("ini.ScreenSaverTitle"), "", MB_OK);
        if (request != ScreenSaverRequest::Run) {
            CDynamicVariables::releaseInstance();
            return 0;
        }
    }

    // Sizes no surface can hold would overflow every size computed from them later.
    const std::string sizeProblem = screenSizeProblem(settings.getInt("ini.Width"), settings.getInt("ini.Height"));
    if (!sizeProblem.empty()) {
        messageBox(nullptr, sizeProblem, STARTUP_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        releaseProcessState();
        return 1;
    }

    // Started from a console or a session without X: the game would run unseen. Nothing is written.
    if (isDisplayMissing()) {
        tellStartFailure(NO_DISPLAY_TEXT);
        releaseProcessState();
        return 1;
    }

    // Its boxes tell of failed saves too, which come when memory has run short.
    prepareMessageBoxes();

    std::string savePathProblem;
    settings.set("SaveDataPath", prepareSaveFolder(gameFolder, currentCharset, savePathProblem));
    if (!savePathProblem.empty()) {
        messageBox(nullptr, savePathProblem, STARTUP_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        releaseProcessState();
        return 1;
    }

    DWORD style = WS_POPUP;
    if (!settings.getBool("ini.Frameless"))
        style = settings.getBool("ini.Resizable") ? DWORD(WS_OVERLAPPEDWINDOW) : DWORD(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);

    // A window for the CPU renderer needs no GL driver behind it: loading one costs the start-up.
    setGlWindows(!CStage::softwareRenderingRequested() && CMainWindow::gpuRendererPossible());
    int exitCode = 0;
    {
        auto window = std::make_unique<CMainWindow>();
        if (!window->create(INT_MAX, INT_MAX, settings.getInt("ini.Width"), settings.getInt("ini.Height"),
                            loadProgramIcon(1), "Quorvel", "", style, SW_SHOWNORMAL, nullptr)) {
            window->fps->unpaced = unpacedRequested();
            gameStarted = true;
            window->run();
            exitCode = window->getExitCode();
        } else {
            exitCode = 1;
            switch (window->getFailure()) {
            case CMainWindow::Failure::NoWindow:
                messageBox(nullptr, NO_WINDOW_TEXT, STARTUP_ERROR_CAPTION, MB_OK | MB_ICONERROR);
                break;
            case CMainWindow::Failure::BootScript:
                messageBox(window->getHwnd(), toUtf8(buildStartupReport(window->getBootScriptCause())), STARTUP_ERROR_CAPTION,
                           MB_OK | MB_ICONERROR);
                break;
            default:
                break; // the window showed its own box
            }
        }
    }
    releaseProcessState();
    return exitCode;
}

int main(int argc, char** argv)
{
    // The frames tell memory that runs out in the game themselves (CMainWindow::outOfMemory); here
    // it is the start's, or what was left once the game ended.
    try {
        return runProgram(argc, argv);
    } catch (const std::bad_alloc&) {
        releaseRoomForFailures();
        if (gameStarted) {
            std::fprintf(stderr, "quorvel: %s\n", CMainWindow::OUT_OF_MEMORY_TEXT);
            return CMainWindow::EXIT_OUT_OF_MEMORY;
        }
        tellStartFailure(NO_MEMORY_TEXT);
        return 1;
    }
}
