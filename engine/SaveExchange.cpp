#include "engine/SaveExchange.h"

#include "core/BinaryStream.h"
#include "core/Charset.h"
#include "core/File.h"
#include "core/Memory.h"
#include "engine/Quorvel.h"
#include "engine/SaveFolderFiles.h"
#include "net/HttpSocket.h"
#include "net/MimeMultiPart.h"
#include "net/RequestTimer.h"
#include "net/Url.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/FolderWall.h"

#include <memory>
#include <vector>

namespace quorvel {

namespace {

const char* const CONNECT_FAILED = "サーバへの接続に失敗しました";
const char* const EXCHANGE_FAILED = "サーバとの通信中に問題が発生しました";
const char* const BAD_INFO_REPLY = "情報取得中にサーバが不正な応答を返しました";
const char* const CANNOT_OPEN = "指定されたファイルが開けません";
const char* const BAD_UPLOAD_REPLY = "アップロード中にサーバが不正な応答を返しました";

constexpr unsigned SAVE_FILE_LIMIT = 256u << 20;

// The socket for a request URL, started; null when it could not start. A body to keep goes to
// outputFile, a native name beneath outputFolder.
std::unique_ptr<CHttpSocket> startRequest(const std::string& address, int charset, const std::string* body,
                                          const std::string& contentType, const std::string& outputFile,
                                          std::shared_ptr<const CFolderWall> outputFolder = nullptr)
{
    const CUrl url(address);
    if (!url.isValid())
        return nullptr;
    auto socket = std::make_unique<CHttpSocket>(url.getHost(), url.getPort());
    socket->setCharset(charset);
    socket->setNonBlocking();
    if (!contentType.empty())
        socket->setRequestHeaders({ { "Content-Type", contentType } });
    if (!outputFile.empty()) {
        socket->setOutputFile(outputFile, std::move(outputFolder));
        socket->setKeepOnlySuccessfulDownload(true);
    }
    if (socket->startRequest(url.getRequestPath(), body))
        return nullptr;
    return socket;
}

enum class EWait { ANSWERED, FAILED, CANCELLED };

// Polls until the response is whole, whatever its status; FAILED when sending or receiving failed or
// a time limit passed, CANCELLED when the program was asked to end meanwhile.
EWait waitForResponse(CHttpSocket& socket, std::string& body, bool download)
{
    IClock& clock = currentClock();
    CRequestTimer timer;
    timer.start(clock.milliseconds(), download);
    for (;;) {
        if (socket.pendingSendBytes() != 0) {
            if (socket.flushSendQueue())
                return EWait::FAILED;
        } else {
            bool complete = false;
            if (socket.receiveResponse(body, complete))
                return EWait::FAILED;
            if (complete)
                return EWait::ANSWERED;
        }
        if (timer.expired(socket, clock.milliseconds()))
            return timer.cancelled() ? EWait::CANCELLED : EWait::FAILED;
        clock.sleep(1);
    }
}

std::vector<std::string> splitReply(const std::string& reply, int charset)
{
    std::vector<std::string> fields;
    splitStringPlain(reply.c_str(), fields, ",", charset);
    return fields;
}

// A server time: decimal digits with an optional sign, nothing else, within 64 bits.
bool parseServerTime(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i >= text.size() || text.size() - i > 18)
        return false;
    long long number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + (text[i] - '0');
    }
    value = text[0] == '-' ? -number : number;
    return true;
}

} // namespace

CSaveExchange::CSaveExchange(CQuorvel& engine, const CScriptBlock* tag)
    : engine(engine)
    , tag(tag)
{
}

std::string CSaveExchange::message(const char* utf8) const
{
    return engine.fromUtf8(utf8);
}

std::string CSaveExchange::run(const std::string& file, const std::string& server, const std::string& appname,
                               const std::string& id, const std::string& pass)
{
    const int charset = engine.charset;
    // The file's name without its folders goes to the server; the file itself lives below the save
    // folder, named by an absolute path (the current folder is never changed).
    size_t nameStart = 0;
    for (size_t i = 0; i < file.size();) {
        const size_t length = charLengthAt(file.data() + i, file.size() - i, charset);
        if (length == 1 && (file[i] == '/' || file[i] == '\\'))
            nameStart = i + 1;
        i += length;
    }
    const std::string fileName = file.substr(nameStart);
    // The name comes from the script, and a download writes to it: one that leaves the save folder
    // names no save file. The folder is held for the whole exchange.
    const std::shared_ptr<const CFolderWall> folder = openSaveFolder(true);
    const std::string nativeName = CFile::toNativeName(file, charset);
    if (!folder->holds(nativeName))
        return message(CANNOT_OPEN);
    // The write door would refuse the download only after the server had been asked and had answered.
    if (CAtomicFile::namesTemporaryFile(nativeName)) {
        engine.error(1, tag, "unison: %s is shaped like a temporary file of the engine", file.c_str());
        return message(CANNOT_OPEN);
    }
    const std::string localPath = saveFolderName(file);
    const std::string query = "&appname=" + urlEncode(appname) + "&id=" + urlEncode(id) + "&pass=" + urlEncode(pass)
        + "&filename=" + urlEncode(fileName);

    // A request that the end of the program cut short is no failure: nothing is reported for it.
    auto unanswered = [this](EWait wait) {
        cancelled = wait == EWait::CANCELLED;
        return cancelled ? std::string() : message(EXCHANGE_FAILED);
    };
    std::string reply;
    {
        auto socket = startRequest(server + "?mode=info" + query, charset, nullptr, "", "");
        if (!socket)
            return message(CONNECT_FAILED);
        if (const EWait wait = waitForResponse(*socket, reply, false); wait != EWait::ANSWERED)
            return unanswered(wait);
    }
    std::vector<std::string> fields = splitReply(reply, charset);
    long long serverTime = 0;
    if (fields.size() >= 2 && fields[0] == "NG")
        return fields[1];
    if (fields.size() < 2 || fields[0] != "OK" || !parseServerTime(fields[1], serverTime))
        return message(BAD_INFO_REPLY);

    const long long localTime = static_cast<long long>(CFile::getLastWriteTime(localPath, nullptr, charset));
    if (serverTime == localTime)
        return std::string();
    if (serverTime > localTime) {
        // The body is written beside the save and replaces it only when whole and answered with
        // success, so a failed download keeps the local copy.
        auto socket = startRequest(server + "?mode=down" + query, charset, nullptr, "", nativeName, folder);
        if (!socket)
            return message(CONNECT_FAILED);
        std::string unused;
        // An error page is no save: the socket has kept the local file.
        if (const EWait wait = waitForResponse(*socket, unused, true); wait != EWait::ANSWERED)
            return unanswered(wait);
        if (socket->getStatusCode() < 200 || socket->getStatusCode() > 299)
            return message(EXCHANGE_FAILED);
        return std::string();
    }

    std::shared_ptr<CMemory> bytes;
    {
        CFile local;
        FILE* stream = folder->openForReading(nativeName);
        if (!stream || local.adopt(stream, file.c_str()) || local.getSize() > SAVE_FILE_LIMIT)
            return message(CANNOT_OPEN);
        const unsigned size = local.getSize();
        bytes = std::make_shared<CMemory>(size);
        const bool whole = size == 0 || local.read(bytes->getData(), size) == size;
        local.close();
        if (!whole)
            return message(CANNOT_OPEN);
    }
    auto part = [](const std::string& name, const std::string& value) {
        return std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"" + name + "\"", value);
    };
    MultiPartList parts { part("mode", "up"),     part("appname", appname), part("id", id), part("pass", pass),
                          part("filename", fileName), part("filetime", std::to_string(localTime)) };
    parts.push_back(std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"file\"; filename=\"" + file
                                                         + "\"\r\nContent-Type: application/octet-stream",
                                                     bytes));
    CBinaryStream stream;
    const std::string boundary = writeMultipartBody(stream, parts);
    std::string body;
    if (auto flat = stream.flatten())
        body.assign(flat->getData(), flat->getSize());
    auto socket = startRequest(server, charset, &body, "multipart/form-data; boundary=" + boundary, "");
    if (!socket)
        return message(CONNECT_FAILED);
    if (const EWait wait = waitForResponse(*socket, reply, false); wait != EWait::ANSWERED)
        return unanswered(wait);
    fields = splitReply(reply, charset);
    if (fields.size() >= 2 && fields[0] == "NG")
        return fields[1];
    if (!fields.empty() && fields[0] == "OK")
        return std::string();
    return message(BAD_UPLOAD_REPLY);
}

} // namespace quorvel
