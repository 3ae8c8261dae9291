#include "core/SystemServices.h"

#include "core/Charset.h"
#include "platform/CommandLine.h"
#include "platform/FontCatalog.h"
#include "platform/Process.h"
#include "platform/SystemPaths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quorvel {

namespace {

// "scheme:" with a scheme of two or more letters (a single letter is a drive, "C:\...").
bool hasUrlScheme(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+'
                               || text[i] == '-' || text[i] == '.'))
        ++i;
    return i >= 2 && i < text.size() && text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

} // namespace

void enumerateFontFamilies(std::set<std::string>& out, bool trueTypeOnly, bool fixedPitchOnly, bool shiftJisOnly)
{
    enumerateFontFamilies(out, installedFontFamilies(), trueTypeOnly, fixedPitchOnly, shiftJisOnly);
}

void enumerateFontFamilies(std::set<std::string>& out, const std::vector<InstalledFontFamily>& families,
                           bool trueTypeOnly, bool fixedPitchOnly, bool shiftJisOnly)
{
    for (const InstalledFontFamily& family : families) {
        if ((trueTypeOnly && !family.trueType) || (fixedPitchOnly && !family.fixedPitch)
            || (shiftJisOnly && !family.shiftJis) || family.name.empty())
            continue;
        out.insert(family.name);
        if (family.shiftJis)
            out.insert("@" + family.name);
    }
}

bool shellExecute(const std::string& file, const std::string& parameters, bool wait, int* exitCode)
{
    if (file.empty()) {
        errno = ENOENT;
        return true;
    }
    if (hasUrlScheme(file)) {
        // Only the web and mail: other schemes could reach any handler the desktop has registered.
        const std::string lower = toLower(file, CHARSET_UTF_8);
        if (!lower.starts_with("http:") && !lower.starts_with("https:") && !lower.starts_with("mailto:")) {
            errno = EPERM;
            return true;
        }
        return openWithDesktop(file);
    }
    // Scripts write paths with '\' separators.
    std::string path = file;
    std::replace(path.begin(), path.end(), '\\', '/');

    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    const bool exists = !error && fs::exists(status);
    const bool program = exists && fs::is_regular_file(status) && isProgramFile(path);
    if (exists && !program) {
        // A document or folder; made absolute so the opener never reads it as an option.
        const fs::path absolute = fs::absolute(path, error);
        if (error) {
            errno = error.value();
            return true;
        }
        return openWithDesktop(absolute.string());
    }
    // A program: an existing executable file, else (a bare name) one found on PATH.
    if (!exists && path.find('/') != std::string::npos) {
        errno = ENOENT;
        return true;
    }
    std::vector<std::string> argv = splitCommandLine(parameters, false);
    argv.insert(argv.begin(), exists && path.find('/') == std::string::npos ? "./" + path : path);
    int pid = 0;
    if (spawnProcess(argv, false, pid))
        return true;
    const int code = wait ? waitProcess(pid) : releaseProcess(pid);
    if (exitCode)
        *exitCode = code;
    return false;
}

} // namespace quorvel
