#include "engine/debug/DebugActor.h"

#include "core/Charset.h"
#include "core/QuorvelPackFile.h"
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "lua/Lua.h"
#include "platform/FolderWall.h"
#include "render/ISurface.h"
#include "render/SurfaceManager.h"
#include "stage/Stage.h"
#include "text/FontState.h"
#include "text/GlyphCacheFile.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// "/" never occurs inside a multibyte character of the supported charsets, so a plain byte split
// keeps characters whole.
std::vector<std::string> splitAtSlash(const std::string& text)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const char* contentTypeOf(const std::string& name)
{
    size_t dot = name.rfind('.');
    size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return nullptr;
    const std::string extension = lowerAscii(name.substr(dot + 1));
    if (extension == "css")
        return "text/css";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "png")
        return "image/png";
    return nullptr;
}

// How much of a static file's name the served folder takes: its name and a separator.
size_t rootPrefixLength(const std::string& serverRoot)
{
    if (serverRoot.empty() || serverRoot.back() == '/' || serverRoot.back() == '\\')
        return serverRoot.size();
    return serverRoot.size() + 1;
}

} // namespace

CDebugActor::CDebugActor(int socket, std::string peerAddress, CQuorvel* engine, std::string serverRoot, uint16_t port,
                         std::string token)
    : CHttpActor(socket, std::move(peerAddress)), engine(engine), serverRoot(std::move(serverRoot)), port(port),
      token(std::move(token))
{
}

bool CDebugActor::sameSecret(const std::string& given, const std::string& expected)
{
    // The length of the token is no secret; its bytes are all compared whatever the first difference.
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

bool CDebugActor::comesFromThisServer() const
{
    const std::string suffix = ":" + std::to_string(port);
    const std::string* host = findHeader("host");
    if (!host)
        return false;
    const std::string lowerHost = lowerAscii(*host);
    if (lowerHost != "localhost" + suffix && lowerHost != "127.0.0.1" + suffix && lowerHost != "[::1]" + suffix)
        return false;
    // A browser names the page that made the request; a page of another site (or of a name rebound to
    // this address) must not reach the game.
    const std::string* origin = findHeader("origin");
    if (!origin)
        return true;
    const std::string lowerOrigin = lowerAscii(*origin);
    return lowerOrigin == "http://localhost" + suffix || lowerOrigin == "http://127.0.0.1" + suffix
        || lowerOrigin == "http://[::1]" + suffix;
}

bool CDebugActor::hasToken() const
{
    const std::string* given = findHeader("x-quorvel-token");
    return given && sameSecret(*given, token);
}

void CDebugActor::sendStatus(const char* status, const std::string& content)
{
    sendBasicResponse(status, content.data(), content.size(), false);
}

std::string CDebugActor::allVariables() const
{
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [name, value] : engine->variables->values)
        values.emplace_back(name, value.getString());
    std::sort(values.begin(), values.end());
    std::string text = "{";
    bool first = true;
    for (const auto& [name, value] : values) {
        if (!first)
            text += ',';
        first = false;
        // Backslashes doubled first, so the "\n" written for a line feed stays one escape.
        std::string escaped = replaceAll(value, "\\", "\\\\", engine->charset);
        escaped = replaceAll(escaped, "\n", "\\n", engine->charset);
        text += "\n\t\"" + name + "\": \"" + escaped + "\"";
    }
    text += "\n}\n";
    return text;
}

std::string CDebugActor::variable(const std::string& name) const
{
    auto found = engine->variables->values.find(name);
    return found == engine->variables->values.end() ? "undefined" : found->second.getString();
}

std::string CDebugActor::trace() const
{
    // The positions are taken first, the innermost first and the outermost caller last: finishing a
    // put-off parse logs its errors, and a log filter may run script that moves them.
    std::vector<std::pair<std::string, int>> positions { { engine->caret.file, engine->caret.index } };
    for (auto caller = engine->callStack.rbegin(); caller != engine->callStack.rend(); ++caller)
        positions.emplace_back(caller->file, caller->index);
    std::string text;
    for (const auto& [file, index] : positions) {
        text += file + "(";
        if (const CScriptBlock* block = engine->blockAt(file, index))
            text += std::to_string(block->line);
        else
            text += "end"; // past the last block: the file has run out
        text += "): \n";
    }
    return text;
}

std::string CDebugActor::surfaceMemory() const
{
    std::string text;
    auto list = [&text](const CSurfaceManager::SurfaceMap& surfaces) {
        std::map<std::string, uint64_t> sorted;
        for (const auto& [name, surface] : surfaces)
            sorted[name] = surface ? static_cast<uint64_t>(std::max(surface->getByteSize(), 0)) : 0;
        uint64_t total = 0;
        for (const auto& [name, bytes] : sorted) {
            text += name + "," + std::to_string(bytes) + ",";
            total += bytes;
        }
        text += std::to_string(total) + "\n";
    };
    CStage* display = engine->getDisplayStage();
    CSurfaceManager* manager = display ? display->surfaceManager.get() : nullptr;
    list(manager ? manager->getActiveSurfaces() : CSurfaceManager::SurfaceMap());
    list(manager ? manager->getCachedSurfaces() : CSurfaceManager::SurfaceMap());
    text += std::to_string(CFontState::instance().fontAtlasBytes) + "\n";
    return text;
}

bool CDebugActor::staticFileName(const std::string& serverRoot, const std::string& target, std::string& name)
{
    // Checked after decoding, so "%2e%2e" is refused like "..".
    std::string path = urlDecode(target);
    if (path.empty())
        path = "/index.html";
    else if (path.back() == '/')
        path += "index.html";
    if (path[0] != '/')
        return false;
    std::vector<std::string> segments = splitAtSlash(path.substr(1));
    for (const std::string& segment : segments) {
        if (segment.empty() || segment == "." || segment == ".." || segment[0] == '~')
            return false;
        for (unsigned char c : segment)
            if (c < 0x20 || c == 0x7F || c == '\\' || c == ':')
                return false;
    }
    name = serverRoot;
    if (rootPrefixLength(serverRoot) > serverRoot.size())
        name += '/';
    name += path.substr(1);
    return true;
}

std::unique_ptr<CFile> CDebugActor::openServedFile(const std::string& name) const
{
    const int charset = engine->charset;
    // Opened beneath the served folder with the kernel holding the walk: a link that leads out of it,
    // even one swapped in after the name was checked, names no file. Only when the disk has nothing of
    // that name may it be an archived entry, which no link can redirect.
    const CFolderWall root(CFile::toNativeName(serverRoot.empty() ? "." : serverRoot, charset));
    const std::string beneath = name.substr(rootPrefixLength(serverRoot));
    return openLooseOrArchived(root, CFile::toNativeName(beneath, charset), name, charset);
}

void CDebugActor::sendStaticFile(const std::string& target)
{
    std::string name;
    std::unique_ptr<CFile> file;
    if (staticFileName(serverRoot, target, name))
        file = openServedFile(name);
    if (!file) {
        sendStatus("404", "404 Not Found");
        return;
    }
    std::map<std::string, std::string> headers;
    if (const char* type = contentTypeOf(name))
        headers["Content-Type"] = type;
    // Sent a piece at a time: a large file is never read whole for a request.
    const uint64_t size = file->getSize();
    sendFileResponse("200", std::move(file), size, false, headers);
}

void CDebugActor::onGet(const std::string& target)
{
    if (!comesFromThisServer()) {
        sendStatus("403", "403 Forbidden");
        return;
    }
    const std::vector<std::string> segments = splitAtSlash(target.empty() ? target : target.substr(1));
    if (segments[0] == "var") {
        sendStatus("200", segments.size() == 1 ? allVariables() : variable(segments[1]));
    } else if (target == "/trace") {
        sendStatus("200", trace());
    } else if (target == "/memory_layer") {
        sendStatus("200", surfaceMemory());
    } else if (target == "/font_cache") {
        if (!hasToken()) {
            sendStatus("403", "403 Forbidden");
            return;
        }
        saveFontCache("_font_cache/", engine->charset);
        sendStatus("200", "");
    } else {
        sendStaticFile(target);
    }
}

void CDebugActor::runLua(const std::vector<std::string>& segments, const char* content, size_t length)
{
    CLua& lua = *engine->lua;
    // No message of an earlier request answers this one; the chunk itself may set the reply.
    lua.message.clear();
    if (!lua.doString(std::string(content, length)) && segments.size() > 1 && !segments[1].empty()) {
        // The function gets the engine only; without a name the chunk alone runs.
        lua.message.clear();
        lua.callFunction(segments[1], {});
    }
    sendStatus("200", lua.message);
}

void CDebugActor::onPost(const std::string& target, const char* content, size_t length)
{
    if (!comesFromThisServer()) {
        sendStatus("403", "403 Forbidden");
        return;
    }
    const std::vector<std::string> segments = splitAtSlash(target.empty() ? target : target.substr(1));
    if (segments[0] != "lua") {
        sendStatus("200", "");
        return;
    }
    if (!hasToken()) {
        sendStatus("403", "403 Forbidden");
        return;
    }
    runLua(segments, content, length);
}

} // namespace quorvel
