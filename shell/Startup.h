// The steps of start-up that prepare the process-wide state before the main window exists: the
// command line, the game folder, the pack archive, the save folder, the screen-saver switches and
// the report shown when the start-up script cannot be loaded.
#pragma once

#include "core/DynamicVariables.h"

#include <string>

namespace quorvel {

// Fills options from a command line: "-name value" or "/name value" options, bare values under
// "0", "1", ...; values may be quoted with " or '. Only the space separates; a later key replaces
// an earlier one.
void parseCommandLine(const char* text, CDynamicVariables::Arguments& options);

// The program path up to its last separator ("\" or "/", multibyte-aware); "" without one.
std::string gameFolderOf(const std::string& programPath, int charset);

// The root archive: "<program without extension>.pfs", else "<folder>\root.pfs", else the program
// file itself (an archive appended to it). Each candidate is tried as a plain file.
std::string choosePackFilePath(const std::string& programPath, const std::string& gameFolder, int charset);

// What the screen-saver switches ask for when ini.ScreenSaver is set.
enum class ScreenSaverRequest { Run, EndSilently, ShowTitleAndEnd };
ScreenSaverRequest screenSaverRequest(const CDynamicVariables::Arguments& options);

// The save folder from ini.SavePath, ini.SavePathCSIDL and ini.NoSave: SAVEPATH below the game folder,
// or below the user folder SAVEPATH_CSIDL names; its folders are made when saving is on and a folder is
// named. The folder is held from then on as the wall opened it (engine/SaveFolderFiles.h), and the
// name returned only shows it. A SAVEPATH that leads out of that folder (through "..", a link, ...),
// or that names no folder that can be opened or made when saving is on (a file in its place or on its
// way, a link to nothing or in a loop, no right to make it), gives "", with problem set to the text of
// the start-up error box (UTF-8), the system's reason included; problem is "" otherwise.
std::string prepareSaveFolder(const std::string& gameFolder, int charset, std::string& problem);

// The largest side of the game's screen: the largest texture side the GL drivers we run on
// offer, and a square of it is exactly what a CPU surface may hold.
constexpr int MAX_SCREEN_SIDE = 16384;

// Why ini.Width x ini.Height cannot be the game's screen (UTF-8, for the start-up error box), or
// "" when it can. A side of 0 is refused too: a game is drawn for the size it names, and a window
// of no size would only be reported as a desktop too small for it.
std::string screenSizeProblem(int width, int height);

// The start-up report shown when the start-up script cannot be loaded; cause (UTF-8), when there is
// one, says why.
std::string buildStartupReport(const char* cause = nullptr);

// The Shift_JIS form of a UTF-8 path, or the path unchanged (and lost set) when it holds
// characters that Shift_JIS cannot write: a path that names another file is worse than one in the
// wrong charset.
std::string pathToShiftJis(const std::string& utf8Path, bool& lost);

} // namespace quorvel
