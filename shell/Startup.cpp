#include "shell/Startup.h"

#include "core/Charset.h"
#include "core/File.h"
#include "core/FileName.h"
#include "core/PackFile.h"
#include "engine/SaveFolderFiles.h"
#include "platform/FolderWall.h"
#include "platform/SystemPaths.h"
#include "render/Surface.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace quorvel {

namespace {

void skipSpaces(const char*& p)
{
    while (*p == ' ')
        ++p;
}

// A value: quoted up to the same quote (or the end), else up to the next space.
std::string readValue(const char*& p)
{
    std::string value;
    if (*p == '"' || *p == '\'') {
        const char quote = *p++;
        while (*p && *p != quote)
            value += *p++;
        if (*p == quote)
            ++p;
    } else {
        while (*p && *p != ' ')
            value += *p++;
    }
    skipSpaces(p);
    return value;
}

bool opensAsPlainFile(const std::string& path, int charset)
{
    CFile file;
    file.setCharset(charset);
    if (file.open(path.c_str()))
        return false;
    file.close();
    return true;
}

} // namespace

void parseCommandLine(const char* text, CDynamicVariables::Arguments& options)
{
    int bareCount = 0;
    const char* p = text;
    for (;;) {
        skipSpaces(p);
        if (!*p)
            return;
        if (*p == '-' || *p == '/') {
            ++p;
            std::string name;
            while (*p && *p != ' ')
                name += *p++;
            skipSpaces(p);
            if (*p == '-' || *p == '/') {
                options[name] = "";
                continue;
            }
            options[name] = readValue(p);
        } else {
            options[std::to_string(bareCount++)] = readValue(p);
        }
    }
}

std::string gameFolderOf(const std::string& programPath, int charset)
{
    size_t separator = std::string::npos;
    for (size_t i = 0; i < programPath.size();) {
        if (programPath[i] == '\\' || programPath[i] == '/')
            separator = i;
        i += charLengthAt(programPath.data() + i, programPath.size() - i, charset);
    }
    return separator == std::string::npos ? std::string() : programPath.substr(0, separator);
}

std::string choosePackFilePath(const std::string& programPath, const std::string& gameFolder, int charset)
{
    const std::string own = CFileName(programPath).getWithoutExtension() + ".pfs";
    if (opensAsPlainFile(own, charset))
        return own;
    const std::string root = gameFolder + "\\root.pfs";
    if (opensAsPlainFile(root, charset))
        return root;
    return programPath;
}

ScreenSaverRequest screenSaverRequest(const CDynamicVariables::Arguments& options)
{
    if (options.count("p") || options.count("P"))
        return ScreenSaverRequest::EndSilently;
    if (options.count("s") || options.count("S"))
        return ScreenSaverRequest::Run;
    return ScreenSaverRequest::ShowTitleAndEnd;
}

std::string pathToShiftJis(const std::string& utf8Path, bool& lost)
{
    std::string sjis = utf8ToSjis(utf8Path);
    lost = sjisToUtf8(sjis) != utf8Path;
    return lost ? utf8Path : sjis;
}

std::string prepareSaveFolder(const std::string& gameFolder, int charset, std::string& problem)
{
    problem.clear();
    const CDynamicVariables& store = *CDynamicVariables::getInstance();
    const std::string savePath = store.getString("ini.SavePath");
    // From here on the save folder is held as the wall opened it, never opened again by its path: a
    // link swapped in for it while the game runs leads nowhere.
    if (savePath.empty()) {
        holdSaveFolder(std::make_shared<CFolderWall>(CFile::toNativeName(gameFolder, charset)), ".", gameFolder, false);
        return gameFolder;
    }
    // The folder is a native path here, so scripts that read it as s.savepath see "/" throughout;
    // the name from system.ini is written with backslashes as on the system games were made for (a
    // Shift_JIS trail byte 0x5C is no separator).
    const std::string nativeSavePath = replaceAll(savePath, "\\", "/", charset);
    std::string base = gameFolder;
    const int csidl = store.getInt("ini.SavePathCSIDL");
    if (csidl >= 0) {
        base = getSpecialFolderPath(csidl);
        if (charset != CHARSET_UTF_8) {
            bool lost = false;
            base = pathToShiftJis(base, lost);
        }
    }
    const std::string folder = base + "/" + nativeSavePath;

    // The save folder lies below its base as every name of the game lies below the game folder: the
    // wall walks what exists of it (links and ".." included) and refuses what leads out. An absolute
    // name is placed below the base too, so its leading separators only start the name there.
    const std::string nativeBase = CFile::toNativeName(base, charset);
    std::string name = CFile::toNativeName(savePath, charset);
    name.erase(0, name.find_first_not_of('/'));
    if (name.empty())
        name = ".";
    auto baseFolder = std::make_shared<CFolderWall>(nativeBase);
    const std::string refused
        = "system.ini の SAVEPATH=" + (charset == CHARSET_UTF_8 ? savePath : sjisToUtf8(savePath)) + " は使えません。\n";
    // The system's reason, as the save's own failure lines give it.
    const auto cannotOpen = [&](int reason) {
        const char* description = strerrordesc_np(reason);
        problem = refused + "セーブフォルダ " + nativeBase + "/" + name + " を開けません。("
            + (description ? description : std::to_string(reason)) + ")";
        return std::string();
    };
    int why = 0;
    if (!baseFolder->holds(name, &why)) {
        if (why == ELOOP)
            return cannotOpen(why);
        problem = refused + "セーブフォルダは " + nativeBase + " の中に置いてください。";
        return "";
    }
    const bool noSave = store.getBool("ini.NoSave");
    if (!noSave && !baseFolder->isOpen())
        baseFolder = std::make_shared<CFolderWall>(nativeBase, true);
    // Every missing folder of the tree is made here. A folder that cannot be (a file in its place or on
    // its way, no right to make it) stops the start, rather than every save failing later.
    if (const int reason = holdSaveFolder(baseFolder, name, folder, !noSave))
        return cannotOpen(reason);
    return folder;
}

static_assert(int64_t(MAX_SCREEN_SIDE) * MAX_SCREEN_SIDE * 4 <= CSurface::MAX_BYTE_SIZE,
              "every screen size allowed must fit one surface");

std::string screenSizeProblem(int width, int height)
{
    if (width >= 1 && width <= MAX_SCREEN_SIDE && height >= 1 && height <= MAX_SCREEN_SIDE)
        return "";
    return "system.ini の画面サイズ WIDTH=" + std::to_string(width) + ", HEIGHT=" + std::to_string(height)
        + " は使えません。\n幅と高さは 1 から " + std::to_string(MAX_SCREEN_SIDE) + " までです。";
}

std::string buildStartupReport(const char* cause)
{
    // The paths are bytes in the process charset, so the fixed texts around them are written in it too.
    auto text = [](const char* utf8) { return currentCharset == CHARSET_UTF_8 ? std::string(utf8) : utf8ToSjis(utf8); };
    const CDynamicVariables& store = *CDynamicVariables::getInstance();
    std::string report = text("起動スクリプトの読み込みに失敗しました。\n");
    if (cause)
        report += text(cause) + "\n";
    report += text("\nパックファイルパス: ");
    report += packFilePath;
    report += opensAsPlainFile(packFilePath, currentCharset) ? " <OK>" : " <NG>";
    report += text("\nパッチファイル状況: ");
    for (int n = 0; n <= 999; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        if (opensAsPlainFile(packFilePath + suffix, currentCharset))
            report += std::to_string(n) + " ";
    }
    report += text("\nホームディレクトリ: ") + store.getString("GameDataPath");
    report += text("\nセーブディレクトリ: ") + store.getString("SaveDataPath");
    report += text("\n起動スクリプトパス: ") + store.getString("ini.Boot") + "\n";
    return report;
}

} // namespace quorvel
