// What the engine asks of the system: its own path, special folders, the system version, the
// installed fonts and opening documents, programs and web addresses. Texts are UTF-8.
#pragma once

// The program's path, special folders and the system version are the platform layer's own
// functions (getExecutablePath, getSpecialFolderPath, getOSVersion).
#include "platform/SystemPaths.h"
#include "platform/FontCatalog.h"

#include <set>
#include <string>
#include <vector>

namespace quorvel {

// Inserts the installed family names into out (which is not cleared). Filters: outline fonts of
// the TrueType kind only, fixed-pitch only, Japanese (Shift_JIS) faces only. Japanese faces are
// listed a second time with a leading '@', the name of their vertical-writing form.
void enumerateFontFamilies(std::set<std::string>& out, bool trueTypeOnly, bool fixedPitchOnly, bool shiftJisOnly);
// The same over families already listed.
void enumerateFontFamilies(std::set<std::string>& out, const std::vector<InstalledFontFamily>& families,
                           bool trueTypeOnly, bool fixedPitchOnly, bool shiftJisOnly);

// Opens file with parameters: a web address (http, https, mailto) or a document goes to the
// desktop's opener, which gives no process; a program (an executable of this system, known by its
// contents, not its execute bits) is started with parameters split by the Windows command-line
// rules, never through a shell. For a started program: with wait, waits for its end; exitCode
// receives its exit code, or 259 while it still runs. True when nothing was started, errno saying
// why (ENOENT: no such program, EPERM: an address scheme refused, EAGAIN: no process to be had).
bool shellExecute(const std::string& file, const std::string& parameters, bool wait, int* exitCode);

} // namespace quorvel
