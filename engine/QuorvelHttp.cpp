/*
 * Carries one HTTP request at a time from a script tag to its result. request checks the tag,
 * opens the socket and starts a GET or POST, with buildPost choosing the body form; update then
 * sends or receives a little on each call until the answer is complete, an error occurs or the
 * timer expires. Results and errors end in finish, errors by way of fail, while cancel only drops
 * the socket. The socket pointer doubles as the running flag, so it must be empty before another
 * request can start.
 */
#include "engine/QuorvelHttp.h"

#include "core/BinaryStream.h"
#include "core/Charset.h"
#include "core/FileName.h"
#include "core/Memory.h"
#include "core/QuorvelPackFile.h"
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "engine/SaveFolderFiles.h"
#include "net/HttpSocket.h"
#include "net/MimeMultiPart.h"
#include "net/Url.h"
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"

#include <cstdio>
#include <map>

namespace quorvel {

namespace {

// Texts paired with the codes passed to fail: -1 for start, -2 for send, -3 for receive. A refused
// filename also reports -1, with its own text.
const char* const MESSAGE_START_FAILED = "ドメインが見つからないか、不正なURLです";
const char* const MESSAGE_SEND_FAILED = "サーバとの通信に失敗しました";
const char* const MESSAGE_RECEIVE_FAILED = "サーバからの受信に失敗しました";
// A refused filename: the words of the file command's copy that cannot make its file.
const char* const MESSAGE_OUTPUT_REFUSED = "書き込み先ファイルが作成できません";

// Whole upload files are read into memory; a larger one is refused like a missing one.
constexpr unsigned UPLOAD_FILE_LIMIT = 256u << 20;

// The file's name without its folders, either separator, multibyte-aware.
std::string baseName(const std::string& path, int charset)
{
    // Holds the index just after the last separator seen: "a/b\c.png" moves it to 2, then 4,
    // giving "c.png". Without a separator it stays 0 and the whole path is returned.
    size_t start = 0;
    for (size_t i = 0; i < path.size();) {
        // Stepping by whole characters matters in charsets such as Shift_JIS, where the second
        // byte of a character can have the value of a backslash.
        const size_t length = charLengthAt(path.data() + i, path.size() - i, charset);
        if (length == 1 && (path[i] == '/' || path[i] == '\\'))
            start = i + 1;
        i += length;
    }
    return path.substr(start);
}

// True means success, the reverse of file.open, whose nonzero result is a failure. After a short
// read the result is false although out already holds a buffer, so callers must go by the result.
bool readWholeFile(const std::string& name, int charset, std::shared_ptr<CMemory>& out)
{
    CQuorvelPackFile file;
    file.setCharset(charset);
    if (file.open(name.c_str()))
        return false;
    const unsigned size = file.getSize();
    // Tested before the allocation. Exactly 268435456 bytes still passes.
    if (size > UPLOAD_FILE_LIMIT)
        return false;
    out = std::make_shared<CMemory>(size);
    const bool whole = size == 0 || file.read(out->getData(), size) == size;
    file.close();
    return whole;
}

} // namespace

CQuorvelHttp::CQuorvelHttp(CQuorvel& engine) : engine(engine)
{
}

CQuorvelHttp::~CQuorvelHttp() = default;

void CQuorvelHttp::cancel()
{
    socket.reset();
}

// Fields are numbered from 0 and end at the first missing key: with key0, key1 and key3, the last
// is not sent. Both body forms are collected side by side because a file part may turn up at any
// number. On false only form is filled and the other two strings are untouched.
bool CQuorvelHttp::buildPost(std::string& form, std::string& multipart, std::string& boundary)
{
    const CParamMap& params = runningTag.params;
    MultiPartList parts;
    bool hasFilePart = false;
    for (int n = 0;; ++n) {
        const std::string number = std::to_string(n);
        const std::string keyName = "key" + number;
        if (!params.contains(keyName))
            break;
        const std::string key = params.get(keyName);
        const std::string valueName = "value" + number;
        const std::string fileName = "file" + number;
        const std::string disposition = "Content-Disposition: form-data; name=\"" + key + "\"";
        // When one number has both a value and a file, the value wins and the file is not read.
        if (params.contains(valueName)) {
            const std::string value = params.get(valueName);
            if (!form.empty())
                form += '&';
            form += key + "=" + value;
            parts.push_back(std::make_shared<CMimeMultiPart>(disposition, value));
        } else if (params.contains(fileName)) {
            const std::string path = params.get(fileName);
            std::shared_ptr<CMemory> bytes;
            if (!readWholeFile(path, engine.charset, bytes)) {
                engine.error(1, &runningTag, "%sパラメータで指定されたファイルが見つかりません。", fileName.c_str());
                // Only this field is lost; the rest is still posted. If no other file part is
                // added, the post goes out in the plain form.
                continue;
            }
            parts.push_back(std::make_shared<CMimeMultiPart>(
                disposition + "; filename=\"" + baseName(path, engine.charset) + "\"", bytes));
            hasFilePart = true;
        } else {
            engine.error(1, &runningTag, "%sパラメータに対応する %sパラメータまたは %sパラメータがありません。",
                         keyName.c_str(), valueName.c_str(), fileName.c_str());
        }
    }
    if (!hasFilePart)
        return false;
    CBinaryStream stream;
    boundary = writeMultipartBody(stream, parts);
    if (auto bytes = stream.flatten())
        multipart.assign(bytes->getData(), bytes->getSize());
    return true;
}

// A failed start also answers false: it has been reported through fail by then, so the tag's
// handler may have been run before this returns.
bool CQuorvelHttp::request(const CScriptBlock& tag)
{
    if (socket)
        return true;
    // Kept as a copy because finish needs the variable names and handler parameters in a later
    // frame.
    runningTag = tag;
    const CParamMap& params = runningTag.params;
    const CUrl url(params.get("url"));
    socket = std::make_shared<CHttpSocket>(url.getHost(), url.getPort());
    socket->setCharset(engine.charset);
    socket->setNonBlocking();

    std::map<std::string, std::string> headers;
    for (int n = 0;; ++n) {
        const std::string key = "header_key" + std::to_string(n);
        const std::string value = "header_value" + std::to_string(n);
        // Either half missing ends the list. A name given twice keeps its later value.
        if (!params.contains(key) || !params.contains(value))
            break;
        headers[params.get(key)] = params.get(value);
    }
    // The file is held beneath the game folder as the file commands' names are; one that leads out,
    // or that the write door keeps for its temporary files, fails the request before anything is
    // sent, and the log says why.
    const char* outputRefusal = nullptr;
    if (const std::string fileName = params.get("filename"); !fileName.empty()) {
        std::string beneath;
        std::shared_ptr<CFolderWall> folder = gameFolderOf(fileName, engine.charset, beneath, true);
        if (!folder)
            outputRefusal = "names no known folder";
        else if (!folder->holds(beneath))
            outputRefusal = "is outside the game folder";
        else if (CAtomicFile::namesTemporaryFile(beneath))
            outputRefusal = "is shaped like a temporary file of the engine";
        if (outputRefusal)
            engine.error(1, &runningTag, "filename: %s %s", fileName.c_str(), outputRefusal);
        socket->setOutputFile(beneath, std::move(folder));
    }

    timer.start(engine.now, params.contains("filename"));
    bool failed;
    if (outputRefusal) {
        // Set before fail, which prints the socket's step in the message.
        socket->setError(CHttpSocket::STEP_OUTPUT_FILE, 0);
        fail(-1, MESSAGE_OUTPUT_REFUSED);
        return false;
    }
    if (!url.isValid()) {
        failed = true;
        socket->setError(CHttpSocket::STEP_REFUSED_REQUEST, 0);
    } else if (runningTag.name == "httppost") {
        std::string form;
        std::string multipart;
        std::string boundary;
        if (buildPost(form, multipart, boundary)) {
            // The boundary exists only once the body is built, so the headers are set after
            // buildPost. This assignment replaces a Content-Type given by the tag.
            headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
            socket->setRequestHeaders(headers);
            failed = socket->startRequest(url.getRequestPath(), &multipart);
        } else {
            headers["Content-Type"] = "application/x-www-form-urlencoded";
            socket->setRequestHeaders(headers);
            failed = socket->startRequest(url.getRequestPath(), &form);
        }
    } else {
        socket->setRequestHeaders(headers);
        failed = socket->startGet(url.getRequestPath());
    }
    if (failed)
        fail(-1, MESSAGE_START_FAILED);
    return false;
}

bool CQuorvelHttp::update()
{
    if (!socket)
        return true;
    // Read before flushing, so one call either sends or receives; the answer is first looked for
    // in the call after the queue has emptied.
    const size_t pending = socket->pendingSendBytes();
    if (pending != 0) {
        if (socket->flushSendQueue()) {
            // A host name looked up on its own thread fails here rather than at the start.
            const bool notFound = socket->getErrorStep() == CClientSocket::STEP_RESOLVE;
            fail(notFound ? -1 : -2, notFound ? MESSAGE_START_FAILED : MESSAGE_SEND_FAILED);
            return false;
        }
    } else {
        std::string body;
        bool complete = false;
        if (socket->receiveResponse(body, complete)) {
            fail(-3, MESSAGE_RECEIVE_FAILED);
            return false;
        }
        if (complete) {
            // The text stops at the first zero byte, as a script variable holds text.
            finish(socket->getStatusCode(), std::string(body.c_str()));
            return false;
        }
    }
    // Checked last, so an answer completed in this same step wins over an expired limit.
    if (timer.expired(*socket, engine.now)) {
        // The program is ending: the request is dropped, with no result for the script and no handler,
        // and the script stays where it waits.
        if (timer.cancelled()) {
            cancel();
            return false;
        }
        // Asked again because the flush above may have emptied the queue, which turns a timeout
        // from -2 into -3.
        const bool sending = socket->pendingSendBytes() != 0;
        fail(sending ? -2 : -3, sending ? MESSAGE_SEND_FAILED : MESSAGE_RECEIVE_FAILED);
    }
    return false;
}

// Needs a live socket: its step and error are read here, before finish drops it.
void CQuorvelHttp::fail(int code, const char* utf8Message)
{
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " (%d,%d)", socket->getErrorStep(), socket->getSocketError());
    finish(code, engine.fromUtf8(utf8Message) + numbers);
}

void CQuorvelHttp::finish(int code, const std::string& data)
{
    // Dropped first: the handler may start the next request.
    socket.reset();
    // A handler that starts a new request overwrites runningTag; this copy keeps the finished one
    // intact.
    const CScriptBlock tag = runningTag;
    const std::string codeName = tag.params.get("varname_code");
    const std::string dataName = tag.params.get("varname_data");
    if (!codeName.empty())
        engine.variables->setInt(codeName, code);
    if (!dataName.empty())
        engine.variables->setString(dataName, data);
    // Runs after both variables are stored, so the handler can read them.
    engine.runEventHandler(tag);
}

} // namespace quorvel
