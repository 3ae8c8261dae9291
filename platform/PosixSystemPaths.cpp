#include "platform/SystemPaths.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quorvel {

namespace {

// The version the engine reports; written in this one place.
constexpr int kSystemMajorVersion = 10;
constexpr int kSystemMinorVersion = 0;

// user-dirs.dirs holds a handful of short lines; a larger file is not a configuration file.
constexpr std::streamsize kUserDirsLimit = 64 * 1024;

bool isAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && isAbsolute(found->pw_dir))
        return found->pw_dir;
    // No home at all (a stripped service account): a folder that exists and can be written.
    return "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path (the XDG rule ignores
// relative ones), else the default below the home folder.
std::string baseFolder(const char* variable, const char* underHome)
{
    const char* value = std::getenv(variable);
    if (isAbsolute(value))
        return value;
    return homeFolder() + "/" + underHome;
}

std::string dataHome()
{
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

// A user folder of user-dirs.dirs (desktop, documents, ...); unset ones are the home folder,
// except the desktop, as the XDG user-dirs tools have it.
std::string userFolder(std::string_view key)
{
    const std::string home = homeFolder();
    std::ifstream file(baseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", std::ios::binary);
    std::string config(static_cast<size_t>(kUserDirsLimit), '\0');
    file.read(config.data(), kUserDirsLimit);
    config.resize(file ? 0 : static_cast<size_t>(file.gcount()));
    std::string folder = userDirFromConfig(config, key, home);
    if (!folder.empty())
        return folder;
    return key == "XDG_DESKTOP_DIR" ? home + "/Desktop" : home;
}

} // namespace

std::string getExecutablePath()
{
    // The link's target has no length limit of its own, so grow the buffer until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return "";
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string programFolder()
{
    const std::string path = getExecutablePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string getSpecialFolderPath(int csidl)
{
    switch (csidl & 0xFF) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
    case CSIDL_COMMON_DESKTOPDIRECTORY:
        return userFolder("XDG_DESKTOP_DIR");
    case CSIDL_PERSONAL:
    case CSIDL_COMMON_DOCUMENTS:
        return userFolder("XDG_DOCUMENTS_DIR");
    case CSIDL_MYMUSIC:
    case CSIDL_COMMON_MUSIC:
        return userFolder("XDG_MUSIC_DIR");
    case CSIDL_MYVIDEO:
    case CSIDL_COMMON_VIDEO:
        return userFolder("XDG_VIDEOS_DIR");
    case CSIDL_MYPICTURES:
    case CSIDL_COMMON_PICTURES:
        return userFolder("XDG_PICTURES_DIR");
    case CSIDL_TEMPLATES:
    case CSIDL_COMMON_TEMPLATES:
        return userFolder("XDG_TEMPLATES_DIR");
    case CSIDL_PROFILE:
        return homeFolder();
    case CSIDL_INTERNET_CACHE:
        return baseFolder("XDG_CACHE_HOME", ".cache");
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU:
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU:
        return dataHome() + "/applications";
    case CSIDL_FONTS:
        return dataHome() + "/fonts";
    default:
        return dataHome();
    }
}

bool getOSVersion(int& major, int& minor)
{
    major = kSystemMajorVersion;
    minor = kSystemMinorVersion;
    return false;
}

std::string userDirFromConfig(std::string_view config, std::string_view key, std::string_view home)
{
    std::string result;
    size_t lineStart = 0;
    while (lineStart < config.size()) {
        size_t lineEnd = config.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = config.size();
        std::string_view line = config.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        size_t p = line.find_first_not_of(" \t");
        if (p == std::string_view::npos || line.compare(p, key.size(), key) != 0)
            continue;
        p = line.find_first_not_of(" \t", p + key.size());
        if (p == std::string_view::npos || line[p] != '=')
            continue;
        p = line.find_first_not_of(" \t", p + 1);
        if (p == std::string_view::npos || line[p] != '"')
            continue;
        ++p;
        std::string value;
        if (line.compare(p, 5, "$HOME") == 0) {
            p += 5;
            // "$HOMEX" is not the home folder; "$HOME" alone or "$HOME/..." is.
            if (p < line.size() && line[p] != '/' && line[p] != '"')
                continue;
            value = home;
        } else if (p >= line.size() || line[p] != '/') {
            continue; // only absolute paths count
        }
        bool closed = false;
        for (; p < line.size(); ++p) {
            if (line[p] == '"') {
                closed = true;
                break;
            }
            if (line[p] == '\\' && p + 1 < line.size())
                ++p;
            value += line[p];
        }
        // The last valid line for a key wins, as in the XDG tools.
        if (closed && !value.empty())
            result = std::move(value);
    }
    return result;
}

} // namespace quorvel
